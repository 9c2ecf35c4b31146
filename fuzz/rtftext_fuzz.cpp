// Text from anywhere through the RTF text encoder: UTF-16 runs in several encodings and
// 8-bit document texts become RTF that can neither open nor close a group, and one unit's
// form always fits the room it is given.
// needs: exporters/TL_RTF_file.h
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RTFFixtures.h"
#include "WordRoad.h"

namespace {

const unsigned long kEncodings[] = {0, 1280, 1056, 29, 0x500, 0x504, 0xA01, 0x421, 0x631, 0x100};

// Text that neither opens nor closes a group and leaves no escape half written.
bool Neutral(const std::string& s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\') {
            if (++i == s.size()) return false;
        } else if (s[i] == '{' || s[i] == '}') {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    if (size < 1 || size > 8192) return 0;
    const unsigned long encoding = kEncodings[data[0] % 10];
    const long room = 1 + (data[0] >> 4) * 3; // 1 to 46 bytes for one unit
    std::vector<unsigned short> units((size - 1) / 2);
    for (size_t k = 0; k < units.size(); k++) units[k] = (unsigned short)(data[1 + 2 * k] | data[2 + 2 * k] << 8);

    {
        CRTFUnicode converter(encoding);
        short declared = 1;
        for (unsigned short u : units) {
            std::vector<unsigned char> out((size_t)room);
            unsigned short unit = u;
            long n = converter.TransCode(&unit, 2, out.data(), room, &declared);
            FUZZ_CHECK(n >= 0 && n <= room);
            FUZZ_CHECK(std::memchr(out.data(), 0, (size_t)room) != nullptr);
            FUZZ_CHECK(Neutral((const char*)out.data()));
        }
    }

    RTFWriter writer;
    std::string text((const char*)data + 1, size - 1);
    for (char& c : text)
        if (c == 0) c = ' ';
    std::string written = writer.Written([&](CRTFFile& rtf) {
        rtf.WriteString("{");
        rtf.WriteString(units.data(), (long)units.size(), encoding);
        rtf.WriteString("}{");
        rtf.WriteDocText(text.c_str());
        rtf.WriteString("}");
    });
    FUZZ_CHECK(fuzz::BalancedRTF(written));
    return 0;
}
