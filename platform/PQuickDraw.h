// The few drawing records and pixel patterns the document model uses.
// Colours, rectangles and points keep the classic layout: 16-bit fields in order.
#pragma once
#include <cstdint>

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct Point {
    int16_t v;
    int16_t h;
};

// A run's text style: font, face bits, size and colour.
struct TextStyle {
    int16_t tsFont;
    uint8_t tsFace;
    uint8_t tsFill; // padding byte, zeroed with the record
    int16_t tsSize;
    RGBColor tsColor;
};

// A pixel pattern: one of the numbered system patterns, or one plain colour.
struct PixPat {
    int16_t patKind; // 0 plain colour, 1 system pattern
    int16_t patId;
    RGBColor patColor;
};
typedef PixPat* PixPatHandle;

// The system pattern numbered id, or null when none can be made.
PixPatHandle GetPixPat(int16_t id);
// A new plain pattern (black), or null.
PixPatHandle NewPixPat();
void MakeRGBPat(PixPatHandle pattern, const RGBColor* color);
void DisposePixPat(PixPatHandle pattern);
