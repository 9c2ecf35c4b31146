// 16-bit text units and the name record that file names and folder paths travel in.
#pragma once
#include <cstdint>

// One UTF-16 unit, native byte order in memory.
typedef uint16_t UniChar;
typedef uint32_t UniCharCount;

// A length and up to 255 units; a file name or a folder path ending in "/".
struct HFSUniStr255 {
    uint16_t length;
    UniChar unicode[255];
};
