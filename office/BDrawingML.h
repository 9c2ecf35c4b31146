// DrawingML placement words: wrapping, anchoring and alignment tables (shared with
// the VML builder), frame locks, drawing properties and extents.
#pragma once
#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "PQuickDraw.h"

// Each answers 1 when it wrote.
int16_t wraptype2RTF(const char* word, std::string& shape);
int16_t wrapside2RTF(const char* word, std::string& shape);
int16_t getWrapSide(xmlNode* element, std::string& shape);
int16_t wrapanchorx2RTF(const char* word, std::string& shape, std::string& prop);
int16_t wrapanchory2RTF(const char* word, std::string& shape, std::string& prop);
int16_t alignanchorH2RTF(const char* word, std::string& prop);
int16_t alignanchorV2RTF(const char* word, std::string& prop);

void graphicFrameLocks2RTF(xmlNode* locks, std::string& prop);
void docPr2RTF(xmlNode* docPr, std::string& prop);
// The extent in twips; sets the picture rectangle when it is not 0 by 0.
void extent2RTF(xmlNode* extent, std::string& shape, std::string& prop, Rect& pict, Rect& crop, int32_t& width,
                int32_t& height, int16_t relative);
