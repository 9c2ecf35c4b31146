/*
 * Implements the same string operations for three layouts: 0-terminated bytes, length-prefixed
 * bytes and 0-terminated 16-bit units. The shared work sits in templates and helpers of the
 * unnamed namespace, and the public functions are mostly thin wrappers that choose the element
 * type and the case rule. Length-prefixed edits, searches and replacements unpack into a local C
 * string with PText, run the common helper and, where the text changed, repack with StoreP, which
 * holds the result to 255 bytes. Results are written into the caller's buffer or, for some
 * functions given a null output, into a shared scratch buffer that a later call overwrites.
 */
#include "BString.h"

#include <cstring>

// The length-prefixed Bstrnum and Bnumstr use this as work space even when the caller supplies an
// output, so a result kept here does not survive them.
char pcScratch[512];
unsigned char psScratch[256];
uint16_t pxScratch[512];

namespace {

inline unsigned char Lower8(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c;
}

// MacRoman letters 0x80-0xFF without their diacritical marks.
const unsigned char kBaseLetter[128] = {
    'A', 'A', 'C', 'E', 'N', 'O', 'U', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e',   // 80
    'e', 'e', 'i', 'i', 'i', 'i', 'n', 'o', 'o', 'o', 'o', 'o', 'u', 'u', 'u', 'u',   // 90
    0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 'O', // A0
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 'o', // B0
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 'A', 'A', 'O', 0xCE, 0xCF,   // C0
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 'y', 'Y', 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,  // D0
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 'A', 'E', 'A', 'E', 'E', 'I', 'I', 'I', 'I', 'O', 'O',           // E0
    0xF0, 'O', 'U', 'U', 'U', 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,    // F0
};

// The key of one MacRoman character in the system's string relation.
inline unsigned char RelKey(unsigned char c, bool caseSensitive)
{
    // The mark goes before the case is folded, so that 0x83, a capital E with an acute accent,
    // becomes "E" and then "e".
    if (c >= 0x80) c = kBaseLetter[c - 0x80];
    if (!caseSensitive) {
        c = Lower8(c);
        // The ligatures keep their own codes in the table and lie outside the A to Z that Lower8
        // folds, so their capitals are mapped by hand.
        if (c == 0xAE) c = 0xBE; // AE ligature
        if (c == 0xCE) c = 0xCF; // OE ligature
    }
    return c;
}

short RelCompare(const unsigned char* a, size_t na, const unsigned char* b, size_t nb, bool caseSensitive)
{
    size_t n = na < nb ? na : nb;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = RelKey(a[i], caseSensitive), y = RelKey(b[i], caseSensitive);
        if (x != y) return x < y ? -1 : 1;
    }
    // All shared positions match, so the shorter text orders first. Lengths are passed in, and a 0
    // byte inside them is compared like any other.
    if (na == nb) return 0;
    return na < nb ? -1 : 1;
}

// Lower case of the letters of Latin, Greek and Cyrillic that have one.
inline uint16_t Lower16(uint16_t u)
{
    if (u < 0x80) return (u >= 'A' && u <= 'Z') ? (uint16_t)(u + 32) : u;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
    if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return (uint16_t)(u + 32);
    if (u >= 0x100 && u <= 0x17F) {
        // In these ranges capital and small letter are neighbours with the capital even, so 0x100
        // becomes 0x101. In the ranges of the next test the capital is odd: 0x139 becomes 0x13A.
        if ((u >= 0x100 && u <= 0x137) || (u >= 0x14A && u <= 0x177)) return (u & 1) ? u : (uint16_t)(u + 1);
        if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) return (u & 1) ? (uint16_t)(u + 1) : u;
        // The small form of this letter lies back in Latin-1, apart from its capital.
        if (u == 0x178) return 0xFF;
        return u;
    }
    if (u >= 0x391 && u <= 0x3A9 && u != 0x3A2) return (uint16_t)(u + 32);
    if (u >= 0x410 && u <= 0x42F) return (uint16_t)(u + 32);
    // These capitals stand before the main Cyrillic block and their small letters after it, 80
    // places on: 0x401 becomes 0x451.
    if (u >= 0x400 && u <= 0x40F) return (uint16_t)(u + 80);
    return u;
}

template <class T>
size_t Len(const T* s)
{
    size_t n = 0;
    if (s)
        while (s[n]) n++;
    return n;
}

// Position of sub in s from start on; -1 when absent. exact false folds ASCII case.
template <class T, class F>
long Find(const T* s, size_t slen, const T* sub, size_t sublen, size_t start, F fold)
{
    // An empty sub counts as absent; Bxstrstr, which wants the start of s for it, handles that
    // case before calling.
    if (sublen == 0 || slen < sublen) return -1;
    for (size_t p = start; p + sublen <= slen; p++) {
        size_t i = 0;
        while (i < sublen && fold(s[p + i]) == fold(sub[i])) i++;
        if (i == sublen) return (long)p;
    }
    return -1;
}

template <class T>
T* Delete(T* s, long pos, long n)
{
    size_t len = Len(s);
    if (pos < 0 || n <= 0 || (size_t)pos > len) return s;
    // A count that runs past the end is cut to what is left: deleting 10 from position 3 of
    // "hello" gives "hel".
    if ((size_t)(pos + n) > len) n = (long)(len - pos);
    // The extra element carries the terminator along with the tail.
    std::memmove(s + pos, s + pos + n, (len - pos - n + 1) * sizeof(T));
    return s;
}

template <class T>
T* Insert(T* s, const T* text, long pos)
{
    // There is no bound here: the buffer of s must hold both lengths plus the terminator. text
    // must lie outside s, because the tail is moved before text is copied. A negative pos inserts
    // at the start, one beyond the end appends.
    size_t len = Len(s), tlen = Len(text);
    if (tlen == 0) return s;
    if (pos < 0) pos = 0;
    if ((size_t)pos > len) pos = (long)len;
    std::memmove(s + pos + tlen, s + pos, (len - pos + 1) * sizeof(T));
    std::memcpy(s + pos, text, tlen * sizeof(T));
    return s;
}

// Replaces every occurrence, resuming after each replacement so that a replacement that
// holds the searched text cannot make the loop endless.
template <class T>
T* Replace(T* s, const T* find, const T* with, short size)
{
    size_t flen = Len(find), wlen = Len(with);
    if (!s || flen == 0) return s;
    size_t len = Len(s), at = 0;
    auto same = [](T c) { return c; };
    for (;;) {
        long p = Find(s, len, find, flen, at, same);
        if (p < 0) break;
        Delete(s, p, (long)flen);
        len -= flen;
        // size counts the terminator. With size 8, replacing "-" by "+++" in "a-b-c" first gives
        // "a+++b-c", 7 characters; the second "-" would need 6 + 3, so it is just removed, leaving
        // "a+++bc".
        if (size > 0 && wlen + len >= (size_t)size) {
            at = (size_t)p;
            continue;
        }
        Insert(s, with, p);
        len += wlen;
        // Searching goes on behind the inserted text, so replacing "a" by "aa" ends.
        at = (size_t)p + wlen;
    }
    return s;
}

template <class T>
short Position(const T* s, const T* sub, short exact)
{
    size_t slen = Len(s), sublen = Len(sub);
    if (slen == 0 || sublen == 0) return 0;
    long p = exact == 1 ? Find(s, slen, sub, sublen, 0, [](T c) { return c; })
                        : Find(s, slen, sub, sublen, 0, [](T c) {
                              // Folds ASCII letters only, in 16-bit text as well; accented letters
                              // must match exactly.
                              return (c >= 'A' && c <= 'Z') ? (T)(c + 32) : c;
                          });
    return p < 0 ? 0 : (short)p;
}

// Digits of v in a base, sign first; answers the length written (at most 65).
template <class T>
size_t BaseText(T* out, uint64_t v, short base, short zeroDigit, short isUnsigned)
{
    if (base < 2 || base > 36) base = 10;
    size_t n = 0;
    if (v == 0) {
        out[n++] = (T)zeroDigit;
        out[n] = 0;
        return n;
    }
    bool negative = false;
    if (isUnsigned != 1 && (int64_t)v < 0) {
        negative = true;
        // Negating in unsigned arithmetic also gives the right magnitude for the lowest 64-bit
        // value, 2^63, which has no positive signed counterpart.
        v = 0 - v;
    }
    // Base 2 is the longest case, with up to 64 digits. They arise lowest first and are copied out
    // backwards: 26 in base 16 yields "A", then "1", and is written as "1A".
    T digits[64];
    size_t d = 0;
    while (v) {
        unsigned digit = (unsigned)(v % (unsigned)base);
        v /= (unsigned)base;
        digits[d++] = digit > 9 ? (T)('A' + digit - 10) : (T)(zeroDigit + digit);
    }
    // With "0" as the zero digit this is 48 - 3 = 45, the ASCII minus sign.
    if (negative) out[n++] = (T)(zeroDigit - 3);
    while (d) out[n++] = digits[--d];
    out[n] = 0;
    return n;
}

template <class T>
uint64_t NumberOf(const T* s, size_t len, short base, short zeroDigit, short& sign)
{
    sign = 1;
    size_t i = 0;
    if (len > 0 && (long)s[0] == (long)(zeroDigit - 3)) {
        sign = -1;
        i = 1;
    }
    uint64_t value = 0;
    for (; i < len; i++) {
        long digit = (long)s[i] - zeroDigit;
        // 55 is "A" - 10, so a capital A counts as 10: "1A" in base 16 gives 1 * 16 + 10 = 26. A
        // small "a" gives 42 and ends the number there.
        if (digit > 9) digit = (long)s[i] - 55;
        if (digit < 0 || digit >= base) break;
        // No overflow check: a number too large for 64 bits wraps modulo 2^64.
        value = value * (uint64_t)base + (uint64_t)digit;
    }
    return value;
}

// A length-prefixed string's text as a C string in a local buffer.
struct PText {
    char text[257];
    size_t len;
    explicit PText(const unsigned char* p)
    {
        // A null string reads as empty. len keeps the stored length, while helpers that look for
        // the terminator stop at a 0 byte inside the text.
        len = p ? p[0] : 0;
        if (len) std::memcpy(text, p + 1, len);
        text[len] = 0;
    }
};

// Stores len bytes of text as a length-prefixed string, cut to 255.
unsigned char* StoreP(unsigned char* dst, const char* text, size_t len)
{
    if (len > 255) len = Bcut8(text, len, 255);
    // The text moves before the length byte is written, so a C string can be converted in place:
    // its first byte is still intact when it is copied.
    std::memmove(dst + 1, text, len);
    dst[0] = (unsigned char)len;
    // A full string of 255 fills the 256-byte buffer, so there is no place for a 0 byte after it.
    if (len < 255) dst[len + 1] = 0;
    return dst;
}

} // namespace

size_t Bcut8(const char* s, size_t len, size_t max)
{
    if (len <= max) return len;
    auto cont = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    // s[max] is the first byte to be dropped, and it exists because len is greater than max. If it
    // does not continue a sequence, the cut already falls between characters.
    if (!cont((unsigned char)s[max])) return max;
    size_t i = max;
    while (i > 0 && max - i < 3 && cont((unsigned char)s[i - 1])) i--;
    // Stepping back over at most three continuation bytes has reached a lead byte, which is
    // dropped with its sequence: for the bytes 61 C3 A9 and max 2, the answer is 1. Without a lead
    // byte the text is not UTF-8 and is cut at max.
    if (i > 0 && ((unsigned char)s[i - 1] & 0xC0) == 0xC0) return i - 1;
    return max;
}

size_t Bcut16(const uint16_t* s, size_t len, size_t max)
{
    if (len <= max) return len;
    // A high surrogate as the last kept unit with its low half behind it would be split, so the
    // pair is dropped whole.
    if (max > 0 && s[max - 1] >= 0xD800 && s[max - 1] <= 0xDBFF && s[max] >= 0xDC00 && s[max] <= 0xDFFF)
        return max - 1;
    return max;
}

// ---------------------------------------------------------------------------
// C strings

char* Bstrcpy(char* dst, const char* src, short size)
{
    if (!src) src = "";
    size_t n = std::strlen(src);
    // size includes the terminator, so "hello" with size 4 becomes "hel". A size of 0 or less
    // copies without a bound, and the cut ignores character boundaries.
    if (size > 0 && n > (size_t)size - 1) n = (size_t)size - 1;
    std::memmove(dst, src, n);
    dst[n] = 0;
    return dst;
}

char* Bptr2C(char* dst, const char* src, int32_t len)
{
    if (len < 0) len = 0;
    if (len) std::memmove(dst, src, (size_t)len);
    dst[len] = 0;
    return dst;
}

char* BstrP2C(char* dst, const unsigned char* p)
{
    if (!dst) dst = pcScratch;
    // The length is read before dst is written and the move tolerates overlap, so p may be
    // converted in its own buffer.
    size_t n = p ? p[0] : 0;
    if (n) std::memmove(dst, p + 1, n);
    dst[n] = 0;
    return dst;
}

short Bstrcmp(const char* a, const char* b, short caseSensitive)
{
    // A null is not equal even to another null, unlike in the 16-bit Bstrcmp, which takes null as
    // empty.
    if (!a || !b) return -1;
    return RelCompare((const unsigned char*)a, std::strlen(a), (const unsigned char*)b, std::strlen(b),
                      caseSensitive == 1);
}

short Bstrpos(const char* s, const char* sub, short exact)
{
    return Position(s, sub, exact);
}

char* Bstrdel(char* s, short pos, short n)
{
    return Delete(s, pos, n);
}

char* Bstrins(char* s, const char* text, short pos)
{
    return Insert(s, text, pos);
}

char* Bstrrep(char* s, const char* find, const char* with, short size)
{
    return Replace(s, find, with, size);
}

char* Bstrclr(char* s)
{
    size_t start = 0;
    while (s[start] && (unsigned char)s[start] <= ' ') start++;
    size_t len = std::strlen(s + start);
    std::memmove(s, s + start, len + 1);
    while (len > 0 && (unsigned char)s[len - 1] <= ' ') s[--len] = 0;
    return s;
}

char* Bstrtrim(char* s)
{
    char* dot = std::strrchr(s, '.');
    if (dot) *dot = 0;
    return s;
}

char* Bstrnum(char* out, uint64_t v, short width, short isUnsigned)
{
    if (width < 0) width = 0;
    std::memset(out, '0', (size_t)width);
    out[width] = 0;
    bool negative = isUnsigned != 1 && (int64_t)v < 0;
    uint64_t m = negative ? 0 - v : v;
    int i = width - 1;
    for (; i >= 0; i--) {
        // Digits fill the field from the right over the zeros set above: 42 in width 5 gives
        // "00042", and 12345 in width 3 gives "345". out needs width + 1 bytes.
        out[i] = (char)('0' + m % 10);
        m /= 10;
        if (m == 0) {
            i--;
            break;
        }
    }
    if (negative && i >= 0) out[i] = '-';
    return out;
}

char* Bstrnum(char* out, uint64_t v, short base, short zeroDigit, short isUnsigned)
{
    if (!out) out = pcScratch;
    BaseText(out, v, base, zeroDigit, isUnsigned);
    return out;
}

char* Bstrnum(uint64_t v, char* out)
{
    return Bstrnum(out, v, 10, '0', 0);
}

uint64_t Bnumstr(const char* s, short base, short zeroDigit, short& sign)
{
    return NumberOf((const unsigned char*)s, Len(s), base, zeroDigit, sign);
}

// ---------------------------------------------------------------------------
// Length-prefixed strings

unsigned char* Bstrcpy(unsigned char* dst, const unsigned char* src, short max)
{
    size_t n = src ? src[0] : 0;
    if (max > 0 && n > (size_t)max) n = (size_t)max;
    return StoreP(dst, src ? (const char*)src + 1 : "", n);
}

unsigned char* Bstrcat(unsigned char* dst, const unsigned char* src, short max)
{
    size_t have = dst[0];
    size_t n = src ? src[0] : 0;
    if (max > 0 && n > (size_t)max) n = (size_t)max;
    // Only the room left is filled: with 250 characters present, at most 5 more are taken, fewer
    // if a UTF-8 sequence would be split. A null src has n = 0 and does not get here.
    if (have + n > 255) n = Bcut8((const char*)src + 1, n, 255 - have);
    if (n) std::memmove(dst + 1 + have, src + 1, n);
    have += n;
    dst[0] = (unsigned char)have;
    if (have < 255) dst[have + 1] = 0;
    return dst;
}

unsigned char* Bstrchr(unsigned char* s, short c)
{
    size_t have = s[0];
    if (have >= 255) return s;
    s[have + 1] = (unsigned char)c;
    s[0] = (unsigned char)(have + 1);
    if (have + 1 < 255) s[have + 2] = 0;
    return s;
}

unsigned char* Bptr2P(unsigned char* dst, const char* src, int32_t len)
{
    if (len < 0) len = 0;
    // A plain cut at 255 bytes, without the character boundary that StoreP respects; 0 bytes in
    // src are copied like others.
    if (len > 255) len = 255;
    std::memmove(dst + 1, src, (size_t)len);
    dst[0] = (unsigned char)len;
    if (len < 255) dst[len + 1] = 0;
    return dst;
}

unsigned char* BstrC2P(unsigned char* dst, const char* src)
{
    if (!dst) dst = psScratch;
    if (!src) src = "";
    return StoreP(dst, src, std::strlen(src));
}

short Bstrcmp(const unsigned char* a, const unsigned char* b, short caseSensitive)
{
    if (!a || !b) return -1;
    return RelCompare(a + 1, a[0], b + 1, b[0], caseSensitive == 1);
}

short Bstrpos(const unsigned char* s, const unsigned char* sub, short exact)
{
    // Both strings are searched as C copies, so the position counts from the first character and
    // not from the length byte.
    PText t(s), u(sub);
    return Position(t.text, u.text, exact);
}

unsigned char* Bstrdel(unsigned char* s, short pos, short n)
{
    PText t(s);
    Delete(t.text, pos, n);
    return StoreP(s, t.text, std::strlen(t.text));
}

unsigned char* Bstrins(unsigned char* s, const unsigned char* text, short pos)
{
    // Two texts of 255 characters and a terminator need 511 bytes; StoreP then cuts the joined
    // text to 255.
    char work[512];
    PText t(s), u(text);
    std::memcpy(work, t.text, t.len + 1);
    Insert(work, u.text, pos);
    return StoreP(s, work, std::strlen(work));
}

unsigned char* Bstrrep(unsigned char* s, const unsigned char* find, const unsigned char* with, short size)
{
    // The text cannot grow past 255 characters: the bound is the length byte's.
    PText t(s), f(find), w(with);
    // Replace takes a size of 0 as no bound, which could overrun the local buffer, so missing or
    // larger sizes become 256: 255 characters and the terminator.
    short bound = (size > 0 && size < 256) ? size : 256;
    Replace(t.text, f.text, w.text, bound);
    return StoreP(s, t.text, std::strlen(t.text));
}

unsigned char* Bstrnum(unsigned char* out, uint64_t v, short base, short zeroDigit, short isUnsigned)
{
    if (!out) out = psScratch;
    Bstrnum(pcScratch, v, base, zeroDigit, isUnsigned);
    return StoreP(out, pcScratch, std::strlen(pcScratch));
}

unsigned char* Bstrnum(uint64_t v, unsigned char* out)
{
    return Bstrnum(out, v, 10, '0', 0);
}

uint64_t Bnumstr(const unsigned char* s, short base, short zeroDigit, short& sign)
{
    BstrP2C(pcScratch, s);
    return Bnumstr(pcScratch, base, zeroDigit, sign);
}

// ---------------------------------------------------------------------------
// 16-bit strings

int32_t Bxstrlen(const uint16_t* s)
{
    size_t n = Len(s);
    return n > INT32_MAX ? INT32_MAX : (int32_t)n;
}

uint16_t* Bxstrcpy(uint16_t* dst, const uint16_t* src)
{
    size_t n = Len(src);
    if (n) std::memmove(dst, src, n * 2);
    dst[n] = 0;
    return dst;
}

uint16_t* Bxstrcpy(uint16_t* dst, const char* src)
{
    size_t n = Len(src);
    // Each byte becomes one unit of the same value, with no decoding. The cast prevents sign
    // extension, which would turn 0xE9 into 0xFFE9.
    for (size_t i = 0; i < n; i++) dst[i] = (unsigned char)src[i];
    dst[n] = 0;
    return dst;
}

uint16_t* Bxstrncpy(uint16_t* dst, const uint16_t* src, short n)
{
    size_t i = 0;
    for (; i < (size_t)(n > 0 ? n : 0) && src && src[i]; i++) dst[i] = src[i];
    // Goes on where the copy stopped: "abc" with n = 5 gives three units and two zeros, and a null
    // src gives n zeros.
    for (; i < (size_t)(n > 0 ? n : 0); i++) dst[i] = 0;
    return dst;
}

uint16_t* Bxstrcat(uint16_t* dst, const uint16_t* src)
{
    Bxstrcpy(dst + Len(dst), src);
    return dst;
}

uint16_t* Bxstrcat(uint16_t* dst, const char* src)
{
    Bxstrcpy(dst + Len(dst), src);
    return dst;
}

uint16_t* Bxstrncat(uint16_t* dst, const uint16_t* src, short n)
{
    if (n <= 0) return dst;
    uint16_t* end = dst + Len(dst);
    size_t i = 0;
    for (; i < (size_t)n && src && src[i]; i++) end[i] = src[i];
    // Always terminated, unlike Bxstrncpy, so dst needs room for n + 1 units from its present end.
    end[i] = 0;
    return dst;
}

uint16_t* Bxstrchr(const uint16_t* s, uint16_t c)
{
    if (!s) return nullptr;
    for (;; s++) {
        // The match is tested before the end, so searching for 0 answers the terminator and not
        // null.
        if (*s == c) return (uint16_t*)s;
        if (!*s) return nullptr;
    }
}

uint16_t* Bxstrrchr(const uint16_t* s, uint16_t c)
{
    if (!s) return nullptr;
    const uint16_t* found = nullptr;
    for (;; s++) {
        if (*s == c) found = s;
        if (!*s) return (uint16_t*)found;
    }
}

uint16_t* Bxstrstr(const uint16_t* s, const uint16_t* sub)
{
    if (!s) return nullptr;
    size_t sublen = Len(sub);
    if (sublen == 0) return (uint16_t*)s;
    long p = Find(s, Len(s), sub, sublen, 0, [](uint16_t c) { return c; });
    return p < 0 ? nullptr : (uint16_t*)s + p;
}

short Bstrcmp(const uint16_t* a, const uint16_t* b, short foldCase)
{
    static const uint16_t kEmpty = 0;
    if (!a) a = &kEmpty;
    if (!b) b = &kEmpty;
    uint16_t x, y;
    for (;; a++, b++) {
        x = *a;
        y = *b;
        // The loop must stop when either string ends. The ended one then holds 0 and orders first,
        // and two zeros mean equal.
        if (!x || !y) break;
        if (foldCase == 1) {
            x = Lower16(x);
            y = Lower16(y);
        }
        if (x != y) break;
    }
    if (x == y) return 0;
    return x > y ? 1 : -1;
}

short Bstrncmp(const uint16_t* a, const uint16_t* b, short n, short foldCase)
{
    for (; n > 0; n--, a++, b++) {
        uint16_t x = *a, y = *b;
        if (foldCase == 1) {
            x = Lower16(x);
            y = Lower16(y);
        }
        if (x != y) return (short)(*a - *b);
        // The units matched, so a 0 in a means that b ends here too; going on would read past
        // both. Neither pointer may be null when n is above 0.
        if (!*a) return 0;
    }
    return 0;
}

short Bxstrpos(const uint16_t* s, const uint16_t* sub, short exact)
{
    return Position(s, sub, exact);
}

uint16_t* Bxstrdel(uint16_t* s, short pos, short n)
{
    return Delete(s, pos, n);
}

uint16_t* Bxstrins(uint16_t* s, const uint16_t* text, short pos)
{
    return Insert(s, text, pos);
}

uint16_t* Bxstrrep(uint16_t* s, const uint16_t* find, const uint16_t* with, short size)
{
    return Replace(s, find, with, size);
}

uint16_t* Bxstrtrim(uint16_t* s)
{
    uint16_t* dot = Bxstrrchr(s, '.');
    if (dot) *dot = 0;
    return s;
}

uint16_t* Bxstrnum(uint64_t v, uint16_t* out, short base, short zeroDigit, short isUnsigned)
{
    if (!out) out = pxScratch;
    BaseText(out, v, base, zeroDigit, isUnsigned);
    return out;
}

uint64_t Bnumxstr(const uint16_t* s, short base, short zeroDigit, short& sign)
{
    return NumberOf(s, Len(s), base, zeroDigit, sign);
}

short Bstrcmp(const HFSUniStr255& a, const HFSUniStr255& b, short foldCase)
{
    // As if each name ended in a 0 unit after its length, without writing one.
    size_t na = a.length > 255 ? 255 : a.length, nb = b.length > 255 ? 255 : b.length;
    // The loop needs no limit of its own: past its length a name reads as 0, so it ends at index
    // 255 at the latest.
    for (size_t i = 0;; i++) {
        uint16_t x = i < na ? a.unicode[i] : 0, y = i < nb ? b.unicode[i] : 0;
        if (!x || !y) {
            if (x == y) return 0;
            return x > y ? 1 : -1;
        }
        if (foldCase == 1) {
            x = Lower16(x);
            y = Lower16(y);
        }
        if (x != y) return x > y ? 1 : -1;
    }
}

// ---------------------------------------------------------------------------
// Byte order

int16_t Bswap(int16_t* v)
{
    Bswap((void*)v, 2);
    return *v;
}

uint16_t Bswap(uint16_t* v)
{
    Bswap((void*)v, 2);
    return *v;
}

int32_t Bswap(int32_t* v)
{
    Bswap((void*)v, 4);
    return *v;
}

uint32_t Bswap(uint32_t* v)
{
    Bswap((void*)v, 4);
    return *v;
}

double Bswap(double* v)
{
    Bswap((void*)v, 8);
    return *v;
}

void* Bswap(void* p, int32_t len)
{
    unsigned char* b = (unsigned char*)p;
    // Swaps the outer bytes and works inward: 01 02 03 04 becomes 04 03 02 01. The middle byte of
    // an odd length stays, and a length below 2 changes nothing.
    for (int32_t i = 0, j = len - 1; i < j; i++, j--) {
        unsigned char t = b[i];
        b[i] = b[j];
        b[j] = t;
    }
    return p;
}

// By these rules "line-height" equals "LineHeight", while "a--b" differs from "ab" because only
// one hyphen is skipped at each position.
int16_t Compare(const char* a, const char* b) { return CompareInline(a, b); }
