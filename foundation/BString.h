// The string library: C strings, length-prefixed strings and 16-bit strings side by
// side, number texts, byte swapping, the forgiving name comparison, localized strings
// by number and the system's formatting.
//
// Output buffers: where a function accepts a null output it writes into the shared
// buffer of the output's kind (pcScratch, psScratch, pxScratch); the result stays valid
// until the next call that uses the same buffer. Cast the null to the output's kind:
// Bprint((char*)nullptr, ...).
//
// Bounded writes: the formatting and lookup functions (Bprint, Bformat, Bstrget) learn the
// room of their output from an array argument, from the memory block it points to, or
// from the shared buffer; the text is cut at a character boundary to fit. A plain
// pointer to other memory is written without a bound: its caller sizes it.
#pragma once
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <type_traits>

#include "BUniTypes.h"

// ---------------------------------------------------------------------------
// Shared buffers

extern char pcScratch[512];          // C strings
extern unsigned char psScratch[256]; // length-prefixed strings
extern uint16_t pxScratch[512];      // 16-bit strings

// Mac text encoding of the 8-bit localized texts: 0 MacRoman, 1 MacJapanese. Set once at
// start-up by the application.
extern uint32_t CURRENT_ENCODING;

// ---------------------------------------------------------------------------
// C strings

// Copies src; with size > 0 at most size - 1 bytes. Always terminates; null src gives "".
char* Bstrcpy(char* dst, const char* src, short size);
// Exactly len bytes (zeros included) and a 0 byte.
char* Bptr2C(char* dst, const char* src, int32_t len);
// Length-prefixed to C string. Null output: pcScratch.
char* BstrP2C(char* dst, const unsigned char* p);
// Diacritical marks ignored; caseSensitive 1 keeps case. -1, 0, 1; -1 when either is null.
short Bstrcmp(const char* a, const char* b, short caseSensitive);
// 0-based position of sub in s, 0 also when absent; exact 1 is case-sensitive.
short Bstrpos(const char* s, const char* sub, short exact);
char* Bstrdel(char* s, short pos, short n);
char* Bstrins(char* s, const char* text, short pos);
// Replaces every occurrence of find by with. With size > 0 an occurrence whose replacement
// would reach size is removed and not replaced. Never searches inside a replacement.
char* Bstrrep(char* s, const char* find, const char* with, short size);
// Removes leading and trailing blanks (bytes up to and including the space).
char* Bstrclr(char* s);
// Cuts s at its last "."; no "." leaves it unchanged.
char* Bstrtrim(char* s);
// v in exactly width decimal digits with leading zeros; the low digits stay.
char* Bstrnum(char* out, uint64_t v, short width, short isUnsigned);
// v in base 2..36; digit d is zeroDigit + d, or "A" + d - 10 beyond 9; a negative signed
// value gets the prefix zeroDigit - 3. Null output: pcScratch.
char* Bstrnum(char* out, uint64_t v, short base, short zeroDigit, short isUnsigned);
// Signed decimal. Null output: pcScratch.
char* Bstrnum(uint64_t v, char* out);
// Text to number: a leading zeroDigit - 3 sets sign -1 (else 1); stops at the first
// character that is no digit of the base. Answers the magnitude.
uint64_t Bnumstr(const char* s, short base, short zeroDigit, short& sign);

// ---------------------------------------------------------------------------
// Length-prefixed strings: a length byte and the characters. Every writer puts a 0 byte
// after the characters when the length is below 255, and keeps within 256 bytes.

unsigned char* Bstrcpy(unsigned char* dst, const unsigned char* src, short max);
// Appends at most max (0: all) characters; the total is held to 255.
unsigned char* Bstrcat(unsigned char* dst, const unsigned char* src, short max);
// Appends one character unless the string is full.
unsigned char* Bstrchr(unsigned char* s, short c);
unsigned char* Bptr2P(unsigned char* dst, const char* src, int32_t len);
// C to length-prefixed, at most 255 characters. Null output: psScratch.
unsigned char* BstrC2P(unsigned char* dst, const char* src);
short Bstrcmp(const unsigned char* a, const unsigned char* b, short caseSensitive);
short Bstrpos(const unsigned char* s, const unsigned char* sub, short exact);
unsigned char* Bstrdel(unsigned char* s, short pos, short n);
unsigned char* Bstrins(unsigned char* s, const unsigned char* text, short pos);
unsigned char* Bstrrep(unsigned char* s, const unsigned char* find, const unsigned char* with, short size);
unsigned char* Bstrnum(unsigned char* out, uint64_t v, short base, short zeroDigit, short isUnsigned);
unsigned char* Bstrnum(uint64_t v, unsigned char* out);
uint64_t Bnumstr(const unsigned char* s, short base, short zeroDigit, short& sign);

// ---------------------------------------------------------------------------
// 16-bit strings: native-endian units ending in a 0 unit. The copies are unbounded.

// Units before the 0 unit; 0 for null.
int32_t Bxstrlen(const uint16_t* s);
uint16_t* Bxstrcpy(uint16_t* dst, const uint16_t* src);
uint16_t* Bxstrcpy(uint16_t* dst, const char* src);
// At most n units, the rest of the n filled with 0; no terminator when src has n or more.
uint16_t* Bxstrncpy(uint16_t* dst, const uint16_t* src, short n);
uint16_t* Bxstrcat(uint16_t* dst, const uint16_t* src);
uint16_t* Bxstrcat(uint16_t* dst, const char* src);
uint16_t* Bxstrncat(uint16_t* dst, const uint16_t* src, short n);
uint16_t* Bxstrchr(const uint16_t* s, uint16_t c);
uint16_t* Bxstrrchr(const uint16_t* s, uint16_t c);
// First occurrence of sub; s when sub is empty; null when absent.
uint16_t* Bxstrstr(const uint16_t* s, const uint16_t* sub);
// foldCase 1 ignores case. 0 equal, 1 a greater (or longer), -1 a smaller (or a prefix).
short Bstrcmp(const uint16_t* a, const uint16_t* b, short foldCase);
// At most n units; answers the difference of the first differing units.
short Bstrncmp(const uint16_t* a, const uint16_t* b, short n, short foldCase);
short Bxstrpos(const uint16_t* s, const uint16_t* sub, short exact);
uint16_t* Bxstrdel(uint16_t* s, short pos, short n);
uint16_t* Bxstrins(uint16_t* s, const uint16_t* text, short pos);
uint16_t* Bxstrrep(uint16_t* s, const uint16_t* find, const uint16_t* with, short size);
// Cuts s in place at its last "." unit.
uint16_t* Bxstrtrim(uint16_t* s);
// Null output: pxScratch.
uint16_t* Bxstrnum(uint64_t v, uint16_t* out, short base, short zeroDigit, short isUnsigned);
uint64_t Bnumxstr(const uint16_t* s, short base, short zeroDigit, short& sign);

// Order of two names by their units (the order of job entries by file name).
short Bstrcmp(const HFSUniStr255& a, const HFSUniStr255& b, short foldCase);

// ---------------------------------------------------------------------------
// Byte order: each reverses its operand in place and answers the swapped value.

int16_t Bswap(int16_t* v);
uint16_t Bswap(uint16_t* v);
int32_t Bswap(int32_t* v);
uint32_t Bswap(uint32_t* v);
double Bswap(double* v);
void* Bswap(void* p, int32_t len);

// The value of a hexadecimal digit, -1 for any other byte.
inline int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The same where a byte that is no digit counts as 0 (percent escapes are decoded so).
inline int HexValue(char c) { return HexDigit(c) < 0 ? 0 : HexDigit(c); }

// Element names, attribute values and keys: ASCII case ignored and one "-" per position
// skipped in either string. 0 when equal, negative when a orders first.
int16_t Compare(const char* a, const char* b);

// Compare, inline for the walks that test every element they meet.
inline int16_t CompareInline(const char* a, const char* b)
{
    if (a == b) return 0;
    if (!a) a = "";
    if (!b) b = "";
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + 32) : c; };
    unsigned char x, y;
    do {
        if (*a == '-') a++;
        if (*b == '-') b++;
        x = lower((unsigned char)*a);
        y = lower((unsigned char)*b);
        if (!x) break;
        a++;
        b++;
    } while (x == y);
    return (int16_t)(x - y);
}

// ---------------------------------------------------------------------------
// Cutting text to fit a buffer at a character boundary: each answers how many of the
// len elements of s to keep so that at most max are kept and no UTF-8 sequence (8-bit) or
// surrogate pair (16-bit) is split. Bytes that are no UTF-8 sequence count one each.

size_t Bcut8(const char* s, size_t len, size_t max);
size_t Bcut16(const uint16_t* s, size_t len, size_t max);

// ---------------------------------------------------------------------------
// Formatting arguments. Each argument keeps its type, so a 64-bit value is never read
// as 32 bits and a missing argument formats as nothing.

struct BArg {
    enum Kind : uint8_t { kNone, kSigned, kUnsigned, kDouble, kCString, kXString, kName, kPointer };
    Kind fKind = kNone;
    uint8_t fSize = 0; // bytes of the integer type passed
    union {
        int64_t fInt;
        uint64_t fUInt;
        double fDouble;
        const char* fCString;
        const uint16_t* fXString;
        const HFSUniStr255* fName;
        const void* fPointer;
    };

    BArg() : fInt(0) {}
    template <class T>
        requires std::is_integral_v<T>
    BArg(T v) : fSize(sizeof(T))
    {
        if constexpr (std::is_signed_v<T>) {
            fKind = kSigned;
            fInt = v;
        } else {
            fKind = kUnsigned;
            fUInt = v;
        }
    }
    template <class T>
        requires std::is_enum_v<T>
    BArg(T v) : BArg(static_cast<std::underlying_type_t<T>>(v)) {}
    template <class T>
        requires std::is_floating_point_v<T>
    BArg(T v) : fKind(kDouble), fDouble((double)v) {}
    BArg(const char* s) : fKind(kCString), fCString(s) {}
    BArg(const unsigned char* s) : fKind(kCString), fCString((const char*)s) {}
    BArg(const uint16_t* s) : fKind(kXString), fXString(s) {}
    BArg(const HFSUniStr255* n) : fKind(kName), fName(n) {}
    BArg(const HFSUniStr255& n) : fKind(kName), fName(&n) {}
    BArg(std::nullptr_t) : fKind(kPointer), fPointer(nullptr) {}
    template <class T>
    BArg(const T* p) : fKind(kPointer), fPointer(p) {}
};

// A list of arguments; it points into storage that lives for the call. A braced list
// passed as an argument lives until the end of the calling expression, which is all
// that is needed: a BArgList is never kept.
struct BArgList {
    BArgList() = default;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winit-list-lifetime"
    BArgList(std::initializer_list<BArg> list) : fArgs(list.begin()), fCount(list.size()) {}
#pragma GCC diagnostic pop
    BArgList(const BArg* args, size_t count) : fArgs(args), fCount(count) {}
    const BArg* fArgs = nullptr;
    size_t fCount = 0;
};

// A 16-bit copy of a u"" literal, usable where a 16-bit text is asked for.
template <size_t N>
struct BXText {
    uint16_t fUnits[N];
    constexpr operator const uint16_t*() const { return fUnits; }
    constexpr const uint16_t* get() const { return fUnits; }
};
template <size_t N>
constexpr BXText<N> BXLit(const char16_t (&s)[N])
{
    BXText<N> t{};
    for (size_t i = 0; i < N; i++) t.fUnits[i] = (uint16_t)s[i];
    return t;
}

// Where a call writes: the buffer and its room in elements (0 when not known).
template <class T>
struct BOut {
    T* fText;
    size_t fRoom;
};
template <class T, size_t N>
constexpr BOut<T> BOutOf(T (&buffer)[N])
{
    return {buffer, N};
}
template <class P>
    requires std::is_pointer_v<P>
constexpr BOut<std::remove_pointer_t<P>> BOutOf(P p)
{
    return {p, 0};
}

// ---------------------------------------------------------------------------
// Localized strings by number: the key is the number's signed decimal text; a key the
// table lacks gives the key itself.

// The workers, with the room of the output in elements (0: the memory block's size when
// out is one, else no bound). Null output: the shared buffer of the kind.
char* Bstrget(char* out, size_t room, int16_t id);                   // at most 254 bytes, CURRENT_ENCODING
unsigned char* Bstrget(unsigned char* out, size_t room, int16_t id); // at most 254 characters
uint16_t* Bstrget(uint16_t* out, size_t room, int16_t id);           // the whole text, as room allows
// A new memory block holding the 16-bit text; the caller frees it with XFree. Null when
// memory is short.
uint16_t* Bstrget(int16_t id);

template <class O>
    requires(!std::is_integral_v<std::remove_cvref_t<O>>)
inline auto Bstrget(O&& out, int16_t id)
{
    auto o = BOutOf(out);
    return Bstrget(o.fText, o.fRoom, id);
}

// ---------------------------------------------------------------------------
// Formatting. The 16-bit formats know %d (a signed number), %s (a C string, one unit per
// byte), %u (a 16-bit string), %h (an HFSUniStr255, its length units) and "%" before any
// other unit gives that unit. The 8-bit formats follow printf, in the C locale.

// Formats into out (room units, 0 as for Bstrget); answers the 0 unit that ends the output.
uint16_t* Bformat(uint16_t* out, size_t room, const uint16_t* fmt, BArgList args);
template <class O>
inline uint16_t* Bformat(O&& out, const uint16_t* fmt, BArgList args)
{
    auto o = BOutOf(out);
    return Bformat(o.fText, o.fRoom, fmt, args);
}

// The workers of Bprint. Null output: the shared buffer of the kind. Each answers out.
char* Bvprint(char* out, size_t room, const char* fmt, BArgList args);
unsigned char* Bvprint(unsigned char* out, size_t room, const char* fmt, BArgList args);
uint16_t* Bvprint(uint16_t* out, size_t room, const uint16_t* fmt, BArgList args);
char* Bvprint(char* out, size_t room, int16_t id, BArgList args);
unsigned char* Bvprint(unsigned char* out, size_t room, int16_t id, BArgList args);
uint16_t* Bvprint(uint16_t* out, size_t room, int16_t id, BArgList args);

template <class O, class... A>
inline auto Bprint(O&& out, const char* fmt, const A&... args)
{
    auto o = BOutOf(out);
    const std::array<BArg, sizeof...(A)> list{BArg(args)...};
    return Bvprint(o.fText, o.fRoom, fmt, BArgList(list.data(), list.size()));
}
template <class O, class... A>
inline auto Bprint(O&& out, const uint16_t* fmt, const A&... args)
{
    auto o = BOutOf(out);
    const std::array<BArg, sizeof...(A)> list{BArg(args)...};
    return Bvprint(o.fText, o.fRoom, fmt, BArgList(list.data(), list.size()));
}
template <class O, class... A>
inline auto Bprint(O&& out, int16_t id, const A&... args)
{
    auto o = BOutOf(out);
    const std::array<BArg, sizeof...(A)> list{BArg(args)...};
    return Bvprint(o.fText, o.fRoom, id, BArgList(list.data(), list.size()));
}

// ---------------------------------------------------------------------------
// Dates

// Local midnight of a YYYY-MM-DD text; out, when given, receives the broken-down date
// (before normalisation).
time_t Btimenum(const char* date, tm* out);
// The ctime text of that date, 24 characters without a line end, in a static buffer.
char* Btimestr(const char* date);
