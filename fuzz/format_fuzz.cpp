// Number-format codes from anywhere with values of every kind: the input opens with a
// small header (flags, the value, the width, the built-in index), the rest is the code,
// one unit per byte. A code may be refused (22) or overflow its text (7), nothing else.
#include <cstdint>
#include <cstring>
#include <string>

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

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* const codes[] = {
        "General", "0.00", "#,##0.00;[Red]-#,##0.00", "0%", "0.00E+00", "# ?/?", "?/16", "m/d/yyyy",
        "dddd, mmmm dd, yyyy", "h:mm:ss AM/PM", "[h]:mm:ss", "[mm]:ss.000", "@", "\"text\"0;\"neg\"0;\"zero\";@",
        "[$-409]dddd", "0.0,,\"M\"", "_(* #,##0_);_(* (#,##0);_(* \"-\"??_);_(@_)", "[>=100][Red]0;[<0]0.0;0.00",
        "\\a\\b*x0", "[s].00", "a/p", "yyyy-mm-dd hh:mm:ss.000",
    };
    const double values[] = {0, -1, 0.5, 1234567.891, -0.000123, 36526.75, 2958465.9999, 1e300};
    int n = 0;
    for (const char* c : codes) {
        for (int k = 0; k < 2; k++, n++) {
            std::string seed(kHeader, '\0');
            seed[0] = (char)(n % 5 == 4 ? 2 : n & 1);
            double v = values[n % 8];
            std::memcpy(&seed[1], &v, 8);
            uint16_t width = (uint16_t)(n % 3 ? 255 : 20);
            std::memcpy(&seed[9], &width, 2);
            seed[13] = (char)(n * 7);
            fuzz::Seed("code" + std::to_string(n), seed + c);
        }
    }
    return 0;
}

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
    // The text block stays the caller's when the format refuses it.
    unsigned short* text = nullptr;
    try {
        if (h.flags & 2) {
            text = (unsigned short*)XAlloc((h.textLength + 1u) * 2);
            for (size_t k = 0; k < h.textLength; k++) text[k] = (unsigned short)('a' + k % 26);
            text[h.textLength] = 0;
            unsigned char changed = 0;
            format.FormatText(text, colour, changed, info);
        } else {
            unsigned char use1904 = h.flags & 1;
            double value = h.value;
            text = format.FormatNumber(value, colour, h.width, info, use1904);
        }
        if (text) Length(text);
    } catch (CFail& f) {
        FUZZ_CHECK(f.fError == 22 || f.fError == 7);
    }
    XFree(text);
    return 0;
}
