// Writing RTF shape text: numbers, property groups, boxes and document text made safe.
#pragma once
#include <cstdint>
#include <string>

// Writes value in decimal into buffer (at most size - 1 characters; a longer number
// loses its leading digits) and answers buffer.
char* MyNum2String(int32_t value, char* buffer, short size);

// Appends s to an XAlloc block, growing it by at least 1024 bytes when needed.
// A failed growth raises failure 12 (the block is then gone and text is null).
void strcatwithcare(char*& text, const char* s);

// A shape's box: control words into the shape text, or relative properties when the
// shape lies inside a group.
void fillShapeEnclosure(std::string& shape, std::string& prop, short relative, int32_t left, int32_t top,
                        int32_t right, int32_t bottom);

// "{\sp{\sn name}{\sv value}}" with a value of our own making (a number or a fixed word).
void AddShapeProp(std::string& prop, const char* name, const char* value);
void AddShapeProp(std::string& prop, const char* name, int32_t value);
// The same with a value copied from a document: written as RTF text.
void AddShapePropText(std::string& prop, const char* name, const char* value);

// Appends UTF-8 text from a document as RTF text: "\", "{" and "}" are escaped, other
// control and non-ASCII characters become "\'hh" or "\uN?", and the letters that would
// spell a text-box marker are written so that the marker cannot be counterfeited.
void AppendRTFText(std::string& out, const char* s);
void AppendRTFText(std::string& out, const char* s, size_t length);

// A number written as in a document: optional sign, digits, optional fraction; the
// empty text counts too. Values copied "as written" into shape text must pass this.
bool IsNumberText(const char* s, size_t length);
bool IsNumberText(const char* s);

// Taking a 32- or 64-bit value as a 16-bit field: out-of-range values are held at the
// nearest end instead of wrapping.
int16_t ClampShort(int64_t value);
int32_t ClampLong(int64_t value);

// The markers that the RTF writer looks for in shape text.
extern const char kTextBoxOpen[];  // "UUTT8SS"
extern const char kTextBoxClose[]; // "VV9WW"
extern const char kPibProperty[];  // "{\sp{\sn pib}{\sv }}"
