// Building a picture record from a picture or drawing element: the entry point, the
// dispatch between VML and DrawingML, the inline test and the page background.
#include <cstring>
#include <exception>

#include "BAlloc.h"
#include "BCSSStyle.h"
#include "BFailure.h"
#include "BPictureBuilder.h"
#include "BShapeText.h"
#include "BShapeXML.h"
#include "BString.h"
#include "BVMLFill.h"
#include "BXMLUtilities.h"

// The value is cleared before the tests, so a false answer leaves an empty string behind; an
// attribute that is present but empty answers true.
bool ShapeAttr(xmlNode* node, const char* name, std::string& value)
{
    value.clear();
    if (!node || node->type != XML_ELEMENT_NODE) return false;
    xmlChar* v = xmlGetProp(node, (const xmlChar*)name);
    if (!v) return false;
    value = (const char*)v;
    xmlFree(v);
    return true;
}

int16_t AcceptGraphic(xmlNode* element)
{
    static const char* names[] = {"arc",  "background", "curve",     "group", "image",         "line",
                                  "object", "oval",     "pict",      "polyline", "rect",       "roundrect",
                                  "shape", "shapedefaults", "shapetype"};
    if (!element || element->type != XML_ELEMENT_NODE) return 0;
    // Asked of every element of a story: the namespace decides for nearly all of them.
    if (NamespaceOf(element->ns) != kNsV) return 0;
    // Reached only with the v namespace, so a w:pict or w:object container is refused although its
    // local name is in the table.
    for (const char* n : names)
        if (VerifyNode(element, "v", n)) return 1;
    return 0;
}

xmlNode* FindGraphicParent(xmlNode* element)
{
    for (xmlNode* p = element ? element->parent : nullptr; p; p = p->parent)
        if (AcceptGraphic(p)) return p;
    return nullptr;
}

std::string DrawingTextBoxName(xmlNode* shape)
{
    if (!VerifyNode(shape, "wps", "wsp")) return std::string();
    xmlNode* box = nullptr;
    for (xmlNode* c = shape->children; c && !box; c = c->next)
        if (VerifyNode(c, "wps", "txbx")) box = c;
    bool content = false;
    for (xmlNode* c = box ? box->children : nullptr; c && !content; c = c->next) content = VerifyNode(c, "w", "txbxContent");
    if (!content) return std::string();
    // The shape carries no name of its own that is sure to be unique: the node's tag is.
    return "wps" + std::to_string((uint32_t)GetNodeUniqueTag(shape));
}

void GroupTextBoxNames(xmlNode* group, std::vector<std::string>& names)
{
    if (!VerifyNode(group, "wpg", "wgp")) return;
    // Inner groups are walked without recursion: a crafted nesting cannot exhaust the stack.
    std::vector<xmlNode*> pending{group->children};
    // Each stack entry is the head of a run of siblings still to be walked; it may be null, in
    // which case the inner loop does nothing.
    while (!pending.empty()) {
        xmlNode* c = pending.back();
        pending.pop_back();
        for (; c; c = c->next) {
            if (VerifyNode(c, "wpg", "grpSp")) {
                // The remaining siblings go below the children because the last entry pushed is
                // taken first, which keeps document order. For box A, a group of B and C, then D:
                // A is named, the group pushes D and then B, and the names come out A, B, C, D.
                pending.push_back(c->next);
                pending.push_back(c->children);
                break;
            }
            std::string name = DrawingTextBoxName(c);
            if (!name.empty()) names.push_back(name);
        }
    }
}

std::string VMLTextBoxName(xmlNode* owner)
{
    std::string id;
    if (!owner) return id;
    if (ShapeAttr(owner, "id", id)) return id;
    return "vml" + std::to_string((uint32_t)GetNodeUniqueTag(owner));
}

void AdjustArcSize(xmlNode*, std::string&) {}

void CountPicture(int16_t& count)
{
    if (count < INT16_MAX) count++;
}

namespace {

bool IsVMLPicture(xmlNode* element)
{
    return VerifyNode(element, "w", "pict") || VerifyNode(element, "w", "object");
}

bool IsEmpty(const Rect& r)
{
    return r.top == 0 && r.left == 0 && r.bottom == 0 && r.right == 0;
}

Rect NaturalRect(const XPict_Info& info)
{
    // Sizes are held at 32767, so a picture 40000 wide gives 32767 and not the negative number a
    // plain cast would.
    Rect r = {0, 0, ClampShort(info.height), ClampShort(info.width)};
    return r;
}

// The first child element of a node, passing over text and comments.
xmlNode* FirstElement(xmlNode* node)
{
    for (xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
    return nullptr;
}

} // namespace

void CPictureBuilder::AddHeaderInShape(xmlNode* element, std::string& shape)
{
    if (FindParent(element, "w", "hdr", 0) || FindParent(element, "w", "ftr", 0)) shape += "\\shpfhdr1";
    else shape += "\\shpfhdr0";
}

int16_t CPictureBuilder::GetInLineStatus(xmlNode* shape)
{
    std::string style;
    if (!ShapeAttr(shape, "style", style)) return 0;
    return style2InLine(style.c_str());
}

int16_t CPictureBuilder::GetPictureInLineStatus(xmlNode* element)
{
    if (IsVMLPicture(element)) return VM_GetPictureInLineStatus(element);
    if (VerifyNode(element, "w", "drawing")) return DR_GetPictureInLineStatus(element);
    return 0;
}

int16_t CPictureBuilder::DR_GetPictureInLineStatus(xmlNode* drawing)
{
    // A drawing holds wp:inline or wp:anchor; the first child element decides, and a name other
    // than wp:inline answers 0.
    return VerifyNode(FirstElement(drawing), "wp", "inline") ? 1 : 0;
}

int16_t CPictureBuilder::VM_GetPictureInLineStatus(xmlNode* element)
{
    static const char* shapes[] = {"shape", "line", "polyline", "curve", "rect", "roundrect", "oval", "arc", "image"};
    xmlNode* first = FirstElement(element);
    if (VerifyNode(first, "v", "group")) return 0;
    for (xmlNode* c = first; c; c = c->next) {
        // A v:shapetype is a definition that may come before the shape using it, so it is passed
        // over. The first shape from the table decides, and elements of other names are skipped.
        if (c->type != XML_ELEMENT_NODE || VerifyNode(c, "v", "shapetype")) continue;
        for (const char* s : shapes)
            if (VerifyNode(c, "v", s)) return GetInLineStatus(c);
    }
    return 0;
}

void CPictureBuilder::BuildElement(xmlNode* element, std::string& shape, std::string& prop, std::string& textBox,
                            Rect& pict, Rect& crop, int16_t& depth, int16_t& count, int16_t inlined)
{
    // For an element of another kind nothing is touched: shape stays empty and count stays 0, and
    // BuildPicture then stores neither text nor bytes.
    if (IsVMLPicture(element)) VM_BuildElement(element, shape, prop, textBox, pict, crop, depth, count, inlined);
    else if (VerifyNode(element, "w", "drawing"))
        DR_BuildElement(element, shape, prop, textBox, pict, crop, depth, count, inlined);
}

int16_t CPictureBuilder::BuildPicture(xmlNode* element)
{
    // Declared outside the try block so that the release at the end also reaches the bytes when a
    // failure interrupts the build.
    char* bytes = nullptr;
    uint32_t length = 0;
    int16_t depth = 0, count = 0;
    Rect pict = {0, 0, 0, 0}, crop = {0, 0, 0, 0};
    try {
        std::string shape, prop, textBox;
        int16_t inlined = GetPictureInLineStatus(element);
        SetPictureName(element, fName);
        BuildElement(element, shape, prop, textBox, pict, crop, depth, count, inlined);

        XPict_Info info;
        char name[256] = {0};
        // The count carries both a number of pictures and a mode: 1 goes to the other branch with
        // its shape text, while 99 comes here, where shape text built so far is dropped.
        if (count >= kPictureOnly) {
            // An inline picture: bytes and a rectangle, no shape text.
            SetPictInfoDefault(info);
            BuildPictureOnly(element, bytes, length, name, info, 0);
            if (bytes && length) {
                fType = info.type;
                if (IsEmpty(pict)) {
                    fRect = NaturalRect(info);
                    fOriginalRect = fRect;
                } else {
                    fRect = pict;
                    fOriginalRect = info.height && info.width ? NaturalRect(info) : fRect;
                }
                fCropRect = crop;
                fPicData = bytes;
                fPicSize = length;
                // The record owns the block now; clearing the local pointer keeps the XFree below
                // from releasing it.
                bytes = nullptr;
            }
        } else {
            if (!shape.empty()) {
                // The record needs a block of its own, since the string dies with the try block.
                // The closing zero is allocated and copied but not counted: 8 characters take 9
                // bytes and give fRTFSize 8.
                char* text = (char*)XAlloc(shape.size() + 1);
                FailedNIL(text, __LINE__, __FILE__);
                std::memcpy(text, shape.c_str(), shape.size() + 1);
                fRTFData = text;
                fRTFSize = (uint32_t)shape.size();
                fFlag = 1;
                fRect = pict;
                fOriginalRect = fRect;
                fCropRect = crop;
            }
            // Shape text and picture bytes can both be kept: a count of 1 adds the bytes beside
            // the text, and does so too when the text is empty.
            if (count != 0) {
                SetPictInfoDefault(info);
                BuildPictureOnly(element, bytes, length, name, info, 0);
                if (bytes && length) {
                    fType = info.type;
                    if (IsEmpty(pict)) {
                        fRect = NaturalRect(info);
                        fOriginalRect = fRect;
                    } else {
                        fRect = pict;
                        fOriginalRect = info.height || info.width ? NaturalRect(info) : fRect;
                    }
                    fCropRect = crop;
                    fPicData = bytes;
                    fPicSize = length;
                    bytes = nullptr;
                }
            }
        }
    } catch (CFail& failure) {
        // The failure stops here and is not passed on. Fields filled before it, such as the shape
        // text when reading the bytes fails, stay in the record.
        failure.Hook();
    } catch (std::exception&) {
        // Out of memory in the work texts: the same silent end as failure 12.
        CFail failure(kFailNil, __LINE__, __FILE__);
        failure.Hook();
    }
    XFree(bytes);
    return 0;
}

void CPictureBuilder::MakeRTFBackground(xmlNode* background, char*& text)
{
    std::string color;
    // The branch is empty because the test itself has filled color. A bgcolor value is used as it
    // stands, while a color value gets a "#" in front: FFFFFF becomes #ffffff after the loop
    // below.
    if (ShapeAttr(background, "bgcolor", color)) {
    } else if (ShapeAttr(background, "color", color)) {
        color.insert(0, "#");
    } else {
        return;
    }
    for (char& c : color)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    // Three groups, background, shp and shpinst, are left open here; the last three braces of the
    // closing text below end them. The fill properties must be added between the two pieces to
    // land inside shpinst.
    std::string group = "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright0\\shpbottom0"
                        "\\shpfhdr0\\shpbxmargin\\shpbymargin\\shpwr0\\shpwrk0\\shpfblwtxt1\\shpz0"
                        "{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}";
    fillColor2RTF(color.c_str(), group, kColorFill);
    group += "{\\sp{\\sn fFilled}{\\sv 1}}{\\sp{\\sn lineWidth}{\\sv 0}}{\\sp{\\sn fLine}{\\sv 0}}"
             "{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}}}}";
    strcatwithcare(text, group.c_str());
}

CPictureBuilder::CPictureBuilder(xmlNode* element) : CPicture()
{
    BuildPicture(element);
}
