// What the shape builders share besides the picture record: element tests and whole
// attribute values.
#pragma once
#include <cstdint>
#include <string>

#include <libxml/tree.h>

// Reads an attribute by its local name, whole however long it is; false when absent.
bool ShapeAttr(xmlNode* node, const char* name, std::string& value);

// 1 for a VML element that can stand for a shape or carry a text box.
int16_t AcceptGraphic(xmlNode* element);
// The nearest ancestor that AcceptGraphic accepts, or null.
xmlNode* FindGraphicParent(xmlNode* element);
// Does nothing: round rectangles keep their default arc.
void AdjustArcSize(xmlNode* element, std::string& prop);

// Adds one to a picture count, holding it at its 16-bit end.
void CountPicture(int16_t& count);

// The picture count that turns a build into picture-only mode.
enum : int16_t { kPictureOnly = 99 };
