// Word documents converted to RTF on the whole road: scripted stories through the import
// engine, the intermediate document, the export engine and the RTF exporter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "RTFFixtures.h"
#include "TL_RTF_exp.h"

namespace {

// Feeds scripted stories to an engine whose registry holds just the RTF exporter, then checks the
// written RTF as text. Text and Story build the chunks and stories that the test puts into the
// source before it calls Convert. Group cuts out one brace group and Count counts matches, so the
// checks tell where a text landed and not just that it exists. SetUp must run before Convert,
// since it names the exporter in the preferences and points the global exportTranslators at the
// fixture's registry.
class RTFConversion : public ::testing::Test, public EngineBench {
protected:
    void SetUp() override
    {
        std::strcpy(gPreferences.docx.exporterName, "RTF");
        fExports[0] = {TL_RTF_EXP_NEW, nullptr, &TL_RTF_EXP};
        fExports[1] = {nullptr, nullptr, nullptr};
        fExportRegistry.reset(new CTranslator(fExports));
        exportTranslators = fExportRegistry.get();
    }
};

// The settings are captured by value, so the chunk can outlive this call. Body paragraphs keep
// cell 0, and the table chunks below pass 1.
ScriptChunk Text(std::u16string text, int16_t cell = 0, bool lastOfRow = false)
{
    return ScriptChunk(std::move(text), [=](XForm& f, XRule& r, XPage& p) {
        f.txtData = 0;
        r.cellOfRow = cell;
        r.lastCellOfRow = lastOfRow ? 1 : 0;
        r.rows.rows = 2;
        p.uniqueBits = 5;
    });
}

ScriptStory Story(int16_t kind, std::u16string text, int32_t type = 0)
{
    ScriptStory s;
    s.kind = kind;
    s.type = type;
    s.mark = 5;
    s.chunks = {Text(std::move(text))};
    return s;
}

// The search goes on after the end of each match, so overlapping matches count once: "aa" in "aaa"
// gives 1. An empty string must not be passed, since the search would not advance.
size_t Count(const std::string& s, const std::string& what)
{
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) n++;
    return n;
}

// The text of the group that opens with `opening`, up to its closing brace.
std::string Group(const std::string& rtf, const std::string& opening)
{
    // The opening must start with its brace, which takes the depth to 1; the group ends where the
    // depth is back at 0.
    size_t at = rtf.find(opening);
    if (at == std::string::npos) return {};
    long depth = 0;
    for (size_t i = at; i < rtf.size(); i++) {
        // A backslash hides the character after it, so \{ and \} are text and leave the depth
        // alone.
        if (rtf[i] == '\\') i++;
        else if (rtf[i] == '{') depth++;
        else if (rtf[i] == '}' && --depth == 0) return rtf.substr(at, i + 1 - at);
    }
    return {};
}

} // namespace

TEST_F(RTFConversion, StoriesLandInTheirGroupsAndTheBodyInOrder)
{
    ImportScript& s = Source("report.docx");
    ScriptSheet sheet;
    ScriptStory main;
    main.chunks = {Text(u"Opening paragraph\r"), Text(u"Noted"), Text(u"\x1B"), Text(u" and remarked"), Text(u"\x0E"),
                   Text(u"\r"), Text(u"A1\x10", 1), Text(u"B1\x10", 1), Text(u"\x10", 1, true), Text(u"A2\x10", 1),
                   Text(u"B2\x10", 1), Text(u"\x10", 1, true), Text(u"Closing paragraph\r")};
    sheet.stories = {main, Story(kStoryHeader, u"Page head\r", 1), Story(kStoryFooter, u"Page foot\r", 1),
                     Story(kStoryFootnote, u"The footnote\r"), Story(kStoryComment, u"The comment\r")};
    s.sheets.push_back(sheet);
    ASSERT_EQ(Convert({"report.docx"}), 0);
    EXPECT_TRUE(fMessages.fShown.empty());
    std::string rtf = CTestFolder::Read(In("report.rtf"));
    ASSERT_FALSE(rtf.empty());
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_TRUE(BalancedRTF(rtf)) << rtf;
    if (getenv("DUMP_RTF")) CTestFolder::Write(getenv("DUMP_RTF"), rtf);

    EXPECT_NE(Group(rtf, "{\\header ").find("Page head"), std::string::npos) << rtf;
    EXPECT_NE(Group(rtf, "{\\footer ").find("Page foot"), std::string::npos);
    EXPECT_NE(Group(rtf, "{\\footnote ").find("The footnote"), std::string::npos);
    EXPECT_NE(Group(rtf, "{\\*\\annotation ").find("The comment"), std::string::npos);
    const char* texts[] = {"Opening paragraph", "Noted", " and remarked", "A1", "B1", "A2", "B2", "Closing paragraph"};
    size_t at = 0;
    for (const char* t : texts) {
        EXPECT_EQ(Count(rtf, t), 1u) << t;
        size_t hit = rtf.find(t, at);
        ASSERT_NE(hit, std::string::npos) << t << " out of order";
        at = hit;
    }
    // The body holds six 0x10 units. The two marked lastOfRow must come out as row ends, which
    // leaves four cells.
    EXPECT_EQ(Count(rtf, "\\cell "), 4u);
    EXPECT_EQ(Count(rtf, "\\row "), 2u);
    // The notes sit at their anchors.
    EXPECT_LT(rtf.find("Noted"), rtf.find("{\\footnote "));
    EXPECT_LT(rtf.find("{\\footnote "), rtf.find(" and remarked"));
    EXPECT_LT(rtf.find(" and remarked"), rtf.find("{\\*\\annotation "));
}
