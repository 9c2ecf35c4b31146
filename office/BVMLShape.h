// Property writers of VML shape and group attributes.
#pragma once
#include <cstdint>
#include <string>

// The shape type after "_t" ("#_x0000_t202" gives 202); -1 and nothing written
// without one.
int32_t type2RTF(const char* text, std::string& prop);
void adj2RTF(const char* text, std::string& prop);
// A group's origin "x,y": writes groupLeft and groupTop and gives the origin;
// answers 1 when it wrote.
int16_t fillGroupCoordOrigin2RTF(const char* text, std::string& prop, int32_t& x, int32_t& y);
// A group's size "w,h" from the origin: groupRight and groupBottom.
int16_t fillGroupCoordSize2RTF(const char* text, std::string& prop, int32_t x, int32_t y);
void fillCoordSize2RTF(const char* text, std::string& prop);
void wrapcoords2RTF(const char* text, std::string& prop);

// Horizontal rules.
bool IsTrueWord(const char* text);
void hrpct2RTF(const char* text, std::string& prop);
void hralign2RTF(const char* text, std::string& prop);
int16_t hr2RTF(const char* text, std::string& prop);
void hrstd2RTF(const char* text, std::string& prop);
void hrnoshade2RTF(const char* text, std::string& prop);
void styleHR2RTF(const char* style, std::string& prop);

// The box and vertices of a polyline's "points" ("{\sp{\sn pVerticies}...").
void PolylineToRTF(const char* points, std::string& shape, std::string& prop, int16_t depth);
// A line's box from its "from" and "to" (either may be null).
void LineToRTF(const char* from, const char* to, std::string& shape, std::string& prop, int16_t depth);
