// Text from anywhere through the converters: UTF-8, UTF-16 and 8-bit code pages into
// outputs of every size; nothing is written past an output and every count stays in it.
#include <cstdint>
#include <string>
#include <vector>

#include "BString.h"
#include "BUnicode.h"
#include "FuzzSupport.h"

namespace {

const unsigned long kEncodings[] = {0, 1, 0x500, 0x504, 0xA01, 0x421, 0x631, 0x100, 0x103, 29};
const char* const kCodePages[] = {"MacRoman", "WINDOWS-1252", "ISO-8859-1", "SHIFT_JIS", "UTF-16LE", "UTF-8"};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("mixed", std::string("\x2E") + "plain caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80 \xEF\xBB\xBF\xC2\xA0"
                                        "\xED\x9F\xBF\xEE\x80\x80 end");
    fuzz::Seed("utf16", std::string("\x95" "a\0b\0\x3D\xD8\x00\xDE\x00\xD8" "z\0", 14));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    if (size < 2) return 0;
    // The first byte picks the room of the output and the converters, the rest is the text.
    const size_t rooms[] = {0, 1, 2, 3, 5, 64, 1024, 4096};
    size_t room = rooms[data[0] & 7];
    unsigned pick = data[0] >> 3;
    std::string s((const char*)data + 1, size - 1);

    // Each output lies in a vector of exactly the room given, so a write past it is seen.
    std::vector<uint8_t> out(room);
    unsigned long outBytes = room, inBytes = s.size();
    CUnicode::UTF8ToUTF16(out.data(), &outBytes, s.data(), &inBytes);
    FUZZ_CHECK(outBytes <= room && inBytes <= s.size());
    outBytes = room;
    inBytes = s.size() & ~1ul;
    CUnicode::UTF16ToUTF8(out.data(), &outBytes, s.data(), &inBytes);
    FUZZ_CHECK(outBytes <= room);
    outBytes = room;
    inBytes = s.size();
    CUnicode::UTF8ToAscii(out.data(), &outBytes, s.data(), &inBytes);
    FUZZ_CHECK(outBytes <= room);
    outBytes = room;
    inBytes = s.size();
    CUnicode::AsciiToUTF8(out.data(), &outBytes, s.data(), &inBytes);
    FUZZ_CHECK(outBytes <= room);

    const char* from = kCodePages[pick % 6];
    const char* to = kCodePages[(pick / 6) % 6];
    std::vector<char> narrow(room);
    FUZZ_CHECK(Buseiconv(to, from, s.data(), s.size(), narrow.data(), room) <= room);
    CUnicode converter(kEncodings[pick % 10], (short)(pick & 1));
    if (converter.IsOpen()) FUZZ_CHECK(converter.Translate((void*)s.data(), s.size(), narrow.data(), room) <= room);

    // The C-string converters of names: at most 255 units, outputs of their stated room.
    std::string z = s;
    for (char& c : z)
        if (c == 0) c = '?';
    HFSUniStr255 name;
    Butfcstr2ustr(&name, z.c_str());
    FUZZ_CHECK(name.length <= 255);
    char utf8[256];
    Bustr2utfcstr(&name, utf8);
    Bcstr2ustr(&name, z.c_str());
    FUZZ_CHECK(name.length <= 255);
    char roman[256];
    Bustr2cstr(&name, roman);
    std::vector<uint16_t> wide(34);
    Butf8to16(z.c_str(), wide.data(), 64);
    std::vector<uint16_t> units(s.size() / 2 + 1);
    for (size_t k = 0; k + 1 < s.size(); k += 2) units[k / 2] = (uint16_t)((uint8_t)s[k] | ((uint8_t)s[k + 1] << 8));
    for (size_t k = 0; k + 1 < units.size(); k++)
        if (units[k] == 0) units[k] = 0xD800;
    units.back() = 0;
    std::vector<char> small(16);
    Butf16to8(units.data(), small.data(), 16);
    return 0;
}
