/*
 * Converts bytes to and from text-only forms: percent escapes, prefixed hex escapes and Base64.
 * The percent escaper and Bstresc both judge characters by one class table built at compile time.
 * BescapeBin writes into a single static buffer that its next escape overwrites, whereas Bstresc
 * and the Base64 functions hand the caller a new block. The Base64 pair reads through one
 * LocalBuff wrapped around the input and writes through another that owns a growing block.
 */
#include "BEscape.h"

#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"

namespace {

// Class bits of the characters 0x20 to 0x7F.
constexpr int16_t kWordBits = kEscapeWord | kEscapeWord2 | kEscapePath | kEscapeStorage;

// Letters and digits carry the four keeping classes, so any one of those masks accepts them. A
// character with no class, such as a quotation mark, is escaped under every mask, as are control
// bytes and bytes from 0x80 up.
constexpr int16_t ClassOf(int c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return kWordBits;
    switch (c) {
    case '-': case '.': case '@': case '_': return kWordBits;
    case '*': return kEscapeWord | kEscapeWord2 | kEscapePath;
    case '+': case '/': return kEscapePath | kEscapeStorage;
    case '!': case '#': case ',': case ':': case '=': return kEscapeStorage;
    case ' ': case '\\': case '|': return kEscapeStorage | kEscapeSpecial;
    case '%': return kEscapeSpecial;
    default: return 0;
    }
}

struct AcceptTable {
    unsigned char bits[96];
    constexpr AcceptTable() : bits()
    {
        for (int c = 0x20; c < 0x80; c++) bits[c - 0x20] = (unsigned char)ClassOf(c);
    }
};
constexpr AcceptTable isAcceptable;

const char hexData[] = "0123456789ABCDEF";
const char hexLower[] = "0123456789abcdef";

char result[kEscapeResultSize];

inline bool Acceptable(unsigned char c, int16_t mask)
{
    return c >= 0x20 && c < 0x80 && (isAcceptable.bits[c - 0x20] & mask) != 0;
}

// The safe set of Bstresc: the escaper's Word2 class and "+".
inline bool StrescSafe(unsigned char c)
{
    return c == '+' || Acceptable(c, kEscapeWord2);
}

// Growable byte buffer of the Base64 coder; it owns its block unless it wraps
// bytes of the caller, and frees it when a failure unwinds past it.
class LocalBuff {
public:
    static constexpr int32_t kStep = 16384;

    // The owning form starts with one step of space and is the one to write to.
    LocalBuff() : fData((char*)XAlloc(kStep)), fSize(kStep), fPos(0), fOwned(true)
    {
        if (!fData) FAILED_MEM();
    }
    // The wrapping form is only for reading: the const is cast away merely to share the field, and
    // Put would write into the caller's bytes. A null pointer or negative length becomes an empty
    // input.
    LocalBuff(const char* bytes, int32_t len)
        : fData(const_cast<char*>(bytes)), fSize(len > 0 && bytes ? len : 0), fPos(0), fOwned(false)
    {
    }
    ~LocalBuff()
    {
        if (fOwned) XFree(fData);
    }
    LocalBuff(const LocalBuff&) = delete;
    LocalBuff& operator=(const LocalBuff&) = delete;

    bool AtEnd() const { return fPos >= fSize; }
    unsigned char Get() { return AtEnd() ? 0 : (unsigned char)fData[fPos++]; }
    void Put(char c)
    {
        // Growing one byte early keeps at least one unused byte behind the text written.
        if (fPos + 1 >= fSize) {
            if (fSize > INT32_MAX - kStep) FAILED_MEM();
            // XRealloc frees the old block when it fails.
            fData = (char*)XRealloc(fData, (unsigned long)(fSize + kStep));
            // On failure fData is already null, so the destructor does not free the old block a
            // second time.
            if (!fData) FAILED_MEM();
            fSize += kStep;
        }
        fData[fPos++] = c;
    }
    // Hands the block and the length written to the caller.
    void Release(char*& out, int32_t& outLen)
    {
        out = fData;
        outLen = fPos;
        // Clearing the pointer keeps the destructor from freeing the block that the caller now
        // owns.
        fData = nullptr;
    }

private:
    char* fData;
    int32_t fSize;
    int32_t fPos;
    bool fOwned;
};

constexpr char cb64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of cb64 over all byte values; -1 outside the alphabet.
struct DecodeTable {
    // The "=" of the padding is outside the alphabet too, so it maps to -1.
    signed char value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; i++) value[i] = -1;
        for (int i = 0; i < 64; i++) value[(unsigned char)cb64[i]] = (signed char)i;
    }
};
constexpr DecodeTable cd64;

} // namespace

char* BescapeBin(char* buf, int32_t* len, int16_t mask)
{
    int32_t n = *len;
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
        if (!Acceptable((unsigned char)buf[i], mask)) count++;
    if (count == 0) return buf;
    // Each escaped byte is counted as three, though a space takes just one, so this is an upper
    // bound. For "a b&" under kEscapeWord it gives 4 + 2 * 2 = 8, while "a+b%26" has 6 characters.
    // Refusing 10240 itself leaves room for the final zero, and on refusal *len is unchanged.
    if ((int64_t)n + 2 * (int64_t)count >= kEscapeResultSize) return nullptr;

    // The input must not be the shared result buffer once something needs escaping, because the
    // writer would overtake the reader.
    char* w = result;
    for (int32_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)buf[i];
        if (Acceptable(c, mask)) {
            *w++ = (char)c;
        } else if (c == ' ') {
            *w++ = '+';
        } else {
            *w++ = '%';
            *w++ = hexData[c >> 4];
            *w++ = hexData[c & 15];
        }
    }
    *w = 0;
    *len = (int32_t)(w - result);
    return result;
}

char* Bescape(char* s, int16_t mask)
{
    size_t n = std::strlen(s);
    // Longer texts cannot fit the result buffer anyway.
    if (n >= (size_t)kEscapeResultSize) {
        // Matches BescapeBin for lengths it is not given: a text that needs no escape comes back
        // as it is, whatever its length. It also keeps the narrowing to 32 bits below within
        // range.
        for (size_t i = 0; i < n; i++)
            if (!Acceptable((unsigned char)s[i], mask)) return nullptr;
        return s;
    }
    int32_t len = (int32_t)n;
    return BescapeBin(s, &len, mask);
}

char* Bunescape(char* s)
{
    // Decoding in place works because an escape turns three characters into one, so the writer
    // never passes the reader. A "+" is copied unchanged, not turned back into a space.
    char* r = s;
    char* w = s;
    while (*r) {
        // A "%" without two characters after it is kept as it stands.
        if (r[0] == '%' && r[1] && r[2]) {
            *w++ = (char)(HexValue(r[1]) * 16 + HexValue(r[2]));
            r += 3;
        } else {
            *w++ = *r++;
        }
    }
    *w = 0;
    return s;
}

char* Bstresc(const char* s, const char* prefix)
{
    if (!s) return nullptr;
    if (!prefix) prefix = "";
    size_t plen = std::strlen(prefix);
    char buffer[kStrescSize];
    // Holds back one byte for the final zero, leaving 2047 for text.
    size_t room = sizeof buffer - 1;
    size_t w = 0;
    for (const char* p = s; *p; p++) {
        unsigned char c = (unsigned char)*p;
        if (StrescSafe(c)) {
            if (w + 1 > room) break;
            buffer[w++] = (char)c;
        } else {
            // The prefix and both digits go in together or not at all, and the loop stops at the
            // first that does not fit. With the prefix "\'", byte 0xE9 becomes "\'e9".
            if (w + plen + 2 > room) break;
            std::memcpy(buffer + w, prefix, plen);
            w += plen;
            buffer[w++] = hexLower[c >> 4];
            buffer[w++] = hexLower[c & 15];
        }
    }
    buffer[w] = 0;
    return XStrDup(buffer);
}

void Bbase64encode(const char* in, int32_t inLen, char*& out, int32_t& outLen)
{
    LocalBuff src(in, inLen);
    LocalBuff dst;
    int groups = 0;
    while (!src.AtEnd()) {
        unsigned char b[3] = {0, 0, 0};
        int n = 0;
        while (n < 3 && !src.AtEnd()) b[n++] = src.Get();
        // Three bytes become four 6-bit values. The two bytes "Ma" leave b[2] zero and give 19, 22
        // and 4, written as "TWE=".
        dst.Put(cb64[b[0] >> 2]);
        dst.Put(cb64[((b[0] & 0x03) << 4) | (b[1] >> 4)]);
        dst.Put(n > 1 ? cb64[((b[1] & 0x0F) << 2) | (b[2] >> 6)] : '=');
        dst.Put(n > 2 ? cb64[b[2] & 0x3F] : '=');
        // Twenty groups make 80 characters. Resetting the count keeps the code after the loop from
        // adding a second line end when the last line is full.
        if (++groups == 20) {
            dst.Put('\r');
            dst.Put('\n');
            groups = 0;
        }
    }
    if (groups) {
        dst.Put('\r');
        dst.Put('\n');
    }
    dst.Release(out, outLen);
}

void Bbase64decode(const char* in, int32_t inLen, char*& out, int32_t& outLen)
{
    LocalBuff src(in, inLen);
    LocalBuff dst;
    for (;;) {
        unsigned char v[4] = {0, 0, 0, 0};
        int n = 0;
        while (n < 4 && !src.AtEnd()) {
            signed char d = cd64.value[src.Get()];
            if (d >= 0) v[n++] = (unsigned char)d;
        }
        // Input that ends on a group boundary, or with only a line end left, stops here; otherwise
        // a stray zero byte would be written.
        if (n == 0) break;
        // "TWE=" yields three values, so two bytes come out: 19 * 4 + 1 = 77 for "M", then 97 for
        // "a" once the cast drops the high bits. A group of fewer than four values occurs only at
        // the end of the input.
        dst.Put((char)((v[0] << 2) | (v[1] >> 4)));
        if (n > 2) dst.Put((char)((v[1] << 4) | (v[2] >> 2)));
        if (n > 3) dst.Put((char)((v[2] << 6) | v[3]));
        if (n < 4) break;
    }
    dst.Release(out, outLen);
}
