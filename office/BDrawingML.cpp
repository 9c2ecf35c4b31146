// Word 2007 drawings: inline pictures become picture bytes, anchored ones shape text.
#include "BDrawingML.h"

#include <cstring>
#include <string>
#include <vector>

#include "BShapeText.h"

namespace {

// One row of the lookup tables below: the word in the document, the RTF control word it becomes,
// and the number for a shape property. The alignment tables leave control null and must not append
// it; the wrap tables leave posrel at 0, unread.
struct Word { const char* word; const char* control; int posrel; };

} // namespace

// Like the other word lookups here, answers 1 when the word was found and its output added, and 0
// for a null or unknown word with the texts unchanged. Matching is exact and case-sensitive.
int16_t wraptype2RTF(const char* word, std::string& shape)
{
    static const Word t[] = {{"square", "\\shpwr2", 0}, {"tight", "\\shpwr4", 0}, {"through", "\\shpwr5", 0},
                             {"topAndBottom", "\\shpwr1", 0}, {"none", "\\shpwr3", 0}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            shape += w.control;
            return 1;
        }
    return 0;
}

// Names the side on which text may run past the shape. It is reached through getWrapSide, after
// the wrap type has been written.
int16_t wrapside2RTF(const char* word, std::string& shape)
{
    static const Word t[] = {{"largest", "\\shpwrk3", 0}, {"left", "\\shpwrk1", 0}, {"right", "\\shpwrk2", 0},
                             {"bothSides", "\\shpwrk0", 0}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            shape += w.control;
            return 1;
        }
    return 0;
}

// The reference is written twice, as a control word in the shape text and as posrelh in the
// properties, because the control words have fewer choices. A character reference shares
// \shpbxcolumn with column and differs by posrelh 3 against 2; the left and right margins are both
// reduced to margin.
int16_t wrapanchorx2RTF(const char* word, std::string& shape, std::string& prop)
{
    static const Word t[] = {{"margin", "\\shpbxmargin", 0},      {"page", "\\shpbxpage", 1},
                             {"column", "\\shpbxcolumn", 2},      {"character", "\\shpbxcolumn", 3},
                             {"rightMargin", "\\shpbxmargin", 0}, {"leftMargin", "\\shpbxmargin", 0}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            shape += w.control;
            AddShapeProp(prop, "posrelh", w.posrel);
            return 1;
        }
    return 0;
}

// The vertical counterpart, writing a control word and posrelv from the same row so that the two
// can't disagree. A line reference has no control word of its own here and is marked by posrelv 3.
int16_t wrapanchory2RTF(const char* word, std::string& shape, std::string& prop)
{
    static const Word t[] = {{"margin", "\\shpbymargin", 0}, {"page", "\\shpbypage", 1},
                             {"para", "\\shpbypara", 2},     {"line", "\\shpbypara", 3}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            shape += w.control;
            AddShapeProp(prop, "posrelv", w.posrel);
            return 1;
        }
    return 0;
}

// Alignment goes into the properties only, as posh, which is why no shape text is passed. The
// margin forms share the number of the plain word: right and rightMargin both give 3.
int16_t alignanchorH2RTF(const char* word, std::string& prop)
{
    static const Word t[] = {{"center", nullptr, 2}, {"right", nullptr, 3},        {"rightMargin", nullptr, 3},
                             {"left", nullptr, 1},   {"leftMargin", nullptr, 1},   {"inside", nullptr, 4},
                             {"insideMargin", nullptr, 4}, {"outside", nullptr, 5}, {"outsideMargin", nullptr, 5}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            AddShapeProp(prop, "posh", w.posrel);
            return 1;
        }
    return 0;
}

// Works like alignanchorH2RTF for posv, with top, center and bottom as 1, 2 and 3, and inside and
// outside as 4 and 5.
int16_t alignanchorV2RTF(const char* word, std::string& prop)
{
    static const Word t[] = {{"center", nullptr, 2},       {"top", nullptr, 1},          {"bottom", nullptr, 3},
                             {"bottomMargin", nullptr, 3}, {"inside", nullptr, 4},       {"insideMargin", nullptr, 4},
                             {"outside", nullptr, 5},      {"outsideMargin", nullptr, 5}};
    if (!word) return 0;
    for (const Word& w : t)
        if (std::strcmp(word, w.word) == 0) {
            AddShapeProp(prop, "posv", w.posrel);
            return 1;
        }
    return 0;
}

#include "BAlloc.h"
#include "BPictureBuilder.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"

namespace {

// Whitespace between tags is a text node in libxml, so taking the first child directly could miss
// the element. A null node answers null, which lets calls be nested without a test in between.
xmlNode* FirstElement(xmlNode* node)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

// Uses the same collector as DR_TreatGraphicNode, so a group accepted here also yields names
// there.
bool HoldsTextBoxes(xmlNode* group)
{
    std::vector<std::string> names;
    GroupTextBoxNames(group, names);
    return !names.empty();
}

// Anything but an answer of exactly 1 counts as false; found is required by the call but not
// examined.
bool BoolAttr(xmlNode* node, const char* name)
{
    int16_t found = 0;
    return GetPropAsBool(node, name, found) == 1;
}

// EMU to twips, rounding toward zero.
int32_t Twips(int64_t emu)
{
    // An inch is 914400 EMU or 1440 twips, hence 635 EMU to the twip: 457200 gives 720, and -1000
    // gives -1.
    return (int32_t)(emu / 635);
}

// Adds to the offset instead of replacing it, so several offset nodes under one position
// accumulate. The sum is formed in 64 bits and limited after each step.
void AddOffset(int64_t& offset, xmlNode* node)
{
    offset += Twips(GetContentAsLong(node));
    offset = ClampLong(offset);
}

} // namespace

// A wrap element without wrapText adds no side and answers 0.
int16_t getWrapSide(xmlNode* element, std::string& shape)
{
    std::string side;
    if (!ShapeAttr(element, "wrapText", side)) return 0;
    return wrapside2RTF(side.c_str(), shape);
}

// Writes a property just for the locks that are set; a lock that is absent or off produces no
// text.
void graphicFrameLocks2RTF(xmlNode* locks, std::string& prop)
{
    static const struct { const char* attr; const char* name; } t[] = {
        {"noChangeAspect", "fLockAspectRatio"},
        {"noGrp", "fLockAgainstGrouping"},
        {"noResize", "fLockAdjustHandles"},
        {"noSelect", "fLockAgainstSelect"},
    };
    for (auto& l : t)
        if (BoolAttr(locks, l.attr)) AddShapeProp(prop, l.name, "1");
}

// The name is free text from the document and goes through AddShapePropText, while the fixed flag
// uses AddShapeProp.
void docPr2RTF(xmlNode* docPr, std::string& prop)
{
    if (BoolAttr(docPr, "hidden")) AddShapeProp(prop, "fHidden", "1");
    std::string name;
    if (ShapeAttr(docPr, "name", name)) AddShapePropText(prop, "wzName", name.c_str());
}

// Delivers the size twice: width and height in full 32-bit twips for the shape's enclosure, and
// pict limited to the short fields of a Rect. An extent of 914400 by 457200 gives 1440 by 720, so
// right is 1440 and bottom 720. The unnamed parameters are not used.
void extent2RTF(xmlNode* extent, std::string&, std::string&, Rect& pict, Rect&, int32_t& width, int32_t& height,
                int16_t)
{
    int16_t found = 0;
    width = Twips(GetPropAsLong(extent, "cx", found));
    height = Twips(GetPropAsLong(extent, "cy", found));
    // If both sizes are 0, as when the attributes yield nothing, the caller's rectangle stays; one
    // nonzero size is enough to replace it.
    if (width != 0 || height != 0) {
        pict.top = 0;
        pict.left = 0;
        pict.bottom = ClampShort(height);
        pict.right = ClampShort(width);
    }
}

void CPictureBuilder::TreatcNvGraphicFramePr(xmlNode* node, std::string& prop)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (VerifyNode(c, "a", "graphicFrameLocks")) graphicFrameLocks2RTF(c, prop);
}

// Chooses between two routes by the first element of the drawing. An anchor becomes a full shape
// group, while an inline picture adds its properties straight to the caller's texts without a
// group around them. A first element of another kind adds nothing.
void CPictureBuilder::DR_BuildElement(xmlNode* drawing, std::string& shape, std::string& prop, std::string& textBox,
                               Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined)
{
    xmlNode* first = FirstElement(drawing);
    if (VerifyNode(first, "wp", "anchor")) {
        DR_BuildAnchorElement(first, shape, prop, textBox, pict, crop, depth, count, inlined);
        return;
    }
    if (!VerifyNode(first, "wp", "inline")) return;
    // RTF has no inline text box: one is a shape where it stands, so that its text is kept.
    for (xmlNode* c = first->children; c; c = c->next) {
        // This search runs before anything is written, so the switch to the anchored route starts
        // with untouched texts and no property is added twice.
        if (!VerifyNode(c, "a", "graphic")) continue;
        xmlNode* data = FirstElement(c);
        std::string uri;
        if (VerifyNode(data, "a", "graphicData") && ShapeAttr(data, "uri", uri) &&
            ((uri.find("wordprocessingShape") != std::string::npos && !DrawingTextBoxName(FirstElement(data)).empty()) ||
             (uri.find("wordprocessingGroup") != std::string::npos && HoldsTextBoxes(FirstElement(data))))) {
            // The inline element is handed over in the anchor's place. Its extent, name and
            // graphic are read the same way, and without position children its offsets stay 0.
            DR_BuildAnchorElement(first, shape, prop, textBox, pict, crop, depth, count, inlined);
            return;
        }
    }
    // Needed only to satisfy extent2RTF; the inline route writes no enclosure and passes its size
    // on through pict.
    int32_t width = 0, height = 0;
    for (xmlNode* c = first->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(c, "wp", "cNvGraphicFramePr")) TreatcNvGraphicFramePr(c, prop);
        else if (VerifyNode(c, "wp", "docPr")) docPr2RTF(c, prop);
        else if (VerifyNode(c, "wp", "extent")) extent2RTF(c, shape, prop, pict, crop, width, height, depth);
        else if (VerifyNode(c, "a", "graphic"))
            DR_TreatGraphicNode(c, shape, prop, textBox, pict, crop, depth, count, inlined);
    }
    // A positive count, whether raised here or already positive on entry, is replaced by the
    // marker kPictureOnly. The anchored routes return earlier and keep the number.
    if (count > 0) count = kPictureOnly;
}

// Writes the group first and decides afterwards whether it stands, because only the graphic child
// tells if there is something to show. The marks taken at the start cover the three texts, so
// material the caller had before them survives either outcome.
void CPictureBuilder::DR_BuildAnchorElement(xmlNode* anchor, std::string& shape, std::string& prop, std::string& textBox,
                                     Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined)
{
    const size_t shapeMark = shape.size(), propMark = prop.size(), boxMark = textBox.size();
    // Opens two braces that the closing pair at the end of the success branch must match; text
    // added between them has to be balanced itself.
    shape += "{\\shp{\\*\\shpinst";
    // The header is written for an outermost shape only, at depth 0.
    if (depth == 0) AddHeaderInShape(anchor, shape);

    // Overlap and the position behind the text are stated for both values, on or off, whereas
    // hidden, layoutInCell and locked are written only when set.
    AddShapeProp(prop, "fAllowOverlap", BoolAttr(anchor, "allowOverlap") ? "1" : "0");
    if (BoolAttr(anchor, "behindDoc")) {
        shape += "\\shpfblwtxt1";
        AddShapeProp(prop, "fBehindDocument", "1");
    } else {
        shape += "\\shpfblwtxt0";
        AddShapeProp(prop, "fBehindDocument", "0");
    }
    static const struct { const char* attr; const char* name; } dists[] = {
        {"distB", "dyWrapDistBottom"}, {"distL", "dxWrapDistLeft"}, {"distR", "dxWrapDistRight"},
        {"distT", "dyWrapDistTop"}};
    // The distances are passed on as read, in EMU, unlike positions and sizes, which are turned
    // into twips. A missing attribute writes no property.
    for (auto& d : dists) {
        int16_t found = 0;
        int32_t v = (int32_t)GetPropAsLong(anchor, d.attr, found);
        if (found) AddShapeProp(prop, d.name, v);
    }
    if (BoolAttr(anchor, "hidden")) AddShapeProp(prop, "fHidden", "1");
    if (BoolAttr(anchor, "layoutInCell")) AddShapeProp(prop, "fLayoutInCell", "1");
    if (BoolAttr(anchor, "locked")) shape += "\\shplockanchor";
    // The attribute switches to coordinates measured from the page in both directions; it also
    // decides further down whether the child of the same name is read.
    bool simple = BoolAttr(anchor, "simplePos");
    if (simple) shape += "\\shpbypage\\shpbxpage";

    // Kept in 64 bits so that adding the width or height below can't overflow before ClampLong
    // limits the sum.
    int64_t left = 0, top = 0;
    int32_t width = 0, height = 0;
    int16_t result = 0;
    std::string word;
    for (xmlNode* c = anchor->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(c, "wp", "cNvGraphicFramePr")) {
            TreatcNvGraphicFramePr(c, prop);
        } else if (VerifyNode(c, "wp", "docPr")) {
            docPr2RTF(c, prop);
        } else if (VerifyNode(c, "wp", "extent")) {
            extent2RTF(c, shape, prop, pict, crop, width, height, depth);
        } else if (VerifyNode(c, "a", "graphic")) {
            result = DR_TreatGraphicNode(c, shape, prop, textBox, pict, crop, depth, count, inlined);
        } else if (VerifyNode(c, "wp", "positionH") || VerifyNode(c, "wp", "positionV")) {
            // Both axes share this branch; the flag selects the lookup functions and the running
            // offset, so a change here affects them together.
            bool horizontal = VerifyNode(c, "wp", "positionH");
            if (ShapeAttr(c, "relativeFrom", word)) {
                if (horizontal) wrapanchorx2RTF(word.c_str(), shape, prop);
                else wrapanchory2RTF(word.c_str(), shape, prop);
            }
            for (xmlNode* p = c->children; p; p = p->next) {
                if (VerifyNode(p, "wp", "align")) {
                    char* text = GetContentAsChar(p);
                    if (horizontal) alignanchorH2RTF(text, prop);
                    else alignanchorV2RTF(text, prop);
                    // The text from GetContentAsChar belongs to this loop and is released once the
                    // lookup has finished with it. The lookups accept null, so no test is needed
                    // before them.
                    XFree(text);
                } else if (VerifyNode(p, "wp", "offset") || VerifyNode(p, "wp", "posOffset")) {
                    AddOffset(horizontal ? left : top, p);
                }
            }
        } else if (VerifyNode(c, "wp", "simplePos")) {
            // The child may be present without the attribute, and then its coordinates are
            // ignored.
            if (simple) {
                int16_t found = 0;
                int32_t x = (int32_t)GetPropAsLong(c, "x", found);
                if (found) left = Twips(x);
                int32_t y = (int32_t)GetPropAsLong(c, "y", found);
                if (found) top = Twips(y);
            }
        } else {
            // Translates the element's name into the word wraptype2RTF knows: wrapTopAndBottom
            // becomes topAndBottom and then \shpwr1. Children that match no row are passed over.
            static const struct { const char* element; const char* word; } wraps[] = {
                {"wrapNone", "none"}, {"wrapSquare", "square"}, {"wrapThrough", "through"},
                {"wrapTight", "tight"}, {"wrapTopAndBottom", "topAndBottom"}};
            for (auto& w : wraps)
                if (VerifyNode(c, "wp", w.element)) {
                    wraptype2RTF(w.word, shape);
                    getWrapSide(c, shape);
                    break;
                }
        }
    }
    // Has to follow the loop, since position and size come from separate children. With left 1440
    // and width 2880 the right edge is 4320.
    fillShapeEnclosure(shape, prop, depth, (int32_t)left, (int32_t)top, ClampLong(left + width),
                       ClampLong(top + height));
    // The shape is kept if the graphic gave a text box or a picture. Its properties are moved from
    // prop into the group, ahead of the text, and prop is cut back so that the caller doesn't
    // write them again outside.
    if (result == 1) {
        shape.append(prop, propMark, std::string::npos);
        prop.resize(propMark);
        if (textBox.size() > boxMark) {
            shape += "{\\shptxt";
            shape.append(textBox, boxMark, std::string::npos);
            shape += "}";
            // The text now stands inside the group, so it is removed from textBox for the same
            // reason.
            textBox.resize(boxMark);
        }
        shape += "}}";
    } else {
        // A drawing that is no picture leaves nothing behind.
        shape.resize(shapeMark);
        prop.resize(propMark);
        textBox.resize(boxMark);
    }
}

// Identifies the content by a part of the graphicData uri. Answers 1 for a text box or a counted
// picture and 0 otherwise, and that answer makes DR_BuildAnchorElement keep or discard the group.
int16_t CPictureBuilder::DR_TreatGraphicNode(xmlNode* graphic, std::string& shape, std::string& prop, std::string& textBox,
                                      Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined)
{
    xmlNode* data = FirstElement(graphic);
    std::string uri;
    if (!VerifyNode(data, "a", "graphicData") || !ShapeAttr(data, "uri", uri)) return 0;
    const bool group = uri.find("wordprocessingGroup") != std::string::npos;
    if (group || uri.find("wordprocessingShape") != std::string::npos) {
        // A text box: the token the writer replaces by the story of its text. A group's text
        // boxes share one box over the group's place, in their order, so no word is lost.
        std::vector<std::string> names;
        if (group) GroupTextBoxNames(FirstElement(data), names);
        else if (std::string name = DrawingTextBoxName(FirstElement(data)); !name.empty()) names.push_back(name);
        // A shape or group without text boxes stops here, before any property is added.
        if (names.empty()) return 0;
        AddShapeProp(prop, "shapeType", "202");
        // Each name gets a space and its own pair of markers, so two boxes give two separate
        // tokens in the order collected.
        for (const std::string& name : names) {
            textBox += ' ';
            textBox += kTextBoxOpen;
            AppendRTFText(textBox, name.c_str());
            textBox += kTextBoxClose;
        }
        return 1;
    }
    if (uri.find("picture") != std::string::npos) {
        // DR_TreatPicture returns nothing, so a change in count is the sign that it found a
        // picture.
        int16_t before = count;
        DR_TreatPicture(data, shape, prop, pict, crop, depth, count);
        if (count != before) {
            if (!inlined) AddShapeProp(prop, "shapeType", "75");
            return 1;
        }
    } else if (uri.find("diagram") != std::string::npos) {
        DR_TreatDiagram(data, shape, prop, pict, depth, count);
    } else if (uri.find("chartdr") != std::string::npos) {
        // This test must precede the one for chart, because a uri containing chartdr also contains
        // chart and would be taken by the wrong branch.
        DR_TreatChartPart(data, shape, prop, pict, depth, count);
    } else if (uri.find("chart") != std::string::npos) {
        DR_TreatChart(data, shape, prop, pict, depth, count);
    }
    return 0;
}

// Looks for a blip with an embed attribute inside the blipFill of the picture and adds
// kPibProperty and one count for it. A blip without embed is skipped, leaving count as it was, so
// the caller sees no picture.
void CPictureBuilder::DR_TreatPicture(xmlNode* graphicData, std::string&, std::string& prop, Rect&, Rect&, int16_t&,
                               int16_t& count)
{
    xmlNode* pic = FirstElement(graphicData);
    if (!VerifyNode(pic, "pic", "pic")) return;
    std::string embed;
    for (xmlNode* fill = pic->children; fill; fill = fill->next) {
        if (!VerifyNode(fill, "pic", "blipFill")) continue;
        for (xmlNode* blip = fill->children; blip; blip = blip->next)
            if (VerifyNode(blip, "a", "blip") && ShapeAttr(blip, "embed", embed)) {
                prop += kPibProperty;
                CountPicture(count);
            }
    }
}

// Charts, chart parts and diagrams add no text and no count. DR_TreatGraphicNode therefore answers
// 0 for them, and an anchored one is cut away again.
void CPictureBuilder::DR_TreatChart(xmlNode*, std::string&, std::string&, Rect&, int16_t&, int16_t&) {}
void CPictureBuilder::DR_TreatChartPart(xmlNode*, std::string&, std::string&, Rect&, int16_t&, int16_t&) {}
void CPictureBuilder::DR_TreatDiagram(xmlNode*, std::string&, std::string&, Rect&, int16_t&, int16_t&) {}
