// RTF text encoding: one UTF-16 unit at a time into the bytes an RTF reader expects.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "BFailure.h"
#include "BString.h"
#include "TL_RTF_file.h"

namespace {

const char kSource[] = "TL_RTF(exp)";

// Windows Latin 1: the fallback code page of document names.
enum : unsigned long { kNameEncoding = 1280 };

long Put(unsigned char* out, long outSize, const char* text)
{
    long n = (long)std::strlen(text);
    if (n >= outSize) {
        if (outSize > 0) out[0] = 0;
        return 0;
    }
    std::memcpy(out, text, (size_t)n + 1);
    return n;
}

// Typographic characters with control words of their own. Keyed on the character, so a
// byte of another code page that happens to sit at the Windows position is not taken
// for them.
const char* NamedWord(unsigned short unit)
{
    switch (unit) {
    case 0x2018: return "\\lquote ";
    case 0x2019: return "\\rquote ";
    case 0x201C: return "\\ldblquote ";
    case 0x201D: return "\\rdblquote ";
    case 0x2022: return "\\bullet ";
    case 0x2013: return "\\endash ";
    case 0x2014: return "\\emdash ";
    case 0x00A0: return "\\~";
    default: return nullptr;
    }
}

} // namespace

CRTFUnicode::CRTFUnicode(unsigned long encoding, bool cached)
    : CUnicode(encoding, 1), fEncoding(encoding), fCache(nullptr)
{
    if (!cached) return;
    // Without the room for it the converter path serves alone.
    fCache = new (std::nothrow) uint32_t[0x10000];
    if (!fCache) return;
    std::fill(fCache, fCache + 0x10000, (uint32_t)kUnknown);
    for (unsigned short c = 32; c < 128; c++)
        fPlain[c] = c != '\\' && c != '{' && c != '}' && Bytes(c) == (1u | (uint32_t)c << 8);
}

CRTFUnicode::~CRTFUnicode() { delete[] fCache; }

uint32_t CRTFUnicode::Bytes(unsigned short unit)
{
    uint32_t& entry = fCache[unit];
    if (entry == kUnknown) {
        unsigned char bytes[256];
        unsigned long n = Translate(&unit, 2, bytes, sizeof bytes);
        if (n > 3) {
            entry = kLong;
        } else {
            entry = (uint32_t)n;
            for (unsigned long i = 0; i < n; i++) entry |= (uint32_t)bytes[i] << (8 * (i + 1));
        }
    }
    return entry;
}

namespace {

inline long PutText(unsigned char* out, long at, const char* text)
{
    while (*text) out[at++] = (unsigned char)*text++;
    return at;
}

inline long PutHex(unsigned char* out, long at, unsigned b)
{
    static const char kDigits[] = "0123456789abcdef";
    out[at++] = '\\';
    out[at++] = '\'';
    out[at++] = (unsigned char)kDigits[b >> 4 & 0xF];
    out[at++] = (unsigned char)kDigits[b & 0xF];
    return at;
}

// "\u" and the unit as RTF reads it, a signed 16-bit number.
inline long PutUnit(unsigned char* out, long at, unsigned short unit)
{
    int v = (int16_t)unit;
    out[at++] = '\\';
    out[at++] = 'u';
    unsigned m = (unsigned)v;
    if (v < 0) {
        out[at++] = '-';
        m = 0u - m;
    }
    char digits[8];
    int k = 0;
    do {
        digits[k++] = (char)('0' + m % 10);
        m /= 10;
    } while (m);
    while (k) out[at++] = (unsigned char)digits[--k];
    return at;
}

} // namespace

// The converter path's output for an output of room enough for any unit, without its
// formatting calls.
long CRTFUnicode::Emit(unsigned short c, uint32_t bytes, unsigned char* out, short* declared)
{
    const unsigned n = bytes & 0xFF;
    long at = 0;
    // Every "\u" below has one fallback byte: after a wider one the count goes back to one,
    // or the reader would skip the next character with it.
    auto one = [&]() {
        if (declared && *declared != 1) {
            at = PutText(out, at, "\\uc0001");
            *declared = 1;
        }
    };
    if (n == 1) {
        const unsigned b = bytes >> 8 & 0xFF;
        if (c >= 32 && c <= 127 && b == c && c != '\\' && c != '{' && c != '}') {
            out[0] = (unsigned char)c;
            out[1] = 0;
            return 1;
        }
        const char* named = c == 9 ? "\\tab " : NamedWord(c);
        if (named) {
            at = PutText(out, 0, named);
        } else if (c == '\\' || c == '{' || c == '}') {
            out[at++] = '\\';
            out[at++] = (unsigned char)c;
        } else {
            one();
            at = PutHex(out, PutUnit(out, at, c), b);
        }
    } else if (n == 0) {
        if (c >= 0xF000 && c <= 0xF0FF) {
            at = PutHex(out, 0, c & 0xFF);
        } else if (c == 0x2004 || (c >= 0x2006 && c <= 0x2009)) {
            at = PutText(out, 0, "\\'20");
        } else {
            one();
            if (c == 0x2002) at = PutText(out, at, "\\u8194\\'5f");
            else if (c == 0x2003) at = PutText(out, at, "\\u8195\\'5f");
            else if (c == 0x2005) at = PutText(out, at, "\\u8197\\'20");
            else at = PutHex(out, PutUnit(out, at, c), 0x5F);
        }
    } else {
        if (declared && (unsigned)*declared != n) {
            // "\uc" and the count in four digits
            at = PutText(out, 0, "\\uc000");
            out[at++] = (unsigned char)('0' + n);
            *declared = (short)n;
        }
        at = PutUnit(out, at, c);
        for (unsigned i = 1; i <= n; i++) at = PutHex(out, at, bytes >> (8 * i) & 0xFF);
    }
    out[at] = 0;
    return at;
}

long CRTFUnicode::Trans2Hex(unsigned char byte, unsigned char* out, long outSize)
{
    if (outSize > 4) {
        std::snprintf((char*)out, (size_t)outSize, "\\'%02x", byte);
        return 4;
    }
    if (outSize < 2) {
        if (outSize > 0) out[0] = 0;
        return 0;
    }
    out[0] = byte;
    out[1] = 0;
    return 1;
}

long CRTFUnicode::Trans2Dec(unsigned short unit, unsigned char* out, long outSize, short count)
{
    char text[32];
    int n = 0;
    if (count != 0) n = std::snprintf(text, sizeof text, "\\uc%04d", (int)count);
    // RTF reads the number as a signed 16-bit value.
    std::snprintf(text + n, sizeof text - (size_t)n, "\\u%d", (int)(int16_t)unit);
    return Put(out, outSize, text);
}

long CRTFUnicode::TransCode(unsigned short* unit, long sourceBytes, unsigned char* out, long outSize, short* declared)
{
    if (!out || outSize <= 0) return 0;
    out[0] = 0;
    if (!unit || sourceBytes < 2) return 0;
    const unsigned short c = *unit;
    // The longest form of a unit is far below this room: it always fits whole.
    if (fCache && outSize >= 64) {
        uint32_t known = Bytes(c);
        if (known != kLong) return Emit(c, known, out, declared);
    }
    unsigned char bytes[256];
    unsigned long n = Translate(unit, 2, bytes, sizeof bytes);
    long used = 0;
    bool whole = true;
    // Only the escaped form: a raw byte of the code page could read as a brace.
    auto hex = [&](unsigned char b) {
        if (outSize - used > 4)
            used += Trans2Hex(b, out + used, outSize - used);
        else
            whole = false;
    };
    auto dec = [&](short count) {
        long k = Trans2Dec(c, out + used, outSize - used, count);
        used += k;
        return k;
    };
    // A "\u" with one fallback byte after a wider count sets the count back to one.
    auto dec1 = [&]() {
        short count = declared && *declared != 1 ? 1 : 0;
        long k = dec(count);
        if (k && count) *declared = 1;
        return k;
    };

    if (n == 1) {
        const char* named = c == 9 ? "\\tab " : NamedWord(c);
        if (named) return Put(out, outSize, named);
        if (c == '\\' || c == '{' || c == '}') {
            char esc[3] = {'\\', (char)c, 0};
            return Put(out, outSize, esc);
        }
        // A printable ASCII character that stays itself; any other single byte (a control,
        // or a byte of the code page that stands for another character) goes out as "\u"
        // and the escaped byte, so it can never read as a brace or a backslash.
        if (c >= 32 && c <= 127 && bytes[0] == c) {
            if (outSize < 2) return 0;
            out[0] = bytes[0];
            out[1] = 0;
            return 1;
        }
        if (dec1()) hex(bytes[0]);
    } else if (n == 0) {
        if (c >= 0xF000 && c <= 0xF0FF) {
            hex((unsigned char)(c & 0xFF));
        } else if (c == 0x2004 || (c >= 0x2006 && c <= 0x2009)) {
            return Put(out, outSize, "\\'20");
        } else if (dec1()) {
            hex(c == 0x2005 ? 0x20 : 0x5F);
        }
    } else {
        short count = 0;
        if (declared && (long)*declared != (long)n) count = (short)n;
        if (dec(count)) {
            for (unsigned long i = 0; i < n && whole; i++) hex(bytes[i]);
            if (whole && declared && count) *declared = count;
        }
    }
    // An escape that did not fit the output: nothing of the character is written
    // rather than raw bytes that could read as control characters.
    if (!whole) used = 0;
    if (used < outSize) out[used] = 0;
    return used;
}

CRTFUnicode* CRTFFile::Converter(unsigned long encoding)
{
    for (int16_t i = 0; i < fConverterCount; i++)
        if (fConverters[i]->Encoding() == encoding) return fConverters[i];
    CRTFUnicode* converter = new (std::nothrow) CRTFUnicode(encoding);
    if (!converter) Failure(kFailNil, __LINE__, kSource);
    if (fConverterCount == kConverters) delete fConverters[--fConverterCount];
    fConverters[fConverterCount++] = converter;
    return converter;
}

void CRTFFile::WriteString(unsigned short* text, long count, unsigned long encoding)
{
    if (!text || count <= 0) return;
    CRTFUnicode* converter = Converter(encoding);
    // A new group of the reader starts with the document's count of one.
    short declared = 1;
    // Each unit has this room, as much as its longest form needs many times over.
    enum : long { kRoom = 256 };
    long i = 0;
    while (i < count) {
        if (kPendingSize - fPendingLength < kRoom) Flush();
        // The units of one pass all fit what is left of the pending room.
        long end = i + (kPendingSize - fPendingLength) / kRoom;
        if (end > count) end = count;
        char* out = fPending + fPendingLength;
        long used = 0;
        for (; i < end; i++) {
            const unsigned short u = text[i];
            if (converter->Plain(u))
                out[used++] = (char)u;
            else
                used += converter->TransCode(&text[i], 2, (unsigned char*)out + used, kRoom, &declared);
        }
        if (used > 0) {
            fPendingLength += used;
            fLastByte = out[used - 1];
        }
    }
}

namespace {

// Decodes a document's 8-bit text: UTF-8 when the whole text is valid UTF-8, else
// one character per byte (Windows Latin 1 is what the importers copy into such fields).
size_t DecodeDocText(const char* text, size_t len, uint16_t* out, size_t room, bool utf8)
{
    size_t n = 0;
    for (size_t i = 0; i < len && n + 2 <= room;) {
        unsigned char b = (unsigned char)text[i];
        uint32_t cp = b;
        size_t k = 1;
        if (utf8 && b >= 0x80) {
            k = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            cp = b & (0x3F >> (k - 1));
            for (size_t j = 1; j < k; j++) cp = cp << 6 | ((unsigned char)text[i + j] & 0x3F);
        }
        i += k;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out[n++] = (uint16_t)(0xD800 + (cp >> 10));
            out[n++] = (uint16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out[n++] = (uint16_t)cp;
        }
    }
    return n;
}

bool IsUTF8(const char* text, size_t len)
{
    for (size_t i = 0; i < len;) {
        unsigned char b = (unsigned char)text[i];
        size_t k = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        if (k == 0 || i + k > len) return false;
        if (k == 2 && b < 0xC2) return false;
        for (size_t j = 1; j < k; j++)
            if (((unsigned char)text[i + j] & 0xC0) != 0x80) return false;
        uint32_t cp = b & (0x7F >> k);
        for (size_t j = 1; j < k; j++) cp = cp << 6 | ((unsigned char)text[i + j] & 0x3F);
        if ((k == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (k == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += k;
    }
    return true;
}

} // namespace

void CRTFFile::WriteDocText(const char* text)
{
    if (!text || !*text) return;
    const size_t len = std::strlen(text);
    const bool utf8 = IsUTF8(text, len);
    // Made only for a name beyond ASCII, and without the cache a long text would fill.
    std::unique_ptr<CRTFUnicode> fallback;
    char out[64];
    uint16_t units[258];
    for (size_t start = 0; start < len;) {
        // Pieces of at most 128 bytes, cut before a character starts.
        size_t end = start + 128 < len ? start + 128 : len;
        while (utf8 && end < len && ((unsigned char)text[end] & 0xC0) == 0x80) end--;
        size_t n = DecodeDocText(text + start, end - start, units, sizeof units / sizeof units[0], utf8);
        for (size_t i = 0; i < n; i++) {
            uint16_t c = units[i];
            int k;
            if (c == '\\' || c == '{' || c == '}') {
                k = std::snprintf(out, sizeof out, "\\%c", (char)c);
            } else if (c < 32 || c == 127 || c == ';') {
                // A semicolon ends a name in the font, author and list tables.
                k = std::snprintf(out, sizeof out, "\\'%02x", (unsigned)c);
            } else if (c < 127) {
                out[0] = (char)c;
                k = 1;
            } else {
                // The fallback always in its escaped form: a reader that takes a plain byte
                // after "\u" for the delimiter would skip the next character.
                if (!fallback) fallback = std::make_unique<CRTFUnicode>(kNameEncoding, false);
                unsigned char b = (unsigned char)fallback->Translate(c);
                if (b < 32 || b == 127 || (c >= 0xD800 && c <= 0xDFFF)) b = '?';
                k = std::snprintf(out, sizeof out, "\\u%d\\'%02x", (int)(int16_t)c, (unsigned)b);
            }
            WriteText(out, k);
        }
        start = end;
    }
}
