/*
 * Checks the functions that turn WordprocessingML words and attributes into numeric codes and
 * records. Most tests walk a table of inputs and expected values, so a new word usually needs just
 * one more row. Single words go through mappers called by pointer, while borders, shading, frames,
 * heights and widths are read from small XML fragments into a record. Spellings of Word 2003,
 * often hyphenated, stand beside the later ones and must give the same codes.
 */
#include <gtest/gtest.h>

#include <string>

#include "TL_WordML_vocab.h"
#include "WordMLFixtures.h"

using wordml::Fragment;

namespace {

// All the mappers share one signature, so a row can name the function to call. The same word may
// have different codes in different mappers: "bottom" is 1 as an alignment and 3 as a
// justification.
struct WordCase {
    short (*mapper)(const char*);
    const char* word;
    short code;
};

TEST(WordMLVocab, WordsOfBothDialectsMapToTheirCodes)
{
    // A word that is not known gives each mapper's own fallback, for example 1 for number formats,
    // 0 for art and -1 for marks. In the condition flags the characters are read from the left:
    // the fifth and seventh give 0x0010 and 0x0040, together 0x0050. The twelfth gives 0x0400 and
    // not 0x0800, so the value is not simply the string read as binary. A string shorter than
    // twelve is accepted.
    const WordCase cases[] = {
        {char2jcValue, "center", 1},
        {char2jcValue, "thaiDistribute", 3},
        {char2jcValue, "list-tab", 4},
        {char2jcValue, "start", 0},
        {txtInput2Type, "currentDate", 3},
        {txtInput2Type, "current-time", 4},
        {char2separatorValue, "em-dash", 4},
        {char2verticalAlignmentValue, "bottom", 1},
        {char2verticalJustificationValue, "bottom", 3},
        {char2textDirectionValue, "tbRlV", 4},
        {char2textFlowValue, "lr-tb-v", 4},
        {char2textFlowValue, "tbRlv", 5},
        {char2horizontalReference, "text", 3},
        {char2verticalReference, "page", 2},
        {char2horizontalWithinFrame, "left", 5},
        {char2verticalWithinFrame, "outside", 6},
        {char2wrapFrame, "notBeside", 0},
        {char2wrapFrame, "something", 1},
        {char2dropCap, "margin", 2},
        {char2restartNumberValue, "eachPage", 3},
        {char2restartNumberValue, "other", 1},
        {char2MarkValue, "Word.Comment", 5},
        {char2MarkValue, "Word.Comment.End", 83},
        {char2MarkValue, "Word.Other", -1},
        // Number formats: list levels and page numbers read the same list differently.
        {char2numberFormatNumber, "upperRoman", 1},
        {char2numberFormatNumber, "UPPER-ROMAN", 1},
        {char2numberFormatNumber, "hex", 8},
        {char2numberFormatNumber, "ideographDigital", 10},
        {char2numberFormatNumber, "koreanDigital2", 44},
        {char2numberFormatNumber, "hebrew2", 47},
        {char2numberFormatNumber, "arabicAbjad", 48},
        {char2numberFormatNumber, "none", 255},
        {char2numberFormatNumber, "chicago", 0},
        {char2numberFormatNumber, "thaiCounting", 0},
        {char2numberFormatNumber, "unknown-format", 1},
        {char2numberFormatValue, "upperRoman", 6},
        {char2numberFormatValue, "chicago", 14},
        {char2numberFormatValue, "hebrew-2", 4},
        {char2numberFormatValue, "none", 1},
        {char2numberFormatValue, "unknown-format", 1},
        // Art: order of the list, first letter lower case only.
        {char2Art, "apples", 1},
        {char2Art, "pushPinNote2", 114},
        {char2Art, "push-pin-note-1", 115},
        {char2Art, "people-waving", 109},
        {char2Art, "peopleHats", 110},
        {char2Art, "starsTop", 134},
        {char2Art, "stars3d", 135},
        {char2Art, "zigZagStitch", 164},
        {char2Art, "Apples", 0},
        {char2Art, "appletree", 0},
        {char2Art, "", 0},
        // Condition flags of a row or cell.
        {cnf2Attr, "100000000001", 0x0401},
        {cnf2Attr, "000010100000", 0x0050},
        {cnf2Attr, "0000000011", 0x0300},
    };
    for (const WordCase& c : cases) EXPECT_EQ(c.mapper(c.word), c.code) << c.word;
    EXPECT_EQ(char2jcValue(nullptr), 0);
    EXPECT_EQ(cnf2Attr(nullptr), 0);
}

TEST(WordMLVocab, ArgumentFollowsThePattern)
{
    // The number is read from the text right after the pattern, whose last blank is part of it. If
    // the pattern does not occur in the text the answer is 0, which a caller cannot tell from a
    // written zero.
    EXPECT_EQ(char2argument("PAGE \\* MERGEFORMAT 12", "MERGEFORMAT "), 12);
    EXPECT_EQ(char2argument("no number", "absent"), 0);
}

struct BorderCase {
    const char* attrs;
    bool askArt;
    short type, size, space, art;
};

TEST(WordMLVocab, BorderElements)
{
    // A line's size is multiplied by 2.5 and cut to a whole number: 4 gives 10 and 3 gives 7. An
    // art border's size is multiplied by 20, so 12 gives 240, but only when the caller asks for
    // art; otherwise the same element is a single line of 30. Space is multiplied by 20 and held
    // at 32767, the largest short, which is where 100000 ends up.
    const BorderCase cases[] = {
        {"w:val=\"thin-thick-thin-large-gap\"", false, 19, 0, 0, 0},
        {"w:val=\"thinThickThinLargeGap\" w:sz=\"4\"", false, 19, 10, 0, 0},
        {"w:val=\"apples\" w:sz=\"12\"", true, 1, 240, 0, 1},
        {"w:val=\"apples\" w:sz=\"12\"", false, 1, 30, 0, 0},
        {"w:val=\"Apples\" w:sz=\"12\"", true, 1, 30, 0, 0},
        {"w:val=\"double\" w:shadow=\"true\"", false, 67, 0, 0, 0},
        {"w:val=\"single\" w:sz=\"3\" w:space=\"4\"", false, 1, 7, 80, 0},
        {"w:val=\"none\" w:space=\"100000\"", false, 0, 0, 32767, 0},
    };
    for (const BorderCase& c : cases) {
        Fragment f(std::string("<w:top ") + c.attrs + "/>");
        XBorder b;
        // The start value is one that no case expects, so a border without art passes only if
        // node2Border itself writes the 0.
        short art = -5;
        node2Border(f.Root(), &b, c.askArt ? &art : nullptr);
        EXPECT_EQ(b.borderType, c.type) << c.attrs;
        EXPECT_EQ(b.borderSize, c.size) << c.attrs;
        EXPECT_EQ(b.borderSpace, c.space) << c.attrs;
        if (c.askArt) {
            EXPECT_EQ(art, c.art) << c.attrs;
        }
    }
    Fragment colored("<w:top w:val=\"single\" w:color=\"FF0000\"/>");
    XBorder b;
    node2Border(colored.Root(), &b, nullptr);
    EXPECT_EQ(b.borderTint.red, 0xFFFF);
    EXPECT_EQ(b.borderTint.green, 0);
}

TEST(WordMLVocab, ShadingPatternsAndColours)
{
    // A percentage n becomes 10 * n + 20, with or without the hyphen: 37 gives 390, 5 gives 70 and
    // 95 gives 970. Solid has the value 100 percent would have, 1020, yet the word "pct-100"
    // itself is not recognised and gives 0.
    const struct {
        const char* val;
        short pattern;
    } cases[] = {{"pct-37", 390}, {"pct37", 390}, {"pct-5", 70}, {"pct95", 970}, {"solid", 1020},
                 {"thinDiagCross", 13}, {"pct-100", 0}, {"clear", 1}};
    for (const auto& c : cases) {
        Fragment f(std::string("<w:shd w:val=\"") + c.val + "\" w:color=\"00FF00\" w:fill=\"0000FF\"/>");
        XShade s;
        // Neither colour starts out black or white, so the checks at the end of the loop fail if
        // node2Shade leaves them untouched.
        RGBColor fore = {1, 2, 3}, back = {1, 2, 3};
        node2Shade(f.Root(), &s, fore, back);
        EXPECT_EQ(s.patternType, c.pattern) << c.val;
        EXPECT_EQ(s.patternTint.green, 0xFFFF);
        EXPECT_EQ(s.patternFill.blue, 0xFFFF);
        EXPECT_EQ(s.patternFill.red, 0);
        // The two colour arguments are black and white whatever the element says.
        EXPECT_EQ(fore.red, 0);
        EXPECT_EQ(back.red, 0xFFFF);
    }
}

TEST(WordMLVocab, FrameHeightAndWidth)
{
    Fragment frame("<w:framePr w:w=\"2000\" w:h=\"500\" w:x=\"10\" w:y=\"20\" w:hAnchor=\"page\" "
                   "w:vAnchor=\"text\" w:xAlign=\"center\" w:yAlign=\"bottom\" w:hSpace=\"7\" w:vSpace=\"8\" "
                   "w:wrap=\"around\" w:dropCap=\"drop\" w:lines=\"3\" w:anchorLock=\"1\"/>");
    XFrame fr;
    node2Frame(frame.Root(), &fr);
    EXPECT_EQ(fr.width, 2000);
    EXPECT_EQ(fr.height, 500);
    EXPECT_EQ(fr.horizPosDistance, 10);
    EXPECT_EQ(fr.vertPosDistance, 20);
    EXPECT_EQ(fr.horizPosFrameReference, 2);
    EXPECT_EQ(fr.vertPosFrameReference, 3);
    EXPECT_EQ(fr.horizPosTypeWithinFrame, 1);
    EXPECT_EQ(fr.vertPosTypeWithinFrame, 4);
    EXPECT_EQ(fr.txtHorizDistanceFromFrame, 7);
    EXPECT_EQ(fr.txtVertDistanceFromFrame, 8);
    EXPECT_EQ(fr.txtWrapType, 0);
    EXPECT_EQ(fr.dropcapType, 1);
    EXPECT_EQ(fr.dropcapLines, 3);
    EXPECT_EQ(fr.anchorLock, 1);

    // Word 2003 spellings; without a drop capital the lines are not read.
    Fragment old("<w:framePr w:hanchor=\"margin\" w:x-align=\"inside\" w:drop-cap=\"none\" w:lines=\"3\"/>");
    // The same record is read into again and still holds 3 lines from the first frame. The 0
    // expected below shows that the old count is cleared, not merely that the attribute is
    // skipped.
    node2Frame(old.Root(), &fr);
    EXPECT_EQ(fr.horizPosFrameReference, 1);
    EXPECT_EQ(fr.horizPosTypeWithinFrame, 2);
    EXPECT_EQ(fr.dropcapLines, 0);
    EXPECT_EQ(fr.txtWrapType, 0);

    XHeight h;
    Fragment exact("<w:trHeight w:hRule=\"exact\" w:val=\"400\"/>");
    node2Height(exact.Root(), &h);
    EXPECT_EQ(h.rule, 1);
    EXPECT_EQ(h.value, 400);
    // An unknown rule word gives 2, not the 1 left over from the exact height, and the value is
    // still read.
    Fragment least("<w:trHeight w:h-rule=\"bogus\" w:val=\"300\"/>");
    node2Height(least.Root(), &h);
    EXPECT_EQ(h.rule, 2);
    EXPECT_EQ(h.value, 300);

    XWidth w;
    Fragment dxa("<w:tcW w:type=\"dxa\" w:w=\"1440\"/>");
    node2Width(dxa.Root(), &w);
    EXPECT_EQ(w.type, 3);
    EXPECT_EQ(w.value, 1440);
    // With no width given, the value becomes 1000 and the type 0. The record still held 1440 and
    // 3, so both fields are written even when the attribute is absent.
    Fragment nil("<w:tcW w:type=\"nil\"/>");
    node2Width(nil.Root(), &w);
    EXPECT_EQ(w.type, 0);
    EXPECT_EQ(w.value, 1000);
}

} // namespace
