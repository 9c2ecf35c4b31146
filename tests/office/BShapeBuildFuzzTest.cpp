// Pictures and shapes from anywhere: mutated VML and DrawingML runs, mutated picture headers
// and style texts go through the picture builder, the detectors and the style readers; the
// result may be empty, never a crash.
#include <gtest/gtest.h>

#include <string>

#include "BAlloc.h"
#include "BCSSStyle.h"
#include "BColor.h"
#include "BFailure.h"
#include "BPictureBuilder.h"
#include "BRelationship.h"
#include "BVMLFill.h"
#include "BVMLShape.h"
#include "BXMLUtilities.h"
#include "Mutator.h"
#include "PackageFixtures.h"

using fixtures::HFS;
using fixtures::TempDir;

namespace {

// The bytes of a literal, zeros included.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

// Each prefix used by the sample runs has to be declared here, since BuildRun puts this text on
// the root element and the runs declare none themselves.
const char kNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\"";

// MutatedRunsBuildSafely picks entry 3, the inline DrawingML picture, by its index, so a new run
// belongs at the end. The ids rId1 to rId3 are the ones Package defines; an id without a
// relationship there would leave the image lookup with nothing to read.
const char* const kRuns[] = {
    // A VML group of the usual shapes.
    "<w:pict><v:group style=\"position:absolute;margin-left:10pt;margin-top:20pt;width:200pt;height:100pt;"
    "z-index:2\" coordorigin=\"0,0\" coordsize=\"2000,1000\">"
    "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" path=\"m,l,21600r21600,l21600,xe\"/>"
    "<v:shape type=\"#_x0000_t202\" style=\"position:absolute;left:0;top:0;width:1000;height:500;rotation:90;"
    "flip:x\" fillcolor=\"#ff0\" strokecolor=\"red [3]\" strokeweight=\"2.5pt\" adj=\"10800,,-3\">"
    "<v:fill type=\"gradient\" color2=\"#abcdef\" angle=\"-45\" focus=\"50%\" opacity=\".5\" "
    "colors=\"0 red;.5 #00f;1 white\"/><v:stroke dashstyle=\"dash\" endarrow=\"block\" endarrowwidth=\"wide\"/>"
    "<v:shadow on=\"t\" type=\"perspective\" offset=\"3pt,-2pt\" origin=\"-.5,.5\" matrix=\"1,,,-1,1e-3,-7\"/>"
    "<v:textbox style=\"mso-fit-shape-to-text:t\" inset=\"1pt,2pt,3pt,4pt\"><w:txbxContent><w:p><w:r><w:t>in a box"
    "</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape>"
    "<v:polyline points=\"0,0 10pt,20pt 30,40 -5,7\" style=\"position:absolute\"/>"
    "<v:line from=\"1pt,2pt\" to=\"30pt,-40pt\"/><v:oval style=\"position:absolute;width:10;height:10\"/>"
    "<v:roundrect arcsize=\"10923f\"/><v:rect><v:imagedata r:id=\"rId1\" cropleft=\"10%\" croptop=\"5f\" "
    "gain=\"2\" blacklevel=\"-.5\"/></v:rect><v:shape><v:textpath style=\"font-family:&quot;Arial&quot;;font-size:"
    "40pt;font-weight:bold;v-text-kern:t\" string=\"Word Art\"/></v:shape></v:group></w:pict>",
    // An inline VML picture from the package, and one carried as base64.
    "<w:pict><v:shape style=\"width:72pt;height:36pt\"><v:imagedata r:id=\"rId1\" o:title=\"x\"/></v:shape></w:pict>",
    "<w:pict><w:binData w:name=\"wordml://01.png\">iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk"
    "+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==</w:binData><v:shape style=\"width:10pt;height:10pt\"><v:imagedata "
    "src=\"wordml://01.png\"/></v:shape></w:pict>",
    // DrawingML: an inline picture and an anchored one with wrapping.
    "<w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"457200\"/><wp:docPr id=\"1\" name=\"Picture 1\"/>"
    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:blipFill><a:blip r:embed=\"rId1\"/><a:srcRect l=\"1000\" t=\"-5\"/>"
    "</pic:blipFill><pic:spPr><a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"1\" y=\"2\"/><a:ext cx=\"3\" cy=\"4\"/>"
    "</a:xfrm></pic:spPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>",
    "<w:drawing><wp:anchor distT=\"0\" distB=\"12700\" distL=\"114300\" distR=\"-1\" simplePos=\"0\" "
    "relativeHeight=\"251658240\" behindDoc=\"1\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
    "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\"><wp:posOffset>-12700</wp:posOffset>"
    "</wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:align>center</wp:align></wp:positionV>"
    "<wp:extent cx=\"2147483647\" cy=\"9223372036854775807\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
    "<wp:docPr id=\"2\" name=\"Picture 2\" descr=\"d\" hidden=\"1\"/><wp:cNvGraphicFramePr>"
    "<a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
    "<pic:blipFill><a:blip r:embed=\"rId2\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:anchor>"
    "</w:drawing>",
    "<w:object w:dxaOrig=\"1440\" w:dyaOrig=\"720\"><v:shape style=\"width:72pt;height:36pt\"><v:imagedata "
    "r:id=\"rId3\"/></v:shape></w:object>",
};

// The package the pictures come from: a PNG, a JPEG without JFIF marker and a placeable WMF.
class Package {
public:
    // Writes the files first, then loads the table from them, and publishes the table only when it
    // is complete.
    Package()
    {
        const std::string png = BYTES("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x10\0\0\0\x20\x08\x02\0\0\0");
        const std::string jpeg = BYTES("\xFF\xD8\xFF\xC0\0\x11\x08\0\x10\0\x20\x03\x01\x22\0\x02\x11\x01\x03\x11"
                                       "\x01\xFF\xD9");
        const std::string wmf = BYTES("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\xD0\x07\xE8\x03\xA0\x05\0\0\0\0\0\0");
        fDir.Write("pkg/word/media/a.png", png);
        fDir.Write("pkg/word/media/b.jpeg", jpeg);
        fDir.Write("pkg/word/media/c.wmf", wmf);
        fDir.Write("pkg/word/_rels/document.xml.rels",
                   "<Relationships><Relationship Id=\"rId1\" Target=\"media/a.png\"/>"
                   "<Relationship Id=\"rId2\" Target=\"media/b.jpeg\"/>"
                   "<Relationship Id=\"rId3\" Target=\"media/c.wmf\"/></Relationships>");
        // The root's name and its parent folder are passed separately. "word" and "document.xml"
        // together have to match the path word/_rels/document.xml.rels written above.
        HFSUniStr255 name = HFS("pkg"), folder = fDir.Folder();
        fTable.UpdateUnzipper(&name, &folder, "word", 1);
        fTable.UpdateRelationship("document.xml", 1);
        gRelationshipsTable = &fTable;
    }
    // The destructor body runs before the members go, so the global pointer is cleared while
    // fTable still exists.
    ~Package() { gRelationshipsTable = nullptr; }

private:
    // Members are destroyed in reverse order, so fTable goes before the folder its files lie in.
    // Keep this order of declaration.
    TempDir fDir;
    CRelationshipsTable fTable{nullptr};
};

// Visits siblings in the loop and children by recursion, outer elements before inner ones. The
// budget is passed by reference and so counts for the whole tree: nested pictures would otherwise
// have their inner parts built again for every level around them.
void BuildAll(xmlNode* node, int& budget)
{
    for (; node && budget > 0; node = node->next) {
        if (VerifyNode(node, "w", "pict") || VerifyNode(node, "w", "drawing") || VerifyNode(node, "w", "object")) {
            budget--;
            {
                // This build stands outside the try, so a CFail that leaves the constructor fails
                // the test; only BuildPictureOnly below may throw one.
                CPictureBuilder built(node);
            }
            CPictureBuilder only(nullptr);
            char* bytes = nullptr;
            uint32_t length = 0;
            char name[256] = {0};
            XPict_Info info{};
            try {
                only.BuildPictureOnly(node, bytes, length, name, info, 0);
            } catch (CFail&) {
            }
            // Placed after the handler so that it runs whether the call returned or threw; bytes
            // starts as null, so it never holds a stray address.
            XFree(bytes);
            char* picName = nullptr;
            // The name comes back through the reference and belongs to the caller, who frees it.
            CPictureBuilder::SetPictureName(node, picName);
            XFree(picName);
        }
        BuildAll(node->children, budget);
    }
}

void BuildRun(const std::string& run)
{
    std::string xml = std::string("<w:document ") + kNamespaces + "><w:body><w:p><w:r>" + run +
                      "</w:r></w:p></w:body></w:document>";
    xmlDoc* doc = nullptr;
    // A mutation often breaks the XML itself. That is an accepted outcome, not a failure, and the
    // run ends without any building.
    if (ParseXMLMemory(xml.data(), xml.size(), doc) != 0 || !doc) return;
    // Each run gets a fresh allowance of eight picture elements, counted from the outermost.
    int budget = 8;
    BuildAll(xmlDocGetRootElement(doc), budget);
    xmlFreeDoc(doc);
}

} // namespace

TEST(ShapeFuzz, MutatedRunsBuildSafely)
{
    // Has to live as long as the runs below, because the builders reach the image files through
    // the global table it sets.
    Package package;
    // The unmutated runs go first, so trouble with plain input shows before any mutation is
    // involved.
    for (const char* run : kRuns) BuildRun(run);
    {
        // The package answers: the inline picture comes with its bytes and size.
        std::string xml = std::string("<w:document ") + kNamespaces + "><w:body><w:p><w:r>" + kRuns[3] +
                          "</w:r></w:p></w:body></w:document>";
        xmlDoc* doc = nullptr;
        ASSERT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0);
        // The drawing lies several levels under the root, so the search needs the last argument 1
        // to go deeper than direct children.
        CPictureBuilder built(FindChildren(xmlDocGetRootElement(doc), "w", "drawing", 1));
        // 29 is the full length of a.png as Package writes it: an 8-byte signature, 8 bytes of
        // chunk length and name, and 13 bytes of header data.
        EXPECT_EQ(built.fPicSize, 29u);
        EXPECT_EQ(built.fType, kPictPNG);
        // The builder is destroyed at the closing brace, after the tree is freed, so its
        // destructor must not touch the node it was built from.
        xmlFreeDoc(doc);
    }
    // The seed is constant and one mutator serves the whole loop, so the input of a step may
    // depend on the steps before it. To repeat a failure, start again from 0 rather than from the
    // traced index.
    CMutator m(0x5348415045);
    for (int i = 0; i < 900; i++) {
        SCOPED_TRACE(i);
        // The remainder walks through the six runs in turn, which gives each of them 150 mutations
        // out of 900.
        BuildRun(m.Mutate(kRuns[i % (sizeof kRuns / sizeof *kRuns)]));
    }
}

// Covers depth and length, which small mutations hardly reach. The 250 groups also have a
// coordsize of 0,0, so any scaling by the group's own extent meets a zero.
TEST(ShapeFuzz, DeeplyNestedGroupsAndText)
{
    Package package;
    BuildRun("<w:pict>" + Nested("<v:group style=\"position:absolute;width:10;height:10\" coordsize=\"0,0\">",
                                 "</v:group>", 250, "<v:rect/>") + "</w:pict>");
    // Thirty picts inside an outer one make 31, each in the text box of the one before. With the
    // budget of eight, BuildRun starts a build only at the eight outermost.
    BuildRun("<w:pict><v:shape><v:textbox><w:txbxContent>" +
             Nested("<w:p><w:r><w:pict><v:shape><v:textbox><w:txbxContent>",
                    "</w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>", 30, "") +
             "</w:txbxContent></v:textbox></v:shape></w:pict>");
    std::string points;
    // Gives "0,0 1,-1 2,-2" and so on up to "19999,-19999": 40,000 numbers in one attribute, half
    // of them with a minus sign except for the zero.
    for (int i = 0; i < 20000; i++) points += std::to_string(i) + "," + std::to_string(-i) + " ";
    BuildRun("<w:pict><v:polyline points=\"" + points + "\"/></w:pict>");
}

TEST(ShapeFuzz, MutatedPictureHeadersAreDetectedSafely)
{
    // The formats keep their signature at different places: " EMF" follows 40 bytes and "DICM"
    // follows 128, so a shortened input can end before the place a detector wants to read. The
    // first entry claims a PNG width of 0xFFFFFFFF, the largest value its field can hold.
    const std::string headers[] = {
        BYTES("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\xFF\xFF\xFF\xFF\0\0\0\x20\x08\x02\0\0\0"),
        BYTES("\xFF\xD8\xFF\xE0\0\x10JFIF\0\x01\x02\x01\0\x48\0\x48\0\0\xFF\xC0\0\x11\x08\0\x10\0\x20\x03"
                    "\x01\x22\0\x02\x11\x01\x03\x11\x01\xFF\xD9"),
        BYTES("\xD7\xCD\xC6\x9A\0\0\0\0\0\0\xD0\x07\xE8\x03\xA0\x05\0\0\0\0\0\0"),
        std::string(40, '\0') + " EMF\0\0\x01\0" + std::string(16, '\0'),
        std::string(128, '\0') + "DICM" + std::string(8, '\0'),
    };
    // Built without a node, since only its detection method is wanted; the same object serves all
    // 3000 inputs.
    CPictureBuilder detector(nullptr);
    CMutator m(0x4A504547);
    for (int i = 0; i < 3000; i++) {
        SCOPED_TRACE(i);
        std::string bytes = m.Mutate(headers[i % (sizeof headers / sizeof *headers)]);
        XPict_Info info{};
        try {
            detector.GetPictureInfofromData(bytes.data(), (int32_t)bytes.size(), info);
        } catch (CFail& f) {
            // An unreadable JPEG header is the one failure that detection may report by throwing;
            // any other code fails the test.
            EXPECT_EQ(f.fError, kFailJpegHeader);
        }
    }
}

// Every reader gets every text, whether or not it suits the attribute: a colour goes to the vector
// reader and a vector to the colour reader. Nothing is compared, so the test passes when all calls
// return.
TEST(ShapeFuzz, MutatedStyleTextsAndColours)
{
    const char* const texts[] = {
        "position:absolute;margin-left:-12.5pt;margin-top:3in;width:100pt;height:2cm;z-index:-3;rotation:-90;"
        "flip:y;mso-position-horizontal-relative:page;mso-position-vertical:center;mso-wrap-distance-left:9pt",
        "10pt,-20.5mm", "#ff00ee", "#f0e", "red [3]", "0,0 10,10 20pt,0 30,40", "45fd", "-7.25mm", "#_x0000_t202",
        "50000,,7,-1", "width:50%;height:1.5in;position:static", "1,0,0,1,0,0", ".5,-.25", "font-family:\"Arial\"",
    };
    CMutator m(0x435353);
    for (int i = 0; i < 3000; i++) {
        std::string s = m.Mutate(texts[i % (sizeof texts / sizeof *texts)]);
        const char* t = s.c_str();
        std::string shape, prop;
        short vertical = 0, horizontal = 0;
        Rect pict{}, crop{};
        style2RTF(t, shape, prop, vertical, horizontal, pict, crop, (short)(i & 1));
        // Twelve bytes hold the longest signed 32-bit decimal, -2147483648, with its closing zero.
        char angle[12];
        CSSAngle2RTF(t, angle, sizeof angle);
        char *xt = nullptr, *yt = nullptr;
        int32_t x = 0, y = 0;
        // A true result hands two allocated texts to the caller; on false there is nothing to free
        // here.
        if (CSSVector2D2EMUorFixed(t, xt, yt, x, y, kCSSFixed)) {
            XFree(xt);
            XFree(yt);
        }
        type2RTF(t, prop);
        adj2RTF(t, prop);
        fillGroupCoordOrigin2RTF(t, prop, x, y);
        fillGroupCoordSize2RTF(t, prop, x, y);
        wrapcoords2RTF(t, prop);
        styleHR2RTF(t, prop);
        PolylineToRTF(t, shape, prop, 1);
        // One text serves as both end points, so both are damaged in the same way.
        LineToRTF(t, t, shape, prop, 0);
        fillColor2RTF(t, prop, kColorLine);
        fillpresetColors2RTF(t, prop);
        fillShadowMatrix2RTF(t, prop);
        fillShadowPropertyVector2RTF(t, prop, "shadowOffset", kCSSEMU);
        textpathStyle2RTF(t, prop);
        textBoxInset2RTF(t, prop);
        RGBColor c{};
        attr2Color(t, c);
        attr2PresetColor(t, c);
    }
}
