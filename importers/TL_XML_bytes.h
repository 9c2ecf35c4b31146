// What a reading of XML from its bytes checks as the parser does: blanks, the bytes of texts
// and values, references, the bytes of names. Shared by the quick readings of sheet and
// styles parts.
#pragma once

#include <cstdint>
#include <cstring>

#include "BString.h"

namespace xmlbytes {

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of a text or a value the parser reads as they stand: no control but tab and line
// ends, well-formed UTF-8 from 0x80.
inline bool PlainBytes(const char* p, const char* end)
{
    while (p < end) {
        unsigned char b = (unsigned char)*p;
        if (b >= 0x20 && b < 0x80) {
            p++;
            continue;
        }
        if (b < 0x80) {
            if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') return false;
            p++;
            continue;
        }
        int n = b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 && b < 0xE0 ? 1 : -1;
        if (n < 0 || end - p <= n) return false;
        uint32_t cp = b & (0x3F >> n);
        for (int k = 1; k <= n; k++) {
            unsigned char t = (unsigned char)p[k];
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF) || cp >= 0xFFFE)) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += n + 1;
    }
    return true;
}

// The reference at amp: the character it stands for and where it ends, or null when it
// is not one of the predefined ones or a character the parser accepts.
inline const char* ReadReference(const char* amp, const char* end, uint32_t& cp)
{
    const char* semi = (const char*)std::memchr(amp, ';', (size_t)(end - amp));
    if (!semi || semi - amp > 12) return nullptr;
    const char* r = amp + 1;
    size_t n = (size_t)(semi - r);
    auto is = [&](const char* name) { return n == std::strlen(name) && std::memcmp(r, name, n) == 0; };
    if (n > 0 && r[0] != '#') {
        if (is("amp")) cp = '&';
        else if (is("lt")) cp = '<';
        else if (is("gt")) cp = '>';
        else if (is("quot")) cp = '"';
        else if (is("apos")) cp = '\'';
        else return nullptr;
        return semi + 1;
    }
    if (n < 2) return nullptr;
    bool hex = r[1] == 'x';
    if (hex && n < 3) return nullptr;
    cp = 0;
    for (size_t k = hex ? 2 : 1; k < n; k++) {
        int d = HexDigit(r[k]);
        if (d < 0 || (!hex && d > 9)) return nullptr;
        cp = cp * (hex ? 16 : 10) + (uint32_t)d;
        if (cp > 0x10FFFF) return nullptr;
    }
    if (cp < 0x20 ? (cp != 9 && cp != 10 && cp != 13) : ((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF))
        return nullptr;
    return semi + 1;
}

// Bytes a text must be looked at for: references, controls, UTF-8 and the '>' of "]]>".
struct XTextBytes {
    bool special[256];
    XTextBytes()
    {
        for (int b = 0; b < 256; b++) special[b] = b == '&' || b == '>' || b < 0x20 || b >= 0x80;
    }
};
inline const XTextBytes kTextBytes;

// Bytes an attribute value must be looked at for: references, '<', controls and UTF-8.
struct XValueBytes {
    bool special[256];
    XValueBytes()
    {
        for (int b = 0; b < 256; b++) special[b] = b == '&' || b == '<' || b < 0x20 || b >= 0x80;
    }
};
inline const XValueBytes kValueBytes;

// Bytes of a name: the plain ones, those that end it, those that never belong to one, and
// the others (a colon, UTF-8).
enum : uint8_t { kNamePlain, kNameEnd, kNameNever, kNameOdd };
struct XNameClass {
    uint8_t of[256];
    XNameClass()
    {
        for (int b = 0; b < 256; b++) {
            bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' ||
                         b == '.' || b == '-';
            of[b] = plain ? kNamePlain : kNameOdd;
        }
        for (int b : {' ', '\t', '\n', '\r', '/', '>'}) of[b] = kNameEnd;
        for (int b : {'"', '\'', '=', '<', '&'}) of[b] = kNameNever;
    }
};
inline const XNameClass kNameClass;

} // namespace xmlbytes
