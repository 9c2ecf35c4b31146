// Colour values of the packages: hexadecimal texts, "auto", preset names, the spreadsheet
// palette and tints, all turned into the model's RGBColor.
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "PQuickDraw.h"

// An 8-bit colour triple; each channel holds 0 to 255.
struct RGBQuad {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

struct XPresetColor {
    char const* name;        // the preset colour's name in the documents
    char const* description; // nothing reads it
    RGBQuad color;
};

// 140 rows in name order, ended by a row whose name is null.
extern XPresetColor const presetColors[];
enum { kIndexedColorCount = 66 };
extern RGBQuad const indexedColors[kIndexedColorCount];

RGBColor quad2Color(RGBQuad const& q);
RGBColor* attr2Color(char const* text, RGBColor& out);
RGBColor* attr2PresetColor(char const* name, RGBColor& out);
void node2Color(xmlNode* element, RGBColor& out);

// Hue, lightness and saturation on a 0 to 255 scale.
void RGBtoHLS(RGBColor c, double& h, double& l, double& s);
void HLStoRGB(double h, double l, double s, RGBColor& out);
double HueToRGB(double m1, double m2, double hue);
double dMax(double a, double b);
double dMin(double a, double b);
