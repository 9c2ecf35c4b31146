/*
 * Loads small hand-written themes and checks what comes out: fonts by negative slot code, colours
 * by index, and the HSL conversion beneath them. Theme wraps a fragment into a full document, and
 * Loaded parses it, runs Load with three languages and keeps the tree alive until the test ends.
 * Fonts fall back from an empty slot to the font listed for the language's script, while colours
 * that are absent read as black.
 */
#include <gtest/gtest.h>

#include <string>

#include "BLanguage.h"
#include "BTheme.h"
#include "BXMLUtilities.h"

namespace {

// Packs four characters with the first in the highest byte, so "Jpan" becomes 0x4A70616E. The
// array of 5 counts the terminator, so a literal of any other length does not compile; a short
// code must be padded with explicit zeros. The unsigned casts stop bytes above 127 from being
// sign-extended into their neighbours.
constexpr uint32_t Script(char const (&s)[5])
{
    return ((uint32_t)(unsigned char)s[0] << 24) | ((uint32_t)(unsigned char)s[1] << 16) |
           ((uint32_t)(unsigned char)s[2] << 8) | (uint32_t)(unsigned char)s[3];
}

std::string Theme(std::string const& elements)
{
    return "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"T\">"
           "<a:themeElements>" + elements + "</a:themeElements><a:objectDefaults/></a:theme>";
}

// The destructor body runs before the members are destroyed, so the tree is freed while the theme
// still exists.
struct Loaded {
    xmlDoc* doc = nullptr;
    CTheme theme;
    short code = -1;
    Loaded(std::string const& xml, char const* latin = "en-US", char const* ea = "en-US", char const* cs = "en-US")
    {
        // A fatal assertion cannot be used in a constructor because it returns a value-less
        // statement from the function, so a parse failure is only recorded here.
        EXPECT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0);
        // Load gets writable copies that last only until this constructor returns, so the theme
        // cannot rely on these buffers afterwards.
        std::string l(latin), e(ea), c(cs);
        code = theme.Load(xmlDocGetRootElement(doc), l.data(), e.data(), c.data());
    }
    ~Loaded() { xmlFreeDoc(doc); }
};

void ExpectRGB(RGBColor c, int r, int g, int b, char const* what)
{
    // Multiplying by 257 repeats the byte in both halves of a 16-bit channel: 255 becomes 65535
    // and 0x1F becomes 0x1F1F.
    EXPECT_EQ(c.red, r * 257) << what;
    EXPECT_EQ(c.green, g * 257) << what;
    EXPECT_EQ(c.blue, b * 257) << what;
}

} // namespace

TEST(Theme, FontSlotsAndScriptFonts)
{
    // The major font leaves its ea and cs slots empty to force the script fallback, while the
    // minor font fills all of its slots and needs none.
    Loaded t(Theme("<a:fontScheme name=\"F\">"
                   "<a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
                   "<a:font script=\"Jpan\" typeface=\"MS Mincho\"/><a:font script=\"Latn\" typeface=\"LatinScript\"/>"
                   "<a:font script=\"Ar\" typeface=\"Short\"/><a:font typeface=\"NoScript\"/></a:majorFont>"
                   "<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"Minor EA\"/><a:cs typeface=\"Minor CS\"/>"
                   "</a:minorFont><a:extLst/></a:fontScheme>"));
    EXPECT_EQ(t.code, 0);
    EXPECT_STREQ(t.theme.GetThemeFont(-99), "Cambria");
    EXPECT_STREQ(t.theme.GetThemeFont(-98), "Cambria");
    EXPECT_STREQ(t.theme.GetThemeFont(-95), "Calibri");
    EXPECT_STREQ(t.theme.GetThemeFont(-94), "Calibri");
    EXPECT_STREQ(t.theme.GetThemeFont(-93), "Minor CS");
    EXPECT_STREQ(t.theme.GetThemeFont(-92), "Minor EA");
    // An empty slot takes the script font of its language's script (Latn for English).
    EXPECT_STREQ(t.theme.GetThemeFont(-96), "LatinScript");
    EXPECT_STREQ(t.theme.GetThemeFont(-97), "LatinScript");
    EXPECT_STREQ(t.theme.fMajor->GetThemeFont(Script("Jpan")), "MS Mincho");
    // A short script code is packed with zero bytes, not with what follows it in memory.
    EXPECT_STREQ(t.theme.fMajor->GetThemeFont(Script("Ar\0\0")), "Short");
    // Jpan, Latn and the short Ar are kept; the entry without a script attribute is not counted.
    EXPECT_EQ(t.theme.fMajor->GetSize(), 3);
    // -100 and -91 lie just outside the slot range of -99 to -92.
    for (short code : {-91, 0, -100, 1})
        EXPECT_EQ(t.theme.GetThemeFont(code), nullptr) << code;
}

TEST(Theme, NoFontSchemeLeavesEverySlotEmpty)
{
    Loaded t(Theme(""));
    EXPECT_EQ(t.code, 0);
    for (short code = -99; code <= -92; code++) EXPECT_EQ(t.theme.GetThemeFont(code), nullptr);
    // A theme loaded from no tree and no languages still reports success, and a colour lookup on
    // it gives black.
    CTheme empty;
    EXPECT_EQ(empty.Load(nullptr, nullptr, nullptr, nullptr), 0);
    ExpectRGB(empty.GetThemeColor(0), 0, 0, 0, "empty");
}

TEST(Theme, ColorSchemeIsReadCrosswise)
{
    // The file lists dk1 before lt1 and dk2 before lt2, but lookup swaps each pair: index 0 is lt1
    // and 1 is dk1. From index 4 on, the order is that of the file.
    Loaded t(Theme("<a:clrScheme name=\"C\">"
                   "<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                   "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1>"
                   "<a:dk2><a:srgbClr val=\"1F497D\"/></a:dk2>"
                   "<a:lt2><a:srgbClr val=\"EEECE1\"/></a:lt2>"
                   "<a:accent1><a:schemeClr val=\"dk2\"/></a:accent1>"
                   "<a:accent2><a:hslClr hue=\"0\" sat=\"100000\" lum=\"50000\"/></a:accent2>"
                   "<a:accent3><a:prstClr val=\"dkSeaGreen\"/></a:accent3>"
                   "<a:accent4><a:scrgbClr r=\"100000\" g=\"50000\" b=\"0\"/></a:accent4>"
                   "<a:accent5/>"
                   "<a:accent6><a:prstClr val=\"noSuchColour\"/></a:accent6>"
                   "<a:hlink><a:srgbClr val=\"0000FF\"><a:lumMod val=\"50000\"/></a:srgbClr></a:hlink>"
                   "</a:clrScheme>"));
    EXPECT_EQ(t.code, 0);
    ExpectRGB(t.theme.GetThemeColor(0), 255, 255, 255, "lt1");
    ExpectRGB(t.theme.GetThemeColor(1), 0, 0, 0, "dk1");
    ExpectRGB(t.theme.GetThemeColor(2), 0xEE, 0xEC, 0xE1, "lt2");
    ExpectRGB(t.theme.GetThemeColor(3), 0x1F, 0x49, 0x7D, "dk2");
    // A reference to another scheme colour is not resolved, but it still takes up an entry, so the
    // accents after it keep their positions.
    ExpectRGB(t.theme.GetThemeColor(4), 0, 0, 0, "scheme reference only");
    ExpectRGB(t.theme.GetThemeColor(5), 255, 0, 0, "hsl");
    ExpectRGB(t.theme.GetThemeColor(6), 143, 188, 139, "preset");
    // Half of 65535 is 32767.5 and is cut to 32767. That is not a multiple of 257, so ExpectRGB
    // cannot state it.
    RGBColor sc = t.theme.GetThemeColor(7);
    EXPECT_EQ(sc.red, 65535);
    EXPECT_EQ(sc.green, 32767);
    EXPECT_EQ(sc.blue, 0);
    // accent5 holds no colour and is not added; the unknown preset is added as black.
    ExpectRGB(t.theme.GetThemeColor(8), 0, 0, 0, "unknown preset");
    // Index 9 rather than 10, because the empty accent5 moved everything after it down by one.
    ExpectRGB(t.theme.GetThemeColor(9), 0, 0, 255, "transforms are not applied");
    ExpectRGB(t.theme.GetThemeColor(12), 0, 0, 0, "beyond the list");
    ExpectRGB(t.theme.GetThemeColor(-1), 0, 0, 0, "negative");
    // Eleven elements are given and accent5 is left out, which makes ten.
    EXPECT_EQ(t.theme.fColors->GetSize(), 10);
}

TEST(Theme, HSLConversion)
{
    // The hue is a fraction of the full circle, so 1/3 is green and 2/3 is blue. Channels are cut,
    // not rounded: 0.5 of 255 gives 127.
    struct Case { double h, s, l; int r, g, b; };
    Case cases[] = {
        {0, 1, 0.5, 255, 0, 0}, {1.0 / 3, 1, 0.5, 0, 255, 0}, {2.0 / 3, 1, 0.5, 0, 0, 255},
        {0, 0, 0.5, 127, 127, 127}, {0, 1, 0, 0, 0, 0}, {0.5, 1, 1, 255, 255, 255},
        // Hues outside 0 to 1 give the grey of the luminance; forged values stay in range.
        {1.5, 1, 0.5, 127, 127, 127}, {-0.5, 1, 0.5, 127, 127, 127}, {0.1, 50, 30, 255, 255, 255},
    };
    for (Case const& c : cases) {
        RGBQuad q = HSL2RGB(c.h, c.s, c.l);
        EXPECT_EQ(q.red, c.r) << c.h << " " << c.s << " " << c.l;
        EXPECT_EQ(q.green, c.g) << c.h << " " << c.s << " " << c.l;
        EXPECT_EQ(q.blue, c.b) << c.h << " " << c.s << " " << c.l;
    }
}

TEST(Theme, LoadingTwiceAppendsAndReplaces)
{
    std::string xml = Theme("<a:clrScheme><a:dk1><a:srgbClr val=\"112233\"/></a:dk1></a:clrScheme>"
                            "<a:fontScheme><a:majorFont><a:latin typeface=\"One\"/></a:majorFont></a:fontScheme>");
    Loaded t(xml);
    xmlDoc* doc = nullptr;
    ASSERT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0);
    char lang[] = "en";
    EXPECT_EQ(t.theme.Load(xmlDocGetRootElement(doc), lang, lang, lang), 0);
    // Freed before the checks below, so the colours and font read there cannot depend on the
    // second tree.
    xmlFreeDoc(doc);
    // Each load adds its one colour, so the list holds two entries instead of starting afresh.
    EXPECT_EQ(t.theme.fColors->GetSize(), 2);
    EXPECT_STREQ(t.theme.GetThemeFont(-99), "One");
}

TEST(Theme, EmptySlotsTakeTheScriptFontOfTheirLanguage)
{
    // The result of new is not stored; the assertion that follows relies on the constructor
    // setting the global itself.
    if (!gLanguage) new CLanguage; // the bundle's language tables; kept for the run
    ASSERT_NE(gLanguage, nullptr);
    // The languages go in as latin, ea and cs. Japanese selects the Jpan font for the empty ea
    // slot and Arabic the Arab font for the empty cs slot, while the latin slot has its own
    // typeface and ignores the script list.
    Loaded t(Theme("<a:fontScheme><a:majorFont><a:latin typeface=\"Cambria\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/>"
                   "<a:font script=\"Jpan\" typeface=\"MS Mincho\"/><a:font script=\"Arab\" typeface=\"Times New Roman\"/>"
                   "</a:majorFont></a:fontScheme>"),
             "en-US", "ja-JP", "ar-SA");
    EXPECT_STREQ(t.theme.GetThemeFont(-96), "MS Mincho");
    EXPECT_STREQ(t.theme.GetThemeFont(-99), "Cambria");
    EXPECT_STREQ(t.theme.GetThemeFont(-97), "Times New Roman");
}
