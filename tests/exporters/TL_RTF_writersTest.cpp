/*
 * Checks the exact RTF words that the character and paragraph writers produce for chosen
 * properties. A table case starts from a default record, lets a small function change values, then
 * marks properties by bit number, and the writer's whole output is compared with a literal. The
 * bits select which properties are considered and the values decide what comes out, so a case may
 * mark a bit and still expect an empty string.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "RTFFixtures.h"
#include "TL_RTF_chars.h"
#include "TL_RTF_rules.h"

namespace {

std::string Chars(RTFWriter& w, XForm& form, short write = 1)
{
    return w.Written([&](CRTFFile& f) {
        CRTFFile* file = &f;
        CFormWriter(file, form, write);
    });
}

std::string Rules(RTFWriter& w, XRule& rule, short write = 1)
{
    return w.Written([&](CRTFFile& f) {
        CRTFFile* file = &f;
        CRuleWriter(file, rule, write);
    });
}

// Replaces the whole set of marked properties, so bits left by the default record cannot add words
// to the expected text. It serves forms, rules and the rows nested in a rule, which each carry
// their own changeBits.
template <class R>
void Bits(R& record, std::initializer_list<long> bits)
{
    record.changeBits = 0;
    for (long b : bits) BbitSet(&record.changeBits, b);
}

} // namespace

// The marked bits form a set, so their order in a case means nothing: border is listed before
// shading, yet the shading word comes out first. Sizes are tenths of a point and RTF wants half
// points, so 215 becomes 43. Two related bits, such as the two fonts, give one word and not two.
TEST(RTFFormWriter, SetPropertiesInOrder)
{
    struct Case {
        const char* what;
        std::initializer_list<long> bits;
        void (*set)(XForm&);
        std::string rtf;
    } cases[] = {
        {"fonts once", {kFormTxtHint, kFormTxtFontCs}, [](XForm&) {}, "\\f0"},
        {"languages once", {kFormTxtLangVal, kFormTxtLangEa}, [](XForm&) {}, "\\ltrch\\lang1033\\cchs0"},
        {"size", {kFormTxtSize}, [](XForm& f) { f.txtSize = 215; }, "\\fs43"},
        {"rate", {kFormTxtRate}, [](XForm&) {}, "\\charscalex100"},
        {"lowered", {kFormTxtBase}, [](XForm& f) { f.txtBase = -6; }, "\\dn6"},
        {"level base", {kFormTxtBase}, [](XForm&) {}, ""},
        {"automatic colour", {kFormTxtFore}, [](XForm& f) { f.txtFore = kAutoColor; }, ""},
        {"faces", {kFormTxtFace}, [](XForm& f) { f.txtFace = 0x63; }, "\\b\\i\\expnd1\\expnd-1"},
        {"shading before border", {kFormBorder, kFormShading},
         [](XForm& f) { f.borderType = 1, f.border.borderType = 1, f.shadingType = 1, f.shading.patternType = 4; },
         "\\chbgdkfdiag\\chbrdr\\brdrs"},
        {"no shading type", {kFormShading}, [](XForm& f) { f.shading.patternType = 4; }, ""},
        {"no proofing asked", {kFormNoProof}, [](XForm&) {}, ""},
        {"no proofing set", {kFormNoProof}, [](XForm& f) { f.noProof = 1; }, "\\noproof"},
        {"underline", {kFormUnderlineEffect}, [](XForm& f) { f.underlineEffect = 9; }, "\\ulthdashdd"},
        {"blinking", {kFormBlinkingEffect}, [](XForm&) {}, "\\animtext0"},
        {"complex size apart", {kFormTxtSize, kFormTxtSizeCs}, [](XForm& f) { f.txtSizeCs = 300; }, "\\fs20\\afs60"},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XForm form;
        DefForm(form);
        c.set(form);
        Bits(form, c.bits);
        EXPECT_EQ(Chars(w, form), c.rtf) << c.what;
    }
    // The same marked size that gives a word in the table gives nothing when the write argument is
    // 0.
    RTFWriter w;
    XForm form;
    DefForm(form);
    Bits(form, {kFormTxtSize});
    EXPECT_EQ(Chars(w, form, 0), "");
}

// Several values are converted on the way. An exact leading of 300 is written negative, and an
// outline level of 1 becomes 0. The value 258 is 1 in the high byte and 2 in the low one, each
// written one lower as subdocument 0 and level 1. In the border case all four sides are marked and
// the bottom has a type, but the mask 0x09 lets only top and left through.
TEST(RTFRuleWriter, SetPropertiesInOrder)
{
    struct Case {
        const char* what;
        std::initializer_list<long> bits;
        void (*set)(XRule&);
        std::string rtf;
    } cases[] = {
        {"auto leading", {kRuleLeading}, [](XRule& r) { r.leading = 240, r.leadingUnit = -1; }, "\\sl240\\slmult1"},
        {"exact leading", {kRuleLeading}, [](XRule& r) { r.leading = 300, r.leadingUnit = 1; }, "\\sl-300\\slmult0"},
        {"hanging after first", {kRuleIndentFirst, kRuleIndentHanging}, [](XRule& r) { r.indentFirst = 5, r.indentHanging = 360; },
         "\\fi5\\fi-360"},
        {"keep nothing", {kRuleKeepandPageBreak}, [](XRule& r) { r.keepandPageBreak = 0; }, "\\nowidctlpar"},
        {"keep default", {kRuleKeepandPageBreak}, [](XRule& r) { r.keepandPageBreak = 8; }, "\\widctlpar"},
        {"two sides of four", {kRuleBorderTop, kRuleBorderLeft, kRuleBorderBottom, kRuleBorderRight},
         [](XRule& r) { r.borderType = 0x09, r.borderTop.borderType = 1, r.borderLeft.borderType = 1, r.borderBottom.borderType = 1; },
         "\\brdrt\\brdrs\\brdrl\\brdrs"},
        {"no list", {kRuleLevel}, [](XRule& r) { r.level.ls = 0; }, ""},
        {"bar tab", {kRuleTabs}, [](XRule& r) { r.tabs.tabs = 1, r.tabs.tab[0] = {5, '.', 300, 0}; }, "\\tldot\\tb300"},
        {"outline", {kRuleOutlineLevel}, [](XRule& r) { r.outlineLevelOrSubdocument = 1; }, "\\outlinelevel0"},
        {"subdocument", {kRuleOutlineLevel}, [](XRule& r) { r.outlineLevelOrSubdocument = 258; }, "\\subdocument0\\outlinelevel1"},
        {"contextual spacing has no word", {kRuleContextualSpacing}, [](XRule& r) { r.contextualSpacing = 1; }, ""},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XRule rule;
        DefRule(rule);
        c.set(rule);
        Bits(rule, c.bits);
        EXPECT_EQ(Rules(w, rule), c.rtf) << c.what;
    }
}

TEST(RTFRuleWriter, TabStopsStopAt65)
{
    RTFWriter w;
    XRule rule;
    DefRule(rule);
    Bits(rule, {kRuleTabs});
    // The count asks for 70 stops, more than the 65 that may be written, so the limit has to come
    // from the writer and not from the record.
    rule.tabs.tabs = 70;
    for (int i = 0; i < kMaxTabs; i++) rule.tabs.tab[i] = {1, 0, (int16_t)(10 * i), 0};
    std::string out = Rules(w, rule);
    size_t tabs = 0;
    // The search restarts one character after each hit, so every stop is counted once whatever its
    // position number is.
    for (size_t at = out.find("\\tqc\\tx"); at != std::string::npos; at = out.find("\\tqc\\tx", at + 1)) tabs++;
    EXPECT_EQ(tabs, 65u);
}

// Covers rows inside a paragraph rule. The gap is the mean of the two side margins, rounded down:
// (108 + 115) / 2 gives 111, and the left edge moves out by the same amount.
TEST(RTFRuleWriter, TableStyleRow)
{
    struct Case {
        const char* what;
        std::initializer_list<long> bits;
        void (*set)(XRows&);
        std::string rtf;
    } cases[] = {
        {"half gap", {20, 22}, [](XRows& r) { r.tblCellMar.left = {3, 108}, r.tblCellMar.right = {3, 115}; },
         "\\tsrowd\\trgaph111\\trleft-111"},
        {"fixed layout", {19}, [](XRows& r) { r.tblLayout = 0; }, "\\tsrowd"},
        {"autofit layout", {19}, [](XRows& r) { r.tblLayout = 1; }, "\\tsrowd\\trautofit1"},
        {"justified cell", {51}, [](XRows& r) { r.defRow.vAlign = 2; }, "\\tsrowd"},
        {"bottom cell", {51}, [](XRows& r) { r.defRow.vAlign = 3; }, "\\tsrowd\\clvertalb"},
        {"exact height", {31}, [](XRows& r) { r.trHeight = {1, 400}; }, "\\tsrowd\\trrh-400"},
        {"placement", {2, 5}, [](XRows& r) { r.tblpPr.floatingTable = 1, r.tblpPr.vertAnchor = 2, r.tblpPr.tblpX = -30; },
         "\\tsrowd\\tpvpg\\tposnegx30\\ltrrow"},
    };
    for (auto const& c : cases) {
        RTFWriter w;
        XRule rule;
        DefRule(rule);
        // Two levels of bits are needed: the rule marks only its rows, while the plain numbers in
        // the table are bits of the rows record itself.
        Bits(rule, {kRuleRows});
        c.set(rule.rows);
        Bits(rule.rows, c.bits);
        EXPECT_EQ(Rules(w, rule), c.rtf) << c.what;
    }
}
