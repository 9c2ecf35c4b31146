/*
 * Turns references such as "AB12" into column and row numbers counted from 1, and back into text.
 * Reading takes each letter or digit through one saturating step, and a range is read as two
 * single references split at the colon.
 */
#include "TL_XLML_refs.h"

#include <cstring>

namespace {

inline bool IsAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int32_t Grow(int32_t value, int32_t base, int32_t digit)
{
    int64_t next = (int64_t)value * base + digit;
    return next > kRefSaturation ? kRefSaturation : (int32_t)next;
}

} // namespace

// Masking with 0x9F maps 'A' and 'a' alike to 1, up to 26 for 'Z' and 'z', so "AB12" gives column
// 1 * 26 + 2 = 28 and row 12.
void REF2colnrow(const char* ref, int32_t& col, int32_t& row)
{
    col = 0;
    row = 0;
    if (!ref) return;
    const unsigned char* p = (const unsigned char*)ref;
    while (IsAsciiLetter(*p)) col = Grow(col, 26, *p++ & 0x9F);
    while (IsDigit(*p)) row = Grow(row, 10, *p++ - '0');
}

void REF2range(const char* ref, int32_t& col1, int32_t& row1, int32_t& col2, int32_t& row2)
{
    REF2colnrow(ref, col1, row1);
    const char* colon = ref ? std::strchr(ref, ':') : nullptr;
    if (colon) {
        REF2colnrow(colon + 1, col2, row2);
    } else {
        col2 = col1;
        row2 = row1;
    }
}

void colnrow2REF(int32_t col, int32_t row, char* out)
{
    char letters[8];
    int n = 0;
    int64_t c = col;
    while (c > 0 && n < (int)sizeof letters) {
        // There is no zero letter, hence the minus 1: 28 gives 27 % 26 = 'B', then 27 / 26 = 1
        // gives 'A'. Letters come out last first.
        letters[n++] = (char)('A' + (c - 1) % 26);
        c = (c - 1) / 26;
    }
    char* p = out;
    while (n > 0) *p++ = letters[--n];

    char digits[12];
    int k = 0;
    int64_t r = row;
    bool negative = r < 0;
    if (negative) r = -r;
    do {
        digits[k++] = (char)('0' + r % 10);
        r /= 10;
    } while (r > 0);
    if (negative) *p++ = '-';
    while (k > 0) *p++ = digits[--k];
    *p = 0;
}

short In(int32_t value, int32_t low, int32_t high) { return (low <= value && value <= high) ? 1 : 0; }
