/*
 * Checks the conversion of VML and DrawingML pictures to RTF by comparing exact output with values
 * that can be worked out from small inputs. In the usual path a Doc parses one run and owns the
 * tree, Find picks the element, the builder does its work in its constructor, and ShapeText copies
 * the result for comparison. Where image bytes matter, a Package first writes a small unpacked
 * package to disk and publishes it through gRelationshipsTable, which it must keep set while the
 * builder runs. Without a Package the relationship ids lead to no bytes, but the shape text is
 * still made. The last tests call the background, run size and parent lookup functions directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <libxml/parser.h>

#include "BAlloc.h"
#include "BCSSStyle.h"
#include "BPictureBuilder.h"
#include "BRelationship.h"
#include "BShapeXML.h"
#include "BXMLUtilities.h"

namespace fs = std::filesystem;

namespace {

// A prefix used in a run must be declared here or on the element itself, as the text box test does
// for wps; otherwise lookups by prefix miss the element.
const char kNamespaces[] =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:w10=\"urn:schemas-microsoft-com:office:word\"";

// A parsed document holding one run; the picture element is looked up by name.
struct Doc {
    xmlDoc* doc = nullptr;
    // The story element is a parameter because the builder's output depends on it: the same shape
    // under w:ftr begins with \shpfhdr1 instead of \shpfhdr0.
    explicit Doc(const std::string& run, const char* story = "w:body")
    {
        std::string xml = std::string("<w:document ") + kNamespaces + "><" + story + "><w:p><w:r>" + run +
                          "</w:r></w:p></" + story + "></w:document>";
        // No recovery option is given, so a run that is not well-formed yields no document.
        // Network access during parsing is turned off.
        doc = xmlReadMemory(xml.data(), (int)xml.size(), nullptr, nullptr, XML_PARSE_NONET);
    }
    // Nodes returned by Find belong to this tree and are gone once the Doc is.
    ~Doc() { xmlFreeDoc(doc); }
    xmlNode* Find(const char* prefix, const char* name)
    {
        // The last argument 1 makes the search go below direct children, which it must: the
        // picture lies four levels under the root, after story, paragraph and run.
        return FindChildren(xmlDocGetRootElement(doc), prefix, name, 1);
    }
};

bool StartsWith(const std::string& s, const std::string& prefix)
{
    // compare cuts the length to what s has, so a text shorter than the prefix simply comes out
    // unequal.
    return s.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& s, const std::string& suffix)
{
    // The size test has to come first: with a longer suffix the subtraction would wrap around and
    // compare would throw.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string ShapeText(CPictureBuilder& p)
{
    // No shape text gives an empty string, so a case that expects nothing can be compared with ""
    // like any other. The length comes from fRTFSize, not from a closing zero.
    return p.fRTFData ? std::string((const char*)p.fRTFData, p.fRTFSize) : std::string();
}

// rId4 is the id that Package maps to media/image1.png. The package test swaps this very text for
// other ids.
const char kGraphic[] =
    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
    "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"image1.png\"/><pic:cNvPicPr/></pic:nvPicPr>"
    "<pic:blipFill><a:blip r:embed=\"rId4\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
    "<pic:spPr/></pic:pic></a:graphicData></a:graphic>";

std::string Anchor(const std::string& attrs, const std::string& children)
{
    return "<w:drawing><wp:anchor " + attrs + ">" + children + "</wp:anchor></w:drawing>";
}

// Positions and sizes are divided by 635, from EMU to twips: left is 914400 / 635 = 1440, top
// 635000 / 635 = 1000, right 1440 + 2880 = 4320 and bottom 1000 + 1440 = 2440. The wrap distances
// stay in EMU, hence 114300. The vertical reference "paragraph" writes no word of its own, and the
// pib value stays empty because the bytes are kept apart in fPicData.
const char kGoldenAnchor[] =
    "{\\shp{\\*\\shpinst\\shpfhdr0\\shpfblwtxt0\\shpbxcolumn\\shpwr2\\shpwrk0\\shpleft1440\\shptop1000"
    "\\shpright4320\\shpbottom2440{\\sp{\\sn fAllowOverlap}{\\sv 1}}{\\sp{\\sn fBehindDocument}{\\sv 0}}"
    "{\\sp{\\sn dyWrapDistBottom}{\\sv 0}}{\\sp{\\sn dxWrapDistLeft}{\\sv 114300}}"
    "{\\sp{\\sn dxWrapDistRight}{\\sv 114300}}{\\sp{\\sn dyWrapDistTop}{\\sv 0}}"
    "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn posrelh}{\\sv 2}}{\\sp{\\sn wzName}{\\sv Picture 1}}"
    "{\\sp{\\sn fLockAspectRatio}{\\sv 1}}{\\sp{\\sn pib}{\\sv }}{\\sp{\\sn shapeType}{\\sv 75}}}}";

// The name goes into the attribute as it is, so a caller must pass text that is valid inside a
// quoted XML attribute.
std::string GoldenAnchorXml(const std::string& name = "Picture 1")
{
    return Anchor("distT=\"0\" distB=\"0\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
                  "relativeHeight=\"251658240\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"",
                  "<wp:simplePos x=\"0\" y=\"0\"/>"
                  "<wp:positionH relativeFrom=\"column\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
                  "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>635000</wp:posOffset></wp:positionV>"
                  "<wp:extent cx=\"1828800\" cy=\"914400\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
                  "<wp:docPr id=\"1\" name=\"" + name + "\"/>"
                  "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>" +
                      std::string(kGraphic));
}

const char kVmlTextBox[] =
    "<w:pict><v:shape id=\"_x0000_s1026\" type=\"#_x0000_t202\" "
    "style=\"position:absolute;margin-left:36pt;margin-top:18pt;width:144pt;height:72pt;z-index:1\" "
    "fillcolor=\"#ff0\"><v:textbox/><w10:wrap type=\"square\"/></v:shape></w:pict>";

// Points become twips by a factor of 20: left 36 * 20 = 720, right 720 + 2880 = 3600, top 360,
// bottom 360 + 1440 = 1800. The z-index of 1 is written as \shpz0. The colour #ff0 is red 255 plus
// green 255 * 256, which makes 65535. The text itself is not here: the token between UUTT8SS and
// VV9WW carries the shape's id.
const char kGoldenTextBox[] =
    "{\\shp{\\*\\shpinst\\shpfhdr0\\shpleft720\\shptop360\\shpright3600\\shpbottom1800\\shpz0\\shpfblwtxt0"
    "\\shpbxcolumn\\shpbypara\\shpwr2\\shpwrk0{\\sp{\\sn shapeType}{\\sv 202}}{\\sp{\\sn fNoshadeHR}{\\sv 0}}"
    "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fAllowOverlap}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 65535}}"
    "{\\shptxt UUTT8SS_x0000_s1026VV9WW}}}";

// An unpacked package in a temporary folder, shared through gRelationshipsTable.
class Package {
public:
    Package()
    {
        // The process id keeps test programs that run at the same time out of each other's folder.
        // fRoot must be set before Outside() is called below.
        fRoot = fs::temp_directory_path() / ("marlet-pict-" + std::to_string(::getpid()));
        // The folders have to exist before Write, since opening an output stream does not create
        // them.
        fs::create_directories(fRoot / "word" / "_rels");
        fs::create_directories(fRoot / "word" / "media");
        // Targets count from word/, so "../../" climbs past the package root into its parent,
        // where the outside picture lies. The three ids stand for a file inside, an external
        // address and a path that leaves the package.
        Write("word/_rels/document.xml.rels",
              "<?xml version=\"1.0\"?><Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
              "<Relationship Id=\"rId4\" Type=\"image\" Target=\"media/image1.png\"/>"
              "<Relationship Id=\"rId5\" Type=\"image\" Target=\"http://example.com/x.png\" TargetMode=\"External\"/>"
              "<Relationship Id=\"rId6\" Type=\"image\" Target=\"../../" + Outside().filename().string() + "\"/>"
              "</Relationships>");
        // A PNG header of 100 by 50 pixels is all the detection reads.
        std::string png("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x64\0\0\0\x32\x08\x02\0\0\0", 29);
        // The string was given its length of 29 explicitly because the literal contains zeros;
        // that is the size the tests expect in fPicSize.
        Write("word/media/image1.png", png);
        // The same picture beside the package, where no target may reach.
        std::ofstream(Outside(), std::ios::binary) << png;
        fTable = new CRelationshipsTable(nullptr);
        // The folder text needs its closing slash, and the package name is passed separately from
        // it.
        HFSUniStr255 name = Uni(fRoot.filename().string()), folder = Uni(fRoot.parent_path().string() + "/");
        fTable->UpdateUnzipper(&name, &folder, "word", 1);
        fTable->UpdateRelationship("document.xml", 1);
        // The previous table is kept and put back later, so tests without a Package find the
        // global as it was before.
        fSaved = gRelationshipsTable;
        gRelationshipsTable = fTable;
    }
    ~Package()
    {
        // The global is switched back before the table is deleted, so it never points at freed
        // memory.
        gRelationshipsTable = fSaved;
        delete fTable;
        // The overloads with an error code do not throw on a file system error, which matters
        // inside a destructor.
        std::error_code ec;
        fs::remove_all(fRoot, ec);
        fs::remove(Outside(), ec);
    }

private:
    // The file really exists and holds the same PNG header, so an empty result for rId6 cannot be
    // put down to a missing or unreadable picture.
    fs::path Outside() const { return fRoot.parent_path() / (fRoot.filename().string() + "-outside.png"); }
    static HFSUniStr255 Uni(const std::string& s)
    {
        HFSUniStr255 u;
        // Sets length to 0 as well, which the loop below relies on as its first index.
        std::memset(&u, 0, sizeof u);
        // The cast keeps bytes above 127 from being widened as negative numbers.
        for (char c : s) u.unicode[u.length++] = (unsigned char)c;
        return u;
    }
    void Write(const std::string& part, const std::string& data)
    {
        std::ofstream(fRoot / part, std::ios::binary) << data;
    }
    fs::path fRoot;
    CRelationshipsTable* fTable = nullptr;
    CRelationshipsTable* fSaved = nullptr;
};

} // namespace

// Runs without a Package on purpose, which shows that the text does not depend on finding the
// image.
TEST(DrawingML, AnchoredPictureGivesTheGoldenShapeText)
{
    Doc d(GoldenAnchorXml());
    CPictureBuilder p(d.Find("w", "drawing"));
    EXPECT_EQ(ShapeText(p), kGoldenAnchor);
    EXPECT_EQ(p.fFlag, 1);
    // The name is taken from the id attribute of wp:docPr; "Picture 1", its name attribute,
    // appears only in the shape text.
    EXPECT_STREQ(p.fName, "1");
    // For an anchored drawing the rectangle holds the size alone, 914400 / 635 = 1440, and not the
    // position. The VML text box below differs: its rectangle includes the margins.
    EXPECT_EQ(p.fRect.bottom, 1440);
    EXPECT_EQ(p.fRect.right, 2880);
    EXPECT_EQ(p.fPicSize, 0u); // no package: no bytes
}

TEST(DrawingML, AnchorVariants)
{
    struct Case { std::string xml; std::string expected; };
    // In the first case -635 / 635 gives left -1, and the extent of 6350 / 635 = 10 gives right 9
    // and bottom 10; the aligned vertical position leaves top at 0 and sets posv instead. In the
    // second there is no extent, so right equals left at 635000 / 635 = 1000 and bottom equals top
    // at 1270 / 635 = 2.
    const Case cases[] = {
        // Negative offsets, no overlap attributes, an aligned vertical position.
        {Anchor("", "<wp:positionH relativeFrom=\"page\"><wp:posOffset>-635</wp:posOffset></wp:positionH>"
                    "<wp:positionV relativeFrom=\"margin\"><wp:align>bottom</wp:align></wp:positionV>"
                    "<wp:extent cx=\"6350\" cy=\"6350\"/><wp:wrapNone/>" + std::string(kGraphic)),
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shpfblwtxt0\\shpbxpage\\shpbymargin\\shpwr3\\shpleft-1\\shptop0"
         "\\shpright9\\shpbottom10{\\sp{\\sn fAllowOverlap}{\\sv 0}}{\\sp{\\sn fBehindDocument}{\\sv 0}}"
         "{\\sp{\\sn posrelh}{\\sv 1}}{\\sp{\\sn posrelv}{\\sv 0}}{\\sp{\\sn posv}{\\sv 3}}"
         "{\\sp{\\sn pib}{\\sv }}{\\sp{\\sn shapeType}{\\sv 75}}}}"},
        // Simple positioning against the page; insideMargin writes no reference.
        {Anchor("simplePos=\"1\" behindDoc=\"1\" locked=\"1\" hidden=\"true\"",
                "<wp:simplePos x=\"635000\" y=\"1270\"/><wp:positionH relativeFrom=\"insideMargin\"/>" +
                    std::string(kGraphic)),
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shpfblwtxt1\\shplockanchor\\shpbypage\\shpbxpage\\shpleft1000\\shptop2"
         "\\shpright1000\\shpbottom2{\\sp{\\sn fAllowOverlap}{\\sv 0}}{\\sp{\\sn fBehindDocument}{\\sv 1}}"
         "{\\sp{\\sn fHidden}{\\sv 1}}{\\sp{\\sn pib}{\\sv }}{\\sp{\\sn shapeType}{\\sv 75}}}}"},
        // A chart leaves nothing at all.
        {Anchor("", "<wp:extent cx=\"6350\" cy=\"6350\"/><a:graphic><a:graphicData "
                    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"/></a:graphic>"),
         ""},
    };
    for (const Case& c : cases) {
        Doc d(c.xml);
        CPictureBuilder p(d.Find("w", "drawing"));
        EXPECT_EQ(ShapeText(p), c.expected);
        // The flag goes with the text: 1 when shape text was made, 0 when the element left
        // nothing.
        EXPECT_EQ(p.fFlag, c.expected.empty() ? 0 : 1);
    }
}

// The name tries to close its group, open a second picture property and spell a text token. Braces
// and backslashes must come out escaped.
TEST(DrawingML, HostileNameCannotBreakTheShapeText)
{
    Doc d(GoldenAnchorXml("x}}\\par{\\sp{\\sn pib}{\\sv UUTT8SSzVV9WW"));
    CPictureBuilder p(d.Find("w", "drawing"));
    std::string s = ShapeText(p);
    // The first letter of each marker is written as its hexadecimal code, \'55 for U and \'56 for
    // V. A reader of RTF still sees the same letter, but a search for the marker no longer finds
    // it.
    EXPECT_NE(s.find("{\\sp{\\sn wzName}{\\sv x\\}\\}\\\\par\\{\\\\sp\\{\\\\sn pib\\}\\{\\\\sv \\'55UTT8SSz\\'56V9WW}}"),
              std::string::npos);
    EXPECT_EQ(s.find("UUTT8SS"), std::string::npos);
    // Exactly one picture property: the real one.
    size_t first = s.find("{\\sp{\\sn pib}{\\sv ");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(s.find("{\\sp{\\sn pib}{\\sv ", first + 1), std::string::npos);

    // A name of 2047 characters has to arrive whole, followed directly by the closing braces, so
    // cutting it short would fail the test.
    std::string longName(2047, 'n');
    Doc d2(GoldenAnchorXml(longName));
    CPictureBuilder p2(d2.Find("w", "drawing"));
    EXPECT_NE(ShapeText(p2).find("{\\sv " + longName + "}}"), std::string::npos);
}

TEST(DrawingML, PicturesComeFromInsideThePackageOnly)
{
    Package package;
    Doc anchored(GoldenAnchorXml());
    CPictureBuilder a(anchored.Find("w", "drawing"));
    // The same text as without a package: finding the image adds bytes but changes no word of the
    // shape.
    EXPECT_EQ(ShapeText(a), kGoldenAnchor);
    EXPECT_EQ(a.fPicSize, 29u);
    EXPECT_EQ(a.fType, kPictPNG);
    EXPECT_EQ(a.fRect.bottom, 1440); // the extent
    // The size from the image header counts 20 per pixel, so 100 by 50 pixels give 2000 by 1000.
    // It is kept apart from fRect, which follows the document.
    EXPECT_EQ(a.fOriginalRect.bottom, 1000); // 50 pixels
    EXPECT_EQ(a.fOriginalRect.right, 2000);

    std::string inlinePicture = "<w:drawing><wp:inline><wp:extent cx=\"635000\" cy=\"317500\"/>"
                                "<wp:docPr id=\"7\" name=\"x\"/>" + std::string(kGraphic) + "</wp:inline></w:drawing>";
    Doc inl(inlinePicture);
    CPictureBuilder i(inl.Find("w", "drawing"));
    // An inline picture is handed over as bytes and a size, without shape text, and so the flag
    // stays 0. The extent gives 635000 / 635 = 1000 wide and 317500 / 635 = 500 high.
    EXPECT_EQ(i.fRTFData, nullptr);
    EXPECT_EQ(i.fFlag, 0);
    EXPECT_EQ(i.fPicSize, 29u);
    EXPECT_EQ(i.fType, kPictPNG);
    EXPECT_EQ(i.fRect.bottom, 500);
    EXPECT_EQ(i.fRect.right, 1000);
    EXPECT_STREQ(i.fName, "7");

    // rId5 is an external target, rId6 leads out of the package and rId9 has no relationship at
    // all. All three must end alike, with no size and no data.
    for (const char* id : {"rId5", "rId6", "rId9"}) {
        std::string xml = inlinePicture;
        xml.replace(xml.find("rId4"), 4, id);
        Doc other(xml);
        CPictureBuilder o(other.Find("w", "drawing"));
        EXPECT_EQ(o.fPicSize, 0u) << id;
        EXPECT_EQ(o.fPicData, nullptr) << id;
    }
}

// A text box drawn as a DrawingML shape, anchored or in line, is a text-box shape whose
// token names the story of its text; a shape without a text box leaves nothing behind.
TEST(DrawingML, TextBoxesAreShapesThatNameTheirStory)
{
    const std::string wps = "xmlns:wps=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"";
    // The frame name fills both the opening and the closing tag, so one builder of text serves
    // anchored and inline drawings.
    auto drawing = [&](const char* frame, const std::string& inside) {
        return std::string("<w:drawing><wp:") + frame + " " + wps +
               "><wp:extent cx=\"635000\" cy=\"317500\"/><wp:docPr id=\"3\" name=\"Box\"/><a:graphic><a:graphicData "
               "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>" + inside +
               "<wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:" + frame + "></w:drawing>";
    };
    const std::string box = "<wps:txbx><w:txbxContent><w:p/></w:txbxContent></wps:txbx>";
    for (const char* frame : {"anchor", "inline"}) {
        Doc d(drawing(frame, box));
        // The name is worked out, not read from an attribute, so the test asks the same function
        // and checks that the builder's token carries its answer. If the two differed, the token
        // would name a story that is not there.
        std::string name = DrawingTextBoxName(d.Find("wps", "wsp"));
        ASSERT_FALSE(name.empty()) << frame;
        CPictureBuilder p(d.Find("w", "drawing"));
        std::string s = ShapeText(p);
        EXPECT_NE(s.find("{\\sp{\\sn shapeType}{\\sv 202}}"), std::string::npos) << frame;
        EXPECT_NE(s.find("{\\shptxt UUTT8SS" + name + "VV9WW}"), std::string::npos) << frame << ": " << s;
    }
    // Without wps:txbx there is no story to name, and even the anchored form gives no shape text.
    Doc plain(drawing("anchor", "<wps:spPr/>"));
    EXPECT_TRUE(DrawingTextBoxName(plain.Find("wps", "wsp")).empty());
    CPictureBuilder p(plain.Find("w", "drawing"));
    EXPECT_EQ(p.fRTFData, nullptr);
}

TEST(VML, TextBoxShapeGivesTheGoldenShapeText)
{
    Doc d(kVmlTextBox);
    CPictureBuilder p(d.Find("w", "pict"));
    EXPECT_EQ(ShapeText(p), kGoldenTextBox);
    EXPECT_STREQ(p.fName, "_x0000_s1026");
    // Here the rectangle is a position: left is the margin of 36 * 20 = 720, and bottom is 360 +
    // 1440 = 1800.
    EXPECT_EQ(p.fRect.left, 720);
    EXPECT_EQ(p.fRect.bottom, 1800);

    // Only the story element differs from the run above, so the changed \shpfhdr word can come
    // only from looking at what surrounds the shape.
    Doc footer(kVmlTextBox, "w:ftr");
    CPictureBuilder f(footer.Find("w", "pict"));
    EXPECT_TRUE(StartsWith(ShapeText(f), "{\\shp{\\*\\shpinst\\shpfhdr1"));
}

// Two measures meet here. The group's own box is in twips, 200 * 20 = 4000 by 100 * 20 = 2000,
// while the child's numbers have no unit and count in the group's coordinates, so they pass
// unchanged into relRight 2000 and relBottom 1000. The child therefore has no \shpleft or \shptop.
// The z-index of 2 is written as \shpz1, one less, as for the text box.
TEST(VML, GroupGivesTheGoldenShapeText)
{
    // Indented as a person would write it: text between the elements changes nothing.
    Doc d("<w:pict>\n  <v:group id=\"g1\" style=\"position:absolute;margin-left:0;margin-top:0;width:200pt;"
          "height:100pt;z-index:2\" coordorigin=\"0,0\" coordsize=\"4000,2000\">\n    <v:rect "
          "style=\"position:absolute;left:0;top:0;width:2000;height:1000\"/>\n  </v:group>\n</w:pict>");
    CPictureBuilder p(d.Find("w", "pict"));
    EXPECT_EQ(ShapeText(p),
              "{\\shpgrp{\\*\\shpinst\\shpfhdr0\\shpleft0\\shptop0\\shpright4000\\shpbottom2000\\shpz1\\shpfblwtxt0"
              "\\shpbxcolumn\\shpbypara\\shpwr3\\shpwrk0{\\sp{\\sn groupLeft}{\\sv 0}}{\\sp{\\sn groupTop}{\\sv 0}}"
              "{\\sp{\\sn groupRight}{\\sv 4000}}{\\sp{\\sn groupBottom}{\\sv 2000}}{\\shp{\\*\\shpinst\\shpbxcolumn"
              "\\shpbypara{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn relLeft}{\\sv 0}}{\\sp{\\sn relTop}{\\sv 0}}"
              "{\\sp{\\sn relRight}{\\sv 2000}}{\\sp{\\sn relBottom}{\\sv 1000}}{\\sp{\\sn fNoshadeHR}{\\sv 0}}"
              "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fAllowOverlap}{\\sv 1}}}}}}");
    EXPECT_STREQ(p.fName, "g1");
}

TEST(VML, ShapeKinds)
{
    // An empty expected text means that the element leaves no shape behind.
    struct Case { const char* xml; std::string expected; };
    // The line's points become 20, 40, 60 and 80 twips, but its 1pt stroke is in EMU, 12700. A
    // vertex list starts with 8 and the number of points. Colours are stored as blue * 65536 +
    // green * 256 + red: #4f81bd gives 189 * 65536 + 129 * 256 + 79 = 12419407, and the bracketed
    // part is ignored. An empty first adjustment keeps its place as an empty value, so 10800 still
    // lands in adjust2Value. The rule's 1.5pt is 30 twips in dxHeightHR but only 1 in \pich, which
    // counts whole points.
    const Case cases[] = {
        // A line takes its fill colour as line colour and its end points as its box.
        {"<w:pict><v:line from=\"1pt,2pt\" to=\"3pt,4pt\" fillcolor=\"red\" strokeweight=\"1pt\" "
         "allowincell=\"f\" stroked=\"f\"><w10:anchorlock/></v:line></w:pict>",
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shplockanchor\\shpwr3\\shpwrk0\\shpleft20\\shptop40\\shpright60"
         "\\shpbottom80{\\sp{\\sn shapeType}{\\sv 20}}{\\sp{\\sn fNoshadeHR}{\\sv 0}}"
         "{\\sp{\\sn fLayoutInCell}{\\sv 0}}{\\sp{\\sn fAllowOverlap}{\\sv 1}}{\\sp{\\sn fLine}{\\sv 0}}"
         "{\\sp{\\sn lineColor}{\\sv 255}}{\\sp{\\sn lineWidth}{\\sv 12700}}}}"},
        // A polyline's box and vertices.
        {"<w:pict><v:polyline points=\"0,0,72pt,36pt\" filled=\"t\"/></w:pict>",
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shpwr3\\shpwrk0\\shpleft0\\shptop0\\shpright1440\\shpbottom720"
         "{\\sp{\\sn shapeType}{\\sv 0}}{\\sp{\\sn fNoshadeHR}{\\sv 0}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}"
         "{\\sp{\\sn fAllowOverlap}{\\sv 1}}{\\sp{\\sn fFilled}{\\sv 1}}"
         "{\\sp{\\sn pVerticies}{\\sv 8;2;(0,0);(1440,720)}}}}"},
        // A shape without a type writes none and fills with fillColor; adjustments and geometry.
        {"<w:pict><v:shape adj=\",10800\" coordsize=\"21600,21600\" fillcolor=\"#4f81bd [3204]\" "
         "wrapcoords=\"0 0 21600 0 21600 21600\"/></w:pict>",
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shpwr3\\shpwrk0{\\sp{\\sn adjustValue}{\\sv }}"
         "{\\sp{\\sn adjust2Value}{\\sv 10800}}"
         "{\\sp{\\sn pWrapPolygonVertices}{\\sv 8;3;(0,0);(21600,0);(21600,21600)}}"
         "{\\sp{\\sn fNoshadeHR}{\\sv 0}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fAllowOverlap}{\\sv 1}}"
         "{\\sp{\\sn fillColor}{\\sv 12419407}}{\\sp{\\sn geoRight}{\\sv 21600}}{\\sp{\\sn geoBottom}{\\sv 21600}}}}"},
        // Values that are not numbers are not copied.
        {"<w:pict><v:shape type=\"#_x0000_t1}\" adj=\"}{\\par\" coordsize=\"1,}\" wrapcoords=\"0 }\"/></w:pict>",
         "{\\shp{\\*\\shpinst\\shpfhdr0\\shpwr3\\shpwrk0{\\sp{\\sn fNoshadeHR}{\\sv 0}}"
         "{\\sp{\\sn fLayoutInCell}{\\sv 1}}{\\sp{\\sn fAllowOverlap}{\\sv 1}}}}"},
        // A horizontal rule.
        {"<w:pict><v:rect style=\"width:0;height:1.5pt\" o:hr=\"t\" o:hrstd=\"t\" o:hrpct=\"500\" "
         "o:hralign=\"center\" o:hrnoshade=\"t\" fillcolor=\"gray\"/></w:pict>",
         "{\\pict\\pich1\\picw0\\macpict{\\*\\picprop{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn pctHR}{\\sv 500}}"
         "{\\sp{\\sn alignHR}{\\sv 1}}{\\sp{\\sn fHorizRule}{\\sv 1}}{\\sp{\\sn dxHeightHR}{\\sv 30}}"
         "{\\sp{\\sn fStandardHR}{\\sv 1}}{\\sp{\\sn fNoshadeHR}{\\sv 1}}{\\sp{\\sn fLayoutInCell}{\\sv 1}}"
         "{\\sp{\\sn fAllowOverlap}{\\sv 1}}{\\sp{\\sn fillColor}{\\sv 8421504}}}}"},
        // Curves, arcs and shape types are not translated.
        {"<w:pict><v:shapetype id=\"t\"/><v:curve from=\"0,0\" to=\"1,1\"/><v:arc/></w:pict>", ""},
    };
    for (const Case& c : cases) {
        Doc d(c.xml);
        CPictureBuilder p(d.Find("w", "pict"));
        // The comparison covers the whole text, so a changed order of properties fails here as
        // well as a changed value.
        EXPECT_EQ(ShapeText(p), c.expected) << c.xml;
    }
}

TEST(VML, FillStrokeShadowImageAndWordArt)
{
    Doc d("<w:pict><v:shape id=\"s\" type=\"#_x0000_t136\" style=\"position:absolute;left:0;top:0;"
          "width:10pt;height:10pt;rotation:-90;flip:y\">"
          "<v:fill on=\"true\" type=\"pattern\" src=\"x\" opacity=\"50%\" color2=\"black\" angle=\"90\" focus=\"50%\"/>"
          "<v:stroke on=\"t\" weight=\"2.25pt\" color=\"#00f\" dashstyle=\"dashDot\" endarrow=\"block\" "
          "endarrowlength=\"long\"/>"
          "<v:shadow on=\"t\" type=\"perspective\" color=\"silver\" offset=\"0,2pt\" matrix=\"0.5,,,1,,\"/>"
          "<v:imagedata src=\"a.png\" cropleft=\"0.1\" grayscale=\"t\"/>"
          "<v:textpath style=\"font-family:&quot;Arial&quot;;font-size:20pt;font-style:italic\" "
          "string=\"Hi {there}\"/></v:shape></w:pict>");
    CPictureBuilder p(d.Find("w", "pict"));
    const std::string s = ShapeText(p);
    // Matches a whole property including its closing braces, so "1" does not pass for "136" and an
    // empty value matches only an empty one.
    auto has = [&](const char* name, const char* value) {
        return s.find(std::string("{\\sp{\\sn ") + name + "}{\\sv " + value + "}}") != std::string::npos;
    };
    EXPECT_TRUE(has("shapeType", "136"));
    // A negative angle is turned into a positive one first: -90 becomes 270, and 270 * 65536 =
    // 17694720.
    EXPECT_TRUE(has("rotation", "17694720"));
    EXPECT_TRUE(has("fFlipV", "1"));
    EXPECT_TRUE(has("fFilled", "1"));
    EXPECT_TRUE(has("fillType", "1"));
    EXPECT_TRUE(has("fillBlip", ""));
    // Percentages count 655 for each percent, so 50% gives 32750 and not the exact half of 65536.
    EXPECT_TRUE(has("fillOpacity", "32750"));
    EXPECT_TRUE(has("fillBackColor", "0"));
    EXPECT_TRUE(has("fillFocus", "50"));
    // Angles use the same scale as the rotation, 90 * 65536 = 5898240.
    EXPECT_TRUE(has("fillAngle", "5898240"));
    // Stroke widths are in EMU, 2.25 * 12700 = 28575.
    EXPECT_TRUE(has("lineWidth", "28575"));
    // Blue is the highest byte of the stored colour, so #00f becomes 255 * 65536.
    EXPECT_TRUE(has("lineColor", "16711680"));
    EXPECT_TRUE(has("lineDashing", "8"));
    EXPECT_TRUE(has("lineEndArrowhead", "1"));
    EXPECT_TRUE(has("lineEndArrowLength", "2"));
    EXPECT_TRUE(has("fShadow", "1"));
    EXPECT_TRUE(has("shadowType", "2"));
    EXPECT_TRUE(has("shadowColor", "12632256"));
    EXPECT_TRUE(has("shadowOffsetY", "25400"));
    // The offset "0,2pt" has a zero first part, which is left out instead of being written as 0.
    EXPECT_FALSE(has("shadowOffsetX", "0"));
    // Matrix entries are fixed-point numbers, 0.5 * 65536 = 32768; the empty entries between the
    // commas still hold their places.
    EXPECT_TRUE(has("shadowScaleXToX", "32768"));
    EXPECT_TRUE(has("pib", ""));
    // The fraction is cut off, not rounded: 0.1 * 65536 is 6553.6 and gives 6553. The same number
    // is kept in fCropRect for code that works with the bytes.
    EXPECT_TRUE(has("cropFromLeft", "6553"));
    EXPECT_TRUE(has("pictureGray", "1"));
    // The quotation marks around the font name in the style are not part of the value.
    EXPECT_TRUE(has("gtextFont", "Arial"));
    // The font size is fixed-point too, 20 * 65536 = 1310720.
    EXPECT_TRUE(has("gtextSize", "1310720"));
    EXPECT_TRUE(has("gtextFItalic", "1"));
    EXPECT_TRUE(has("gtextUNICODE", "Hi \\{there\\}"));
    EXPECT_TRUE(has("fGtext", "1"));
    EXPECT_EQ(p.fCropRect.left, 6553);
}

TEST(VML, InlinePicturesAndPictureOnlyMode)
{
    // An inline picture frame becomes picture-only: no shape text.
    Doc frame("<w:pict><v:shape id=\"i\" type=\"#_x0000_t75\" style=\"width:100pt;height:50pt\">"
              "<v:imagedata r:id=\"rId4\" o:title=\"\"/></v:shape></w:pict>");
    {
        // Lives only in this block, so the shapes built after it find no package again.
        Package package;
        CPictureBuilder p(frame.Find("w", "pict"));
        EXPECT_EQ(p.fRTFData, nullptr);
        EXPECT_EQ(p.fPicSize, 29u);
        EXPECT_EQ(p.fType, kPictPNG);
        EXPECT_EQ(p.fRect.bottom, 1000); // the style's size
        EXPECT_EQ(p.fRect.right, 2000);
        EXPECT_EQ(p.fOriginalRect.right, 2000);
    }
    // An inline shape of another kind becomes a picture group.
    Doc art("<w:pict><v:shape type=\"#_x0000_t136\" style=\"width:100pt;height:50pt\">"
            "<v:textpath string=\"A\" fitshape=\"t\"/></v:shape></w:pict>");
    CPictureBuilder a(art.Find("w", "pict"));
    // The size is in whole points here, as the style gives it, and not in twips. The shape's
    // properties move into the \picprop group of the picture.
    EXPECT_TRUE(StartsWith(ShapeText(a), "{\\pict\\pich50\\picw100\\macpict{\\*\\picprop\\defshp"));

    // Base64 data with a name: bytes and type; without a name the type stays 0.
    Doc bin("<w:pict><w:binData w:name=\"wordml://1.png\">iVBORw0KGgoAAAANSUhEUgAAAAIAAAAD</w:binData>"
            "<v:shape id=\"b\" style=\"position:absolute;margin-left:1pt;width:1pt;height:1pt;z-index:1\">"
            "<v:imagedata src=\"wordml://1.png\"/></v:shape></w:pict>");
    CPictureBuilder b(bin.Find("w", "pict"));
    EXPECT_EQ(b.fFlag, 1);
    // The 32 base64 characters carry 6 bits each, which makes 192 bits or 24 bytes.
    EXPECT_EQ(b.fPicSize, 24u);
    EXPECT_EQ(b.fType, kPictPNG);
    EXPECT_EQ(b.fOriginalRect.right, 40);
    EXPECT_EQ(b.fOriginalRect.bottom, 60);
    Doc unnamed("<w:pict><w:binData>iVBORw0KGgoAAAANSUhEUgAAAAIAAAAD</w:binData><v:shape "
                "style=\"position:absolute;margin-left:1pt;width:1pt;height:1pt\"/></w:pict>");
    CPictureBuilder u(unnamed.Find("w", "pict"));
    EXPECT_EQ(u.fPicSize, 24u);
    EXPECT_EQ(u.fType, 0);
}

TEST(VML, PictureOnlyFromTheNinetyNinthPicture)
{
    const std::string png = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAAD";
    std::string many = "<w:pict>";
    // Names run from p0 to p98, which makes 99 pictures in one element.
    for (int i = 0; i < 99; i++) many += "<w:binData w:name=\"p" + std::to_string(i) + "\">" + png + "</w:binData>";
    many += "<v:shape style=\"position:absolute;margin-left:1pt;width:1pt;height:1pt\"/></w:pict>";
    Doc d(many);
    CPictureBuilder p(d.Find("w", "pict"));
    // The shape is placed absolutely, which gives shape text in the smaller cases above; with this
    // many pictures the text and the flag are dropped and only the bytes of a single picture
    // remain.
    EXPECT_EQ(p.fRTFData, nullptr);
    EXPECT_EQ(p.fFlag, 0);
    EXPECT_EQ(p.fPicSize, 24u);
    EXPECT_EQ(p.fType, kPictPNG);

    // An object whose bytes tell no size takes its original size.
    Doc object("<w:object w:dxaOrig=\"1440\" w:dyaOrig=\"720\"><w:binData>AAAA</w:binData>"
               "<v:shape id=\"o\" style=\"position:absolute;margin-left:1pt;width:3pt;height:4pt\"/></w:object>");
    CPictureBuilder o(object.Find("w", "object"));
    // Four base64 characters give three bytes, too few for any size to be read from them. The
    // original size is then taken from dxaOrig and dyaOrig, which are already in twips and need no
    // factor.
    EXPECT_EQ(o.fPicSize, 3u);
    EXPECT_EQ(o.fOriginalRect.right, 1440);
    EXPECT_EQ(o.fOriginalRect.bottom, 720);
    // The left margin of 20 plus a width of 3 * 20 gives 80.
    EXPECT_EQ(o.fRect.right, 80);
}

TEST(VML, Names)
{
    Doc d("<w:pict><v:shapetype id=\"t75\"/><v:shape/><v:rect id=\"second\"/><w:binData w:name=\"b\" "
          "id=\"bin\"/></w:pict>");
    char* name = nullptr;
    // The shape type is passed over although it has an id, and the first shape because it has
    // none, so the rectangle is the first to give a name. The result 1 says that a name is there.
    EXPECT_EQ(CPictureBuilder::SetPictureName(d.Find("w", "pict"), name), 1);
    EXPECT_STREQ(name, "second");
    // A picture keeps the name it has.
    EXPECT_EQ(CPictureBuilder::CopyPictureName(d.Find("w", "binData"), name), 1);
    EXPECT_STREQ(name, "second");
    // The pointer has to be null after this, or the next call would take it for a name already
    // set. The last check of the test depends on the same.
    XFree(name);
    Doc bin("<w:pict><w:binData id=\"bin\"/><v:shape/></w:pict>");
    // With no id on any shape, the one on the binary data serves as the name.
    EXPECT_EQ(CPictureBuilder::SetPictureName(bin.Find("w", "pict"), name), 1);
    EXPECT_STREQ(name, "bin");
    XFree(name);
    Doc none("<w:drawing><wp:anchor/></w:drawing>");
    // Without an id anywhere the result is 0 and the pointer is left as it was.
    EXPECT_EQ(CPictureBuilder::SetPictureName(none.Find("w", "drawing"), name), 0);
    EXPECT_EQ(CPictureBuilder::SetPictureName(none.Find("w", "r"), name), 0);
    EXPECT_EQ(name, nullptr);
}

TEST(VML, HostileValues)
{
    // An id that spells the markers and closes groups cannot counterfeit a token.
    Doc d("<w:pict><v:shape id=\"a}VV9WW{\\b\" style=\"position:absolute;margin-left:1pt;width:1pt;height:1pt\">"
          "<v:textbox/></v:shape></w:pict>");
    CPictureBuilder p(d.Find("w", "pict"));
    // The id's own marker loses its first letter to \'56, so the only readable VV9WW is the one
    // the builder adds at the end.
    EXPECT_NE(ShapeText(p).find("{\\shptxt UUTT8SSa\\}\\'56V9WW\\{\\\\bVV9WW}"), std::string::npos);

    // A polyline of 10,000 points far beyond the 16-bit range keeps every vertex whole.
    std::string points;
    // Only commas separate the numbers here, so the reader has to pair them itself. Point i is (i
    // * 10, i), which makes the last one (99990, 9999).
    for (int i = 0; i < 10000; i++) points += (i ? "," : "") + std::to_string(i * 10) + "," + std::to_string(i);
    Doc poly("<w:pict><v:polyline points=\"" + points + "\"/></w:pict>");
    CPictureBuilder pl(poly.Find("w", "pict"));
    std::string s = ShapeText(pl);
    EXPECT_NE(s.find("{\\sv 8;10000;(0,0);(10,1);"), std::string::npos);
    EXPECT_NE(s.find(";(99990,9999)}}"), std::string::npos);
    // The box has to come from the same full-width numbers as the vertices; cut to 16 bits, 99990
    // would turn into 34454.
    EXPECT_NE(s.find("\\shpright99990\\shpbottom9999"), std::string::npos);

    // A picture under one point in size builds without a division by zero.
    Doc tiny("<w:pict><v:shape style=\"width:0.5pt;height:0;rotation:90\"/></w:pict>");
    CPictureBuilder t(tiny.Find("w", "pict"));
    EXPECT_TRUE(StartsWith(ShapeText(t), "{\\pict\\pich0\\picw0\\macpict{"));
}

TEST(Background, FillColour)
{
    // fill is the exact property expected in the output, or empty when the colour cannot be read.
    struct Case { const char* xml; const char* fill; };
    const Case cases[] = {
        {"<w:background w:color=\"FF0000\"/>", "{\\sp{\\sn fillColor}{\\sv 255}}"},
        {"<v:background bgcolor=\"#4F81BD [3204]\"/>", "{\\sp{\\sn fillColor}{\\sv 12419407}}"},
        {"<w:background w:color=\"}\\par\"/>", ""},
    };
    for (const Case& c : cases) {
        Doc d(c.xml);
        // A null prefix accepts any namespace, since the cases use both w:background and
        // v:background.
        xmlNode* bg = FindChildren(xmlDocGetRootElement(d.doc), nullptr, "background", 1);
        ASSERT_NE(bg, nullptr);
        char* text = nullptr;
        CPictureBuilder::MakeRTFBackground(bg, text);
        // Even the unreadable colour of the third case yields a background, only without a fill
        // colour.
        ASSERT_NE(text, nullptr);
        std::string t = text;
        XFree(text);
        EXPECT_TRUE(StartsWith(t, "\\viewbksp1{\\*\\background{\\shp{\\*\\shpinst\\shpleft0"));
        // The properties on both sides are part of the search text. With an empty fill they must
        // follow each other directly, which proves that nothing was written for the bad colour.
        EXPECT_NE(t.find("\\shpz0{\\sp{\\sn shapeType}{\\sv 1}}{\\sp{\\sn fFlipH}{\\sv 0}}{\\sp{\\sn fFlipV}{\\sv 0}}" +
                         std::string(c.fill) + "{\\sp{\\sn fFilled}{\\sv 1}}"),
                  std::string::npos)
            << c.xml;
        EXPECT_TRUE(EndsWith(t, "{\\sp{\\sn bWMode}{\\sv 9}}{\\sp{\\sn fBackground}{\\sv 1}}}}}"));
    }
    // A missing colour attribute is not the same as a bad one: here no text is made at all and the
    // pointer stays null.
    Doc none("<w:background/>");
    char* text = nullptr;
    CPictureBuilder::MakeRTFBackground(FindChildren(xmlDocGetRootElement(none.doc), "w", "background", 1), text);
    EXPECT_EQ(text, nullptr);
}

TEST(Graphics, RunSizes)
{
    // The element is called r2 because Doc already wraps the run in a w:r, which a search for that
    // name would meet first.
    Doc d("<w:r2><w:sz w:val=\"24\"/><w:b/><w:sz w:val=\"}\"/><w:sz w:val=\"7\"/></w:r2>");
    std::string text;
    styleRun2RTF(d.Find("w", "r2"), text);
    // Each readable size is written in the order it appears, so the later one takes effect in RTF.
    // The brace is no number and leaves nothing, and w:b is no size.
    EXPECT_EQ(text, "\\fs24\\fs7");
}

TEST(Graphics, AcceptedElementsAndParents)
{
    Doc d("<w:pict><v:group><v:shape><v:textbox><w:txbxContent/></v:textbox></v:shape></v:group></w:pict>");
    xmlNode* content = d.Find("w", "txbxContent");
    xmlNode* textbox = d.Find("v", "textbox");
    EXPECT_EQ(AcceptGraphic(textbox), 0);
    EXPECT_EQ(AcceptGraphic(d.Find("v", "shape")), 1);
    EXPECT_EQ(AcceptGraphic(d.Find("w", "pict")), 0);
    // The search climbs from the text box content past v:textbox, which is not accepted, and stops
    // at the nearest accepted element, the shape, without going on to the group.
    EXPECT_EQ(FindGraphicParent(content), d.Find("v", "shape"));
    // Above the group only w:pict and the document's own elements remain, and the search ends with
    // null.
    EXPECT_EQ(FindGraphicParent(d.Find("v", "group")), nullptr);
}
