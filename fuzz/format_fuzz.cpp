// Number-format codes from anywhere with values of every kind: the input opens with a
// small header (flags, the value, the width, the built-in index), the rest is the code,
// one unit per byte. A code may be refused (22) or overflow its text (7), nothing else.
#include <cstdint>
#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "FuzzSupport.h"

namespace {

struct Header {
    uint8_t flags;   // bit 0 the 1904 date system, bit 1 a text through the text section
    double value;
    uint16_t width;
    uint16_t index;
    uint8_t textLength;
};
const size_t kHeader = 1 + 8 + 2 + 2 + 1;

size_t Length(const unsigned short* s)
{
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    if (size < kHeader || size > 4096) return 0;
    Header h;
    h.flags = data[0];
    std::memcpy(&h.value, data + 1, 8);
    std::memcpy(&h.width, data + 9, 2);
    std::memcpy(&h.index, data + 11, 2);
    h.textLength = data[13];
    size_t codeLength = size - kHeader;
    auto* code = (unsigned short*)XAlloc((codeLength + 1) * 2);
    for (size_t i = 0; i < codeLength; i++) code[i] = data[kHeader + i] ? data[kHeader + i] : ' ';
    code[codeLength] = 0;
    ExFormatPrefix prefix{(unsigned short)(h.index % 256), (unsigned short)codeLength};
    ExFormat format(&prefix, code);
    XFree(code);
    unsigned char colour = 0;
    SVFormatInfo info{};
    try {
        if (h.flags & 2) {
            auto* text = (unsigned short*)XAlloc((h.textLength + 1u) * 2);
            for (size_t k = 0; k < h.textLength; k++) text[k] = (unsigned short)('a' + k % 26);
            text[h.textLength] = 0;
            unsigned char changed = 0;
            format.FormatText(text, colour, changed, info);
            if (text) Length(text);
            XFree(text);
        } else {
            unsigned char use1904 = h.flags & 1;
            double value = h.value;
            unsigned short* text = format.FormatNumber(value, colour, h.width, info, use1904);
            if (text) Length(text);
            XFree(text);
        }
    } catch (CFail& f) {
        FUZZ_CHECK(f.fError == 22 || f.fError == 7);
    }
    return 0;
}
