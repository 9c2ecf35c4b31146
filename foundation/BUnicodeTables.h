// Upper halves of the Mac Greek, Hebrew and Arabic code pages.
#pragma once
#include <cstdint>

extern const uint16_t kMacGreekTable[128];
extern const uint16_t kMacHebrewTable[128];
extern const uint16_t kMacArabicTable[128];
