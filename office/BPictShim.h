// Stand-in for the picture record's header until the model library provides it.
#pragma once
#include <cstdint>

#if __has_include("BPicture.h")
#include "BPicture.h"
#else
struct Rect {
    int16_t top, left, bottom, right;
};
#endif
