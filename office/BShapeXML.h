// What the shape builders share besides the picture record: element tests and whole
// attribute values.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <libxml/tree.h>

// Reads an attribute by its local name, whole however long it is; false when absent.
bool ShapeAttr(xmlNode* node, const char* name, std::string& value);

// 1 for a VML element that can stand for a shape or carry a text box.
int16_t AcceptGraphic(xmlNode* element);
// The nearest ancestor that AcceptGraphic accepts, or null.
xmlNode* FindGraphicParent(xmlNode* element);
// The name that a DrawingML shape holding a text box (wps:wsp with wps:txbx) gives both its
// shape text and the story of its text; empty for any other element.
std::string DrawingTextBoxName(xmlNode* shape);
// The names of the text boxes a drawn group (wpg:wgp) holds, its inner groups' too, in
// document order; none for any other element.
void GroupTextBoxNames(xmlNode* group, std::vector<std::string>& names);
// The name that a VML shape holding a text box gives its shape text and its story: its id,
// else one made from the element, as a text box with no id still has words.
std::string VMLTextBoxName(xmlNode* owner);
// Does nothing: round rectangles keep their default arc.
void AdjustArcSize(xmlNode* element, std::string& prop);

// Adds one to a picture count, holding it at its 16-bit end.
void CountPicture(int16_t& count);

// The picture count that turns a build into picture-only mode.
enum : int16_t { kPictureOnly = 99 };
