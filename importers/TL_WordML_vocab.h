// The words of WordprocessingML attribute values turned into the model's codes, and the
// few property elements (frame, height, width, border, shading) turned into their records.
// Both dialects meet the same entries: every comparison ignores ASCII case and a "-".
#pragma once
#include <cstdint>

#include <libxml/tree.h>

#include "BCommon.h"
#include "BXMLUtilities.h"

// One word of a value table and its code.
struct TWordCode {
    const char* word;
    short code;
};

// The code of the first entry whose word matches the value (case and "-" ignored).
template <size_t N>
bool FindWord(const TWordCode (&table)[N], const char* value, short& code)
{
    if (!value) return false;
    for (const TWordCode& w : table)
        if (Compare(value, w.word) == 0) {
            code = w.code;
            return true;
        }
    return false;
}

short txtInput2Type(const char* value);
short char2jcValue(const char* value);
short char2separatorValue(const char* value);
short char2verticalAlignmentValue(const char* value);
short char2verticalJustificationValue(const char* value);
short char2textDirectionValue(const char* value);
short char2textFlowValue(const char* value);
short char2horizontalReference(const char* value);
short char2verticalReference(const char* value);
short char2horizontalWithinFrame(const char* value);
short char2verticalWithinFrame(const char* value);
short char2wrapFrame(const char* value);
short char2dropCap(const char* value);
short char2restartNumberValue(const char* value);
short char2MarkValue(const char* value);
// Number format of a list level.
short char2numberFormatNumber(const char* value);
// Number format of page numbers and notes.
short char2numberFormatValue(const char* value);
// Art of a page border, 1..164; 0 for a name that is no art.
short char2Art(const char* value);
// Table-condition bits of a twelve-flag string of a row or cell.
short cnf2Attr(const char* value);
// The decimal number after the first occurrence of pattern in text; 0 without one.
long char2argument(const char* text, const char* pattern);

XFrame* node2Frame(xmlNode* node, XFrame* frame);
XHeight* node2Height(xmlNode* node, XHeight* height);
XWidth* node2Width(xmlNode* node, XWidth* width);
// art may be null when the caller does not ask for the art code.
XBorder* node2Border(xmlNode* node, XBorder* border, short* art);
XShade* node2Shade(xmlNode* node, XShade* shade, RGBColor& foreground, RGBColor& background);

// A number from the document held to a 16-bit field.
inline int16_t ClampShort(long v) { return v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : (int16_t)v; }
