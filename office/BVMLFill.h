// Property writers of the VML fill, stroke, shadow, image, text-path and text-box
// elements, and the shape colour reader.
#pragma once
#include <cstdint>
#include <string>

// Colour selectors: the property a colour is written to.
enum : short {
    kColorLine = 20,
    kColorShadow = 1000,
    kColorShadowHilight = 1001,
    kColorFill = 1002,
    kColorFillBack = 1003,
    kColorLineBack = 1004,
    kColorBare = 1005, // the number alone
};

// Reads "#rgb", "#rrggbb" or a colour name (a trailing " [n]" is ignored) as 0x00BBGGRR.
bool ReadShapeColor(const char* text, uint32_t& color);
// Writes the colour as the selector's property; an unknown colour writes nothing.
void fillColor2RTF(const char* text, std::string& prop, short selector);
void fillOpacity2RTF(const char* text, std::string& prop, short selector);
void fillAngle2RTF(const char* text, std::string& prop);
void fillFocus2RTF(const char* text, std::string& prop);
void fillpresetColors2RTF(const char* text, std::string& prop);
void fillWeight2RTF(const char* text, std::string& prop);
void fillShadowOrigin2RTF(const char* text, std::string& prop);
void fillShadowPropertyVector2RTF(const char* text, std::string& prop, const char* name, short kind);
void fillShadowMatrix2RTF(const char* text, std::string& prop);

// Word tables; each answers 1 when it wrote a property.
short fillFillType2RTF(const char* text, std::string& prop);
short strokeFilltype2RTF(const char* text, std::string& prop);
short lineStyle2RTF(const char* text, std::string& prop);
short dashStyle2RTF(const char* text, std::string& prop);
short endCap2RTF(const char* text, std::string& prop);
short arrow2RTF(const char* text, std::string& prop, short end);
short arrowWidth2RTF(const char* text, std::string& prop, short end);
short arrowLength2RTF(const char* text, std::string& prop, short end);
short fillShadowType2RTF(const char* text, std::string& prop);

// WordArt style; answers 1 when it wrote a style flag.
short textpathStyle2RTF(const char* style, std::string& prop);
void textBoxStyle2RTF(const char* style, std::string& prop);
void textBoxInset2RTF(const char* text, std::string& prop);
