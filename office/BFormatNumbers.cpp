// Rendering numbers: number texts, General, digit placement, scientific and fractions.
#include <cctype>
#include <cstdlib>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFormat.h"
#include "BString.h"

namespace {

enum : short { kFailUnrenderable = 22 };

inline bool IsDigit(unsigned short c) { return c >= '0' && c <= '9'; }
inline bool IsPlaceholder(unsigned short c) { return c == '#' || c == '0' || c == '?'; }
const unsigned short kEmpty[1] = {0};

unsigned short* Widen(const char* s, size_t n)
{
    auto* t = (unsigned short*)XAlloc((n + 1) * sizeof(unsigned short));
    FAILED_NIL(t);
    for (size_t i = 0; i < n; i++) t[i] = (unsigned char)s[i];
    t[n] = 0;
    return t;
}

short Len(const unsigned short* s)
{
    int32_t n = Bxstrlen(s);
    return (short)(n > 32767 ? 32767 : n);
}

// Frees a number text on every way out of a renderer.
struct Owned {
    unsigned short* t = nullptr;
    ~Owned() { XFree(t); }
};

} // namespace

// ---------------------------------------------------------------------------
// Number texts

unsigned short* ExFormat::IntToStr(int32_t v)
{
    char b[16];
    int n = std::snprintf(b, sizeof b, "%d", (int)v);
    return Widen(b, (size_t)n);
}

unsigned short* ExFormat::IntToStr(int32_t v, int width)
{
    if (width < 0) width = 0;
    if (width > 255) width = 255;
    char b[300];
    int n = std::snprintf(b, sizeof b, "%0*d", width, (int)v);
    return Widen(b, (size_t)n);
}

unsigned short* ExFormat::LongLongToStr(long long v)
{
    char b[32];
    int n = std::snprintf(b, sizeof b, "%lld", v);
    return Widen(b, (size_t)n);
}

unsigned short* ExFormat::FloatToStr(double* v, int flags, int precision)
{
    // to_chars writes the C-locale form of printf's %f and %e, bounded by the buffer.
    std::chars_format form = std::chars_format::fixed;
    if (flags & 0x2)
        precision = 6;
    else if (flags & 0x100)
        form = std::chars_format::scientific;
    if (precision < 0) precision = 0;
    if (precision > 400) precision = 400;
    char b[1024];
    auto r = std::to_chars(b, b + sizeof b, *v, form, precision);
    if (r.ec != std::errc()) FAILED_ERR(kFailUnrenderable);
    return Widen(b, (size_t)(r.ptr - b));
}

namespace {

// The digits and exponent of a scientific text from to_chars; false for more than 17.
bool SplitScientific(const char* p, bool& minus, char* digits, long& nd, int& exponent)
{
    minus = *p == '-';
    if (minus) p++;
    nd = 0;
    for (; *p && *p != 'e'; p++)
        if (IsDigit((unsigned char)*p)) {
            if (nd >= 17) return false;
            digits[nd++] = *p;
        }
    exponent = 0;
    if (*p == 'e') {
        p++;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+') p++;
        for (; IsDigit((unsigned char)*p); p++) exponent = exponent * 10 + (*p - '0');
        if (negative) exponent = -exponent;
    }
    return true;
}

// The exact powers of ten a double holds.
const double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The magnitude of v rounded to 15 digits, as to_chars rounds them with 14 places in
// scientific form, found by scaling it to a 15-digit whole number w: false when the scaled
// value lies too near the middle between two whole numbers, or a decade's edge, for its
// rounding to be sure.
bool Rounded15(double a, uint64_t& w, int& exponent)
{
    if (!(a >= 1e-7 && a < 1e15)) return false;
    int e = 0;
    if (a >= 1) {
        while (e < 14 && a >= kExactPowers[e + 1]) e++;
    } else {
        while (e > -8 && a * kExactPowers[-e] < 1) e--;
    }
    if (14 - e > 22) return false;
    const double scaled = a * kExactPowers[14 - e];
    // The scaling errs by at most an eighth.
    if (!(scaled >= 1e14 + 1 && scaled <= 1e15 - 1)) return false;
    const double low = (double)(uint64_t)scaled;
    const double fraction = scaled - low;
    if (fraction >= 0.375 && fraction <= 0.625) return false;
    w = (uint64_t)(fraction > 0.5 ? low + 1 : low);
    exponent = e;
    return true;
}

// The 15 digits of v rounded, as SplitScientific takes them from to_chars.
bool Digits15(double v, bool& minus, char* digits, long& nd, int& exponent)
{
    uint64_t w = 0;
    if (!Rounded15(std::fabs(v), w, exponent)) return false;
    for (int i = 14; i >= 0; i--, w /= 10) digits[i] = (char)('0' + w % 10);
    nd = 15;
    minus = v < 0;
    return true;
}

// The digits of the shortest text that reads back as v, as SplitScientific takes them from
// to_chars, found by scaling: 1 when they are at most 15, 0 when there are more, -1 when
// this cannot tell. At most 15 digits, one decimal text at most reads back as v (they lie
// further apart than v's neighbours), so the first number of places whose scaled value,
// rounded to a whole number, divides back to v exactly gives it: both the scaling and the
// division err by far less than the half that would pick another whole number. Past a few
// places the value's 15-digit rounding, when sure, decides at once: such a text lies nearer
// to v than the next 15-digit number, so it is that rounding, which then reads back as v.
int ShortDigits(double v, bool& minus, char* digits, long& nd, int& exponent)
{
    if (v == 0) {
        minus = std::signbit(v);
        digits[0] = '0';
        nd = 1;
        exponent = 0;
        return 1;
    }
    const double a = std::fabs(v);
    if (!(a >= 1e-7 && a < 1e15)) return -1;
    for (int k = 0; k <= 22; k++) {
        uint64_t w = 0;
        int places = k;
        const double scaled = a * kExactPowers[k];
        if (scaled >= 1e15) return 0;
        int e = 0;
        if (k == 4 && Rounded15(a, w, e)) {
            if ((double)w / kExactPowers[14 - e] != a) return 0;
            places = 14 - e;
        } else {
            // Below 2^50 adding a half is exact: the truncation rounds to the nearest.
            const double whole = (double)(uint64_t)(scaled + 0.5);
            if (whole / kExactPowers[k] != a) continue;
            w = (uint64_t)whole;
            if (w == 0) continue;
        }
        char b[20];
        int n = 0;
        for (; w; w /= 10) b[n++] = (char)('0' + w % 10);
        int low = 0;
        while (low < n - 1 && b[low] == '0') low++;
        nd = 0;
        for (int i = n - 1; i >= low; i--) digits[nd++] = b[i];
        minus = v < 0;
        exponent = n - 1 - places;
        return 1;
    }
    return -1;
}

// The fixed form of DecimalToStr in C-locale characters: answers its length, -1 for a
// value it cannot write. out has room for 1024 characters. Shortest takes the digits
// from the shortest text that reads back as the value when it has at most 15: the
// value's 15-digit rounding is then those digits, without the costlier exact rounding.
int DecimalChars(double v, int decimals, char* out, bool shortest = false)
{
    if (!std::isfinite(v)) return -1;
    if (decimals < 0) decimals = 0;
    if (decimals > 400) decimals = 400;
    char b[64];
    // 15 digits (17 for the shortest text), and room for the one a carry adds in front.
    char digits[24];
    long nd = 0;
    int exponent = 0;
    bool minus = false;
    bool have = false;
    // A subnormal value holds fewer digits than 15: its shortest text is not its rounding.
    if (shortest && (v == 0 || std::isnormal(v))) {
        const int found = ShortDigits(v, minus, digits, nd, exponent);
        if (found > 0) {
            have = true;
        } else if (found < 0) {
            auto r = std::to_chars(b, b + sizeof b - 1, v, std::chars_format::scientific);
            if (r.ec == std::errc()) {
                *r.ptr = 0;
                have = SplitScientific(b, minus, digits, nd, exponent) && nd <= 15;
            }
        }
    }
    if (!have && shortest) have = Digits15(v, minus, digits, nd, exponent);
    if (!have) {
        auto r = std::to_chars(b, b + sizeof b - 1, v, std::chars_format::scientific, 14);
        if (r.ec != std::errc()) return -1;
        *r.ptr = 0; // to_chars writes no terminator
        if (!SplitScientific(b, minus, digits, nd, exponent)) return -1;
    }
    long intLen = exponent + 1; // digits before the point
    // Rounded at the last decimal shown, on the 15 digits.
    long keep = intLen + decimals;
    if (keep < 0) {
        digits[0] = '0';
        nd = 1;
        intLen = 1;
    } else if (keep < nd) {
        bool up = digits[keep] >= '5';
        nd = keep;
        if (up) {
            long k = keep - 1;
            for (; k >= 0; k--) {
                if (digits[k] == '9') {
                    digits[k] = '0';
                } else {
                    digits[k]++;
                    break;
                }
            }
            if (k < 0) {
                std::memmove(digits + 1, digits, (size_t)nd);
                digits[0] = '1';
                nd++;
                intLen++;
            }
        }
    }
    auto at = [&](long i) -> char { return i >= 0 && i < nd ? digits[i] : '0'; };
    int o = 0;
    if (minus) out[o++] = '-';
    if (intLen <= 0) out[o++] = '0';
    for (long i = 0; i < intLen; i++) out[o++] = at(i);
    if (decimals > 0) {
        out[o++] = '.';
        for (long i = intLen; i < intLen + decimals; i++) out[o++] = at(i);
    }
    return o;
}

} // namespace

unsigned short* ExFormat::DecimalToStr(double v, int decimals)
{
    char b[1024];
    int n = DecimalChars(v, decimals, b);
    if (n < 0) FAILED_ERR(kFailUnrenderable);
    return Widen(b, (size_t)n);
}

unsigned short* ExFormat::xcharFromChar(const char* s)
{
    return Widen(s ? s : "", s ? std::strlen(s) : 0);
}

int32_t ExFormat::xchar2int(unsigned short* s)
{
    short sign = 1;
    uint64_t v = Bnumxstr(s, 10, '0', sign);
    if (v > 2147483647u) v = 2147483647u;
    return (int32_t)v * sign;
}

void ExFormat::FixDecimalPoint(unsigned short* s)
{
    if (!s) return;
    for (; *s; s++)
        if (*s == '.') *s = decimalPt;
}

void ExFormat::CutFloatTrailingZeros(unsigned short* s, short len)
{
    short point = -1;
    for (int i = 0; i < len; i++)
        if (s[i] == '.') {
            point = i;
            break;
        }
    if (point < 0) return;
    short cut = point + 1, exp = len, i = point + 1;
    for (; i < len; i++) {
        unsigned short c = s[i];
        if (c == 'e' || c == 'E') {
            exp = i;
            break;
        }
        if (c == '0' && i > point + 1 && s[i - 1] >= '1' && s[i - 1] <= '9') cut = i;
    }
    if (exp == point + 1 || s[exp - 1] != '0') return;
    if (cut == point + 1) cut = point;
    std::memmove(s + cut, s + exp, (size_t)(len - exp + 1) * sizeof(unsigned short));
}

short ExFormat::GetNumberOfDigits(double v)
{
    short n = 1;
    double limit = 10;
    while (v >= limit && n < 11) {
        n++;
        limit *= 10;
    }
    return n;
}

short ExFormat::GetNumberOfDecimalPlaces(double v)
{
    static const double kLimits[10] = {1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};
    if (!(v > 0) || v >= 1) return 0;
    for (int k = 0; k < 10; k++)
        if (v >= kLimits[k]) return k + 1;
    return 11;
}

short ExFormat::FindIntegerDigitsCount(unsigned short* s, short len, short& signLen)
{
    signLen = (len > 0 && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    short n = 0;
    while (signLen + n < len && IsDigit(s[signLen + n])) n++;
    return n;
}

short ExFormat::FindExpDigitsCount(unsigned short* s, short len)
{
    short n = 0;
    for (int i = len - 1; i >= 0; i--) {
        if (s[i] == 'E' || s[i] == 'e') return n;
        if (IsDigit(s[i])) n++;
    }
    return 0;
}

short ExFormat::FindFloatDigitsCount(unsigned short* s, short len)
{
    short n = 0;
    for (int i = len - 1; i >= 0; i--) {
        if (s[i] == '.') return n;
        if (IsDigit(s[i])) n++;
    }
    return 0;
}

void ExFormat::ExpandCStrPtr(unsigned short*& s, short n, unsigned char keep)
{
    if (n < 0) n = 0;
    short have = Len(s);
    if (s && have >= n) {
        s[n] = 0;
        return;
    }
    auto* t = (unsigned short*)XAlloc((n + 1) * sizeof(unsigned short));
    FAILED_NIL(t);
    short k = 0;
    if (keep == 1)
        for (; k < have; k++) t[k] = s[k];
    for (; k < n; k++) t[k] = ' ';
    t[n] = 0;
    XFree(s);
    s = t;
}

void ExFormat::AddThousandsComma(unsigned short*& s, short intDigits, short signLen)
{
    if (intDigits <= 3) return;
    short len = Len(s);
    short groups = (intDigits - 1) / 3;
    auto* t = (unsigned short*)XAlloc((len + groups + 1) * sizeof(unsigned short));
    FAILED_NIL(t);
    short o = 0;
    for (int k = 0; k < signLen; k++) t[o++] = s[k];
    for (int k = 0; k < intDigits; k++) {
        if (k > 0 && (intDigits - k) % 3 == 0) t[o++] = thousSep;
        t[o++] = s[signLen + k];
    }
    for (int k = signLen + intDigits; k <= len; k++) t[o++] = s[k];
    XFree(s);
    s = t;
}

// ---------------------------------------------------------------------------
// General

namespace {

// The trailing zeros of the decimals go, and the point with them when none is left;
// an exponent stays.
int CutTrailingZeros(char* s, int len)
{
    int point = -1;
    for (int i = 0; i < len; i++)
        if (s[i] == '.') {
            point = i;
            break;
        }
    if (point < 0) return len;
    int cut = point + 1, exp = len, i = point + 1;
    for (; i < len; i++) {
        char c = s[i];
        if (c == 'e' || c == 'E') {
            exp = i;
            break;
        }
        if (c == '0' && i > point + 1 && s[i - 1] >= '1' && s[i - 1] <= '9') cut = i;
    }
    if (exp == point + 1 || s[exp - 1] != '0') return len;
    if (cut == point + 1) cut = point;
    std::memmove(s + cut, s + exp, (size_t)(len - exp));
    return len - (exp - cut);
}

// General's text in C-locale characters (out has room for 128): answers its length.
int GeneralChars(double value, int width, char* out, bool shortest = false)
{
    enum Form { kWhole, kFixed, kExponent } form = kFixed;
    int w = width;
    const bool negative = value < 0;
    const double a = std::fabs(value);
    double ip = std::floor(a);
    double fp = a - ip;
    int decimals = 0;

    if (ip >= 1e11) {
        form = kExponent;
    } else if (ip == 0 && fp > 0) {
        if (fp <= 1e-10 || ExFormat::GetNumberOfDecimalPlaces(fp) > w - 2) {
            form = kExponent;
        } else {
            form = kFixed;
            decimals = w - 2;
        }
    } else {
        if (negative) w--;
        int n = ExFormat::GetNumberOfDigits(ip);
        if (fp == 0) {
            form = kWhole;
        } else if (n > w) {
            form = kExponent;
        } else if (n == w) {
            if (fp >= 0.5) ip += 1;
            fp = 0;
            form = ip >= 1e11 ? kExponent : kWhole;
        } else {
            form = kFixed;
            decimals = w - n - 1;
            // A double holds 15 significant digits; decimals beyond them show only
            // binary noise (12345678.3 would end in ...300000001).
            if (decimals > 15 - n) decimals = 15 - n;
        }
    }
    if (form == kExponent) decimals = w > 6 ? w - 6 : 0;
    if (decimals > 9) decimals = 9;
    if (decimals < 0) decimals = 0;

    double x = negative ? -(ip + fp) : ip + fp;
    const std::chars_format style = form == kExponent ? std::chars_format::scientific : std::chars_format::fixed;
    if (shortest && form == kFixed && std::isnormal(x)) {
        // The shortest fixed text from its digits, as to_chars writes it.
        bool minus = false;
        char digits[24];
        long nd = 0;
        int exponent = 0;
        const int found = ShortDigits(x, minus, digits, nd, exponent);
        if (found == 0) {
            // More than 15 digits: more places than shown.
            shortest = false;
        } else if (found > 0) {
            const long intLen = exponent + 1;
            const long places = nd > intLen ? nd - intLen : 0;
            if (places > decimals) {
                shortest = false;
            } else {
                int o = 0;
                if (minus) out[o++] = '-';
                if (intLen <= 0) out[o++] = '0';
                for (long i = 0; i < intLen; i++) out[o++] = i < nd ? digits[i] : '0';
                if (places > 0) {
                    out[o++] = '.';
                    for (long i = intLen; i < 0; i++) out[o++] = '0';
                    for (long i = intLen < 0 ? 0 : intLen; i < nd; i++) out[o++] = digits[i];
                }
                return o;
            }
        }
    }
    if (shortest && form != kWhole && std::isnormal(x)) {
        // The shortest text that reads back as the value, when it has no more places than
        // shown: General shows at most 15 significant digits, so that text is the value
        // rounded to the places shown, with the trailing zeros already gone (a subnormal
        // value holds too few digits for that).
        auto r = std::to_chars(out, out + 127, x, style);
        if (r.ec == std::errc()) {
            int n = (int)(r.ptr - out), point = -1, end = n;
            for (int k = 0; k < n; k++) {
                if (out[k] == '.') point = k;
                if (out[k] == 'e') {
                    end = k;
                    break;
                }
            }
            int places = point < 0 ? 0 : end - point - 1;
            if (places <= decimals) return n;
        }
    }
    // A whole number is written as %f writes it, six zero decimals that then go.
    auto r = std::to_chars(out, out + 127, x, style, form == kWhole ? 6 : decimals);
    if (r.ec != std::errc()) FAILED_ERR(kFailUnrenderable);
    return CutTrailingZeros(out, (int)(r.ptr - out));
}

} // namespace

unsigned short* ExFormat::GeneralFloatToStr(double* v, int width)
{
    char b[128];
    int n = GeneralChars(*v, width, b);
    return Widen(b, (size_t)n);
}

// ---------------------------------------------------------------------------
// Scientific

void ExFormat::PreFormatScientific(unsigned short*& text, SVFormatInfo* info)
{
    short len = Len(text);
    short e = -1;
    for (int i = len - 1; i >= 0; i--)
        if (text[i] == 'e' || text[i] == 'E') {
            e = i;
            break;
        }
    if (e < 0) FAILED_ERR(kFailUnrenderable);
    unsigned short sign = e + 1 < len ? text[e + 1] : 0;
    if (sign != '+' && sign != '-') FAILED_ERR(kFailUnrenderable);
    long exponent = 0;
    for (int i = e + 2; i < len && IsDigit(text[i]); i++)
        if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    if (sign == '-') exponent = -exponent;

    std::string mant;
    for (int i = 0; i < e; i++) mant += (char)text[i];
    size_t signLen = (!mant.empty() && (mant[0] == '-' || mant[0] == '+')) ? 1 : 0;
    size_t intCount = 0;
    while (signLen + intCount < mant.size() && std::isdigit((unsigned char)mant[signLen + intCount])) intCount++;
    long shift = (long)info->intDigits - (long)intCount;
    if (shift != 0) {
        size_t point = signLen + intCount;
        if (point >= mant.size() || mant[point] != '.') FAILED_ERR(kFailUnrenderable);
        std::string digits = mant.substr(signLen, intCount) + mant.substr(point + 1);
        long at = (long)intCount + shift;
        if (at < 0 || at > (long)digits.size()) FAILED_ERR(kFailUnrenderable);
        mant = mant.substr(0, signLen) + digits.substr(0, (size_t)at) + "." + digits.substr((size_t)at);
        exponent -= shift;
    }
    mant += (char)text[e];
    mant += exponent < 0 ? '-' : '+';
    mant += std::to_string(exponent < 0 ? -exponent : exponent);
    unsigned short* t = Widen(mant.data(), mant.size());
    XFree(text);
    text = t;
}

// ---------------------------------------------------------------------------
// Digit placement

namespace {

// Writes count digits from the text into the buffer, with the separators between them.
template <class Put>
void TakeDigits(const unsigned short*& cursor, long count, unsigned short sep, Put put)
{
    long taken = 0;
    while (taken < count && *cursor) {
        if (IsDigit(*cursor)) {
            put(*cursor);
            taken++;
        } else if (sep && *cursor == sep && IsDigit(cursor[1])) {
            put(*cursor);
        } else {
            break;
        }
        cursor++;
    }
}

// A bracket in a number section: "[$symbol-locale]" writes its symbol, after the sign the
// value still owes; any other bracket is skipped. Answers the index of its end.
template <class Put, class BeforeSymbol>
int CopyBracket(const unsigned short* s, int len, int i, Put put, BeforeSymbol beforeSymbol)
{
    if (i + 1 < len && s[i + 1] == '$') {
        beforeSymbol();
        i += 2;
        while (i < len && s[i] != '-' && s[i] != ']') put(s[i++]);
        if (i < len && (s[i] == '[' || s[i] == '-'))
            while (i < len && s[i] != ']') i++;
    } else {
        while (i < len && s[i] != ']') i++;
    }
    return i;
}

} // namespace

unsigned short* ExFormat::FormatFloatPoint(double const& value, unsigned short*& text, unsigned short* s, short len,
                                           SVFormatInfo* info)
{
    if (!text) return nullptr;
    const uint32_t f = info->flags;
    short tlen = Len(text);
    short signLen = 0;
    long D = FindIntegerDigitsCount(text, tlen, signLen);
    short E = (f & kFmtScientific) ? FindExpDigitsCount(text, tlen) : 0;
    short F = FindFloatDigitsCount(text, tlen - E);
    if (f & kFmtThousands) AddThousandsComma(text, (short)D, signLen);

    const unsigned short* cursor = text;
    bool minus = false;
    if (signLen == 1 && text[0] == '-') {
        minus = true;
        cursor++;
    } else if (signLen == 1) {
        cursor++;
    }
    auto put = [](unsigned short c) { BuffPut(c); };
    auto putMinus = [&] {
        if (minus) BuffPut('-');
        minus = false;
    };
    long P = info->intDigits;

    BuffReset();
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == ';') break;
        switch (c) {
        case '\\':
            if (i + 1 < len) BuffPut(s[++i]);
            break;
        case '_':
            i++;
            break;
        case '"':
            for (i++; i < len && s[i] != '"'; i++) BuffPut(s[i]);
            break;
        case '[':
            i = CopyBracket(s, len, i, put, putMinus);
            break;
        case ' ':
        case '$':
        case '%':
        case '(':
        case ')':
        case '+':
        case '-':
            BuffPut(c);
            break;
        case '#':
        case '0':
        case '?':
            if (c == '?' && value == 0) {
                BuffPut(' ');
            } else if (D >= P && D > 0) {
                putMinus();
                long n = D - P + 1;
                TakeDigits(cursor, n, thousSep, put);
                D -= n;
            } else if (c == '?') {
                BuffPut(' ');
            } else if (c == '0') {
                BuffPut('0');
            }
            P--;
            break;
        case ',':
            if (P > D && (i == 0 || s[i - 1] != '#')) BuffPut(thousSep);
            break;
        case '.':
            if (P == 0 && D != 0) FAILED_ERR(kFailUnrenderable);
            BuffPut(decimalPt);
            if (*cursor != '.') FAILED_ERR(kFailUnrenderable);
            cursor++;
            D = F;
            P = info->decDigits;
            break;
        case 'E':
        case 'e': {
            if (f & kFmtFraction) FAILED_ERR(kFailUnrenderable);
            while (*cursor && *cursor != 'E' && *cursor != 'e') cursor++;
            if (*cursor) cursor++;
            BuffPut(c);
            unsigned short ts = *cursor, next = i + 1 < len ? s[i + 1] : 0;
            if (ts == '-' && next == '+') {
                BuffPut('-');
                cursor++;
                i++;
            } else if (ts == '-' && next == '-') {
                cursor++;
            } else if (ts == '+' && next == '+') {
                cursor++;
            } else if (ts == '+' && next == '-') {
                cursor++;
                i++;
            } else if (ts == '-') {
                // No sign code: a negative exponent still shows its sign.
                BuffPut('-');
                cursor++;
            } else if (ts == '+') {
                cursor++;
            }
            D = E;
            P = info->expDigits;
            break;
        }
        default:
            break;
        }
    }
    return BuffCopy();
}

// ---------------------------------------------------------------------------
// Fractions

continued_fraction::continued_fraction(double value) : x(value)
{
    restart();
}

void continued_fraction::restart()
{
    rest = x;
    p = 1;
    pPrev = 0;
    q = 0;
    qPrev = 1;
    compute_deriveds();
}

bool continued_fraction::step_once()
{
    if (rest == 0 || !std::isfinite(rest) || rest < 0) return false;
    long double a = std::floor(rest);
    // A term or a convergent beyond 32 bits cannot be taken.
    if (a >= 4294967296.0L) return false;
    uint64_t term = (uint64_t)a;
    int64_t np = (int64_t)pPrev + (int64_t)term * p;
    uint64_t nq = (uint64_t)qPrev + term * q;
    if (np > INT32_MAX || np < INT32_MIN || nq > UINT32_MAX) return false;
    long double r = rest - a;
    rest = r != 0 ? 1 / r : 0;
    pPrev = p;
    p = (int32_t)np;
    qPrev = q;
    q = (uint32_t)nq;
    return true;
}

void continued_fraction::compute_deriveds()
{
    approx = q ? (double)p / (double)q : HUGE_VAL;
    abserror = std::fabs(x - approx);
    relerror = x != 0 ? abserror / std::fabs(x) : abserror;
}

int continued_fraction::step(int n)
{
    int taken = 0;
    while (taken < n && step_once()) taken++;
    compute_deriveds();
    return taken;
}

double continued_fraction::step_till_relerror(double eps)
{
    while (relerror > eps && step_once()) compute_deriveds();
    return relerror;
}

double continued_fraction::step_till_error(double eps)
{
    while (abserror > eps && step_once()) compute_deriveds();
    return abserror;
}

void ExFormat::FloatToFraction(double* v, short denDigits, ExFract* out)
{
    continued_fraction cf(*v);
    uint64_t limit = UINT32_MAX;
    if (denDigits < 10) {
        limit = 1;
        for (int k = 0; k < denDigits; k++) limit *= 10;
    }
    ExFract best{0, 1};
    for (;;) {
        if (cf.step(1) == 0) break;
        if (cf.q >= limit) break;
        best.num = cf.p;
        best.den = cf.q;
        if (cf.relerror <= 1e-10) break;
    }
    *out = best;
}

int32_t ExFormat::CalculateNumerator(double* v, ExFract* fract)
{
    double n = std::round(*v * (double)fract->den);
    if (!(n < 2147483648.0 && n >= -2147483648.0)) FAILED_ERR(kFailUnrenderable);
    fract->num = (int32_t)n;
    return fract->num;
}

unsigned short* ExFormat::FormatFract(double* value, unsigned short* s, short len, SVFormatInfo* info)
{
    const uint32_t f = info->flags;
    bool minus = *value < 0;
    const double a = std::fabs(*value);
    bool hasFraction = true, showWhole = false;
    double frac = a;
    Owned whole, num, den;
    // The parts are 32-bit numbers.
    if (!(a < 2147483648.0)) FAILED_ERR(kFailUnrenderable);
    if (info->intDigits > 0) {
        int32_t w = (int32_t)a;
        whole.t = IntToStr(w);
        frac = a - w;
        hasFraction = frac != 0;
        showWhole = w != 0 || !hasFraction;
    }
    ExFract fraction{0, 1};
    if (hasFraction) {
        if (f & kFmtFixedDenominator) {
            fraction.den = info->denominator();
            CalculateNumerator(&frac, &fraction);
        } else {
            FloatToFraction(&frac, info->scale, &fraction);
            den.t = LongLongToStr(fraction.den);
        }
    }
    num.t = IntToStr(fraction.num);
    if (fraction.num == 0 && info->intDigits > 0) {
        hasFraction = false;
        showWhole = true;
    }

    // Placeholders: the whole number first, then the numerator, then the denominator.
    long total = 0;
    for (int i = 0; i < len && s[i] != ';'; i++) {
        unsigned short c = s[i];
        if (c == '\\' || c == '_') {
            i++;
        } else if (c == '"') {
            for (i++; i < len && s[i] != '"'; i++) {}
        } else if (c == '[') {
            while (i < len && s[i] != ']') i++;
        } else if (IsPlaceholder(c)) {
            total++;
        }
    }
    struct Digits {
        const unsigned short* cursor;
        long D, P;
    };
    Digits parts[3] = {{whole.t ? whole.t : kEmpty, 0, info->intDigits},
                       {num.t, 0, info->numDigits},
                       {den.t ? den.t : kEmpty, 0, 0}};
    for (auto& p : parts) p.D = Len(p.cursor);
    parts[2].P = total - info->intDigits - info->numDigits;
    if (parts[2].P < 0) parts[2].P = 0;

    auto put = [](unsigned short c) { BuffPut(c); };
    long index = 0;
    BuffReset();
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == ';') break;
        switch (c) {
        case '\\':
            if (i + 1 < len) BuffPut(s[++i]);
            break;
        case '_':
            i++;
            break;
        case '"':
            for (i++; i < len && s[i] != '"'; i++) BuffPut(s[i]);
            break;
        case '[':
            i = CopyBracket(s, len, i, put, [&] {
                if (minus) BuffPut('-');
                minus = false;
            });
            break;
        case ' ':
        case '$':
        case '%':
        case '(':
        case ')':
        case '+':
        case '-':
            BuffPut(c);
            break;
        case '/':
            if (hasFraction) BuffPut('/');
            break;
        case '1': case '2': case '3': case '4': case '5':
        case '6': case '7': case '8': case '9':
            if (!(f & kFmtFixedDenominator)) FAILED_ERR(kFailUnrenderable);
            if (hasFraction) BuffPut(c);
            break;
        case '#':
        case '0':
        case '?': {
            int which = index < info->intDigits ? 0 : index < info->intDigits + info->numDigits ? 1 : 2;
            index++;
            bool shown = which == 0 ? showWhole : hasFraction;
            if (!shown) break;
            Digits& d = parts[which];
            if (which < 2 && minus) {
                BuffPut('-');
                minus = false;
            }
            if (d.D >= d.P && d.D > 0) {
                long n = d.D - d.P + 1;
                TakeDigits(d.cursor, n, 0, put);
                d.D -= n;
            } else if (c == '0') {
                BuffPut('0');
            } else if (c == '?' && which < 2) {
                BuffPut(' ');
            }
            d.P--;
            break;
        }
        default:
            break;
        }
    }
    return BuffCopy();
}

// ---------------------------------------------------------------------------
// Literal text round a value

void ExFormat::MakeTextFormatString(unsigned short*& valueText, unsigned short* s, short len, SVFormatInfo* info,
                                    unsigned char& changed)
{
    bool general = false, literal = false;
    long mark = -1;
    BuffReset();
    for (int i = 0; i < len; i++) {
        unsigned short c = s[i];
        if (c == ';') break;
        switch (c) {
        case '"':
            for (i++; i < len && s[i] != '"'; i++) BuffPut(s[i]);
            literal = true;
            break;
        case '\\':
            if (i + 1 < len) BuffPut(s[++i]);
            literal = true;
            break;
        case '(':
        case ')':
            BuffPut(c);
            break;
        case '_':
            i++;
            literal = true;
            break;
        case '[':
            while (i < len && s[i] != ']') i++;
            break;
        case '@':
            mark = sBuffLen;
            BuffPut('@');
            break;
        case 'G':
            mark = sBuffLen;
            BuffPut('@');
            if (len - i >= 7) {
                static const char kGeneral[] = "General";
                int k = 0;
                while (k < 7 && s[i + k] == (unsigned char)kGeneral[k]) k++;
                if (k == 7) {
                    general = true;
                    i += 6;
                }
            }
            break;
        default:
            literal = true;
            break;
        }
    }
    if (general && literal) info->color = 255;
    if (mark >= 0 && sBuffLen == 1) return;

    // The result: the literal text before the last mark, the value, the text after it.
    unsigned short tail[256];
    long tailLen = 0;
    long headLen = sBuffLen;
    if (mark >= 0) {
        for (long k = mark + 1; k < sBuffLen; k++) tail[tailLen++] = sBuff[k];
        headLen = mark;
    }
    sBuffLen = (short)headLen;
    sBuff[sBuffLen] = 0;
    if (mark >= 0) BuffPut(valueText ? valueText : kEmpty, Bxstrlen(valueText));
    BuffPut(tail, tailLen);
    unsigned short* result = BuffCopy();
    XFree(valueText);
    valueText = result;
    changed = 1;
}

// ---------------------------------------------------------------------------
// The quick path of General and the plain number codes

int ExFormat::QuickNumber(double value, int generalWidth, unsigned short* out)
{
    char b[1024];
    int n;
    if (fPlan.kind == QuickPlan::kGeneral) {
        const double a = std::fabs(value);
        if (a < 1e11 && a == std::floor(a)) {
            // A whole number: its digits (negative zero shows as zero).
            auto r = std::to_chars(b, b + 32, (long long)value);
            n = (int)(r.ptr - b);
        } else {
            n = GeneralChars(value, generalWidth, b, true);
        }
        if (n > 255) return -1;
        for (int k = 0; k < n; k++) out[k] = b[k] == '.' ? decimalPt : (unsigned char)b[k];
        out[n] = 0;
        return n;
    }

    double work = value;
    if (fPlan.percent) work *= 100;
    // Beyond 15 digits the full path writes zeros for the places a double does not hold.
    if (!(std::fabs(work) < 1e15)) return -1;
    if (std::fabs(work) >= 1 && work == std::floor(work)) {
        auto r = std::to_chars(b, b + 32, (long long)work);
        n = (int)(r.ptr - b);
        if (fPlan.decimals) {
            b[n++] = '.';
            for (int k = 0; k < fPlan.decimals; k++) b[n++] = '0';
        }
    } else {
        n = DecimalChars(work, fPlan.decimals, b, true);
        if (n < 0) return -1;
    }
    int o = 0;
    for (int k = 0; k < fPlan.prefixLen; k++) out[o++] = fPlan.prefix[k];
    int i = 0;
    if (b[0] == '-') {
        out[o++] = '-';
        i = 1;
    }
    int intEnd = i;
    while (intEnd < n && b[intEnd] != '.') intEnd++;
    const int digits = intEnd - i;
    for (int k = 0; k < digits; k++) {
        if (fPlan.thousands && k > 0 && (digits - k) % 3 == 0) out[o++] = thousSep;
        out[o++] = (unsigned char)b[i + k];
    }
    if (intEnd < n) {
        out[o++] = decimalPt;
        for (int k = intEnd + 1; k < n; k++) out[o++] = (unsigned char)b[k];
    }
    if (fPlan.percent) out[o++] = '%';
    out[o] = 0;
    return o;
}
