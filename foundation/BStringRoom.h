// Room of an output buffer, shared by the lookup and formatting functions.
#pragma once
#include <cstddef>
#include <cstdint>

// room when given; else the memory block's size in elements when out is a block; else no
// bound (SIZE_MAX).
size_t BRoomOf(const void* out, size_t room, size_t elementSize);
