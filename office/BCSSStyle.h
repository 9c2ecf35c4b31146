// VML style text and lengths: CSS units to twips, EMU and 16.16 fixed point, angles,
// value pairs, the inline test and the placement words of a shape.
#pragma once
#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "PQuickDraw.h"

enum : short {
    kCSSTwips = 1,
    kCSSEMU = 2,
    kCSSFixed = 3,
    kCSSPlain = 4,
};

// Converts the value of text (after its first ':', up to its first ';') to the kind;
// answers its decimal text in a new 20-byte XAlloc block (null when memory is short)
// and stores the value. Results beyond 32 bits are held at the 32-bit limit.
char* CSSUnits2EMUorTwips(const char* text, short kind, int32_t& value);
int32_t CSSUnits2Twips(const char* text);
int32_t CSSUnits2Percent(const char* text);
char* CSSUnits2EMU(const char* text);
char* CSSUnits2EMU(const char* text, int32_t& value);
char* CSSUnits2Fixed(const char* text);
char* CSSUnits2Fixed(const char* text, int32_t& value);

// Two values separated by a comma, converted as EMU (kind 2) or fixed point (kind 3).
// Answers 1 with both texts made (the caller frees them), else 0 with none.
short CSSVector2D2EMUorFixed(const char* text, char*& xt, char*& yt, int32_t& x, int32_t& y, short kind);

// Degrees as degrees x 65536 in decimal; an empty text for 0.
void CSSAngle2RTF(const char* text, char* out, short size);

short style2InLine(const char* style);

// Placement words of a shape or group into the shape text, its placement properties
// into the property text; answers style2InLine.
short style2RTF(const char* style, std::string& shape, std::string& prop, short& vertical, short& horizontal,
                Rect& pict, Rect& crop, short relative);

// "\fs" and the "val" of each w:sz child of a run.
void styleRun2RTF(xmlNode* run, std::string& text);
