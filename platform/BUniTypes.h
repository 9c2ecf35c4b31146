// 16-bit text units and the name record that file names and folder paths travel in.
#pragma once
#include <cstdint>
#include <string>

// One UTF-16 unit, native byte order in memory.
typedef uint16_t UniChar;
typedef uint32_t UniCharCount;

// A length and up to 255 units; a file name or a folder path ending in "/".
struct HFSUniStr255 {
    uint16_t length;
    UniChar unicode[255];
};

// One code point (to U+10FFFF) at the end of a UTF-8 text.
inline void AppendUTF8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += (char)cp;
    } else if (cp < 0x800) {
        out += (char)(0xC0 | cp >> 6);
        out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += (char)(0xE0 | cp >> 12);
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    } else {
        out += (char)(0xF0 | cp >> 18);
        out += (char)(0x80 | ((cp >> 12) & 0x3F));
        out += (char)(0x80 | ((cp >> 6) & 0x3F));
        out += (char)(0x80 | (cp & 0x3F));
    }
}
