/*
 * Drives the token-dump exporter the way an engine would, by putting a selector in one shared
 * parameter block, calling the translator and reading the reply from the same field. The fixture
 * owns that block, its text buffer and the output file, so whatever a test changes in the form,
 * rule or page record stays in force for later chunks. One test compares a complete dump byte for
 * byte. The other stores a story, loads it back and feeds its runs to the exporter, then counts
 * the pieces expected in the output.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BFile.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "TL_Tokens_exp.h"
#include "TranslatorFixtures.h"

namespace {

const std::string E = std::string(80, '=') + "\r";
const std::string H = std::string(80, '-') + "\r";
const std::string Blank = "     "; // an empty group and its space

class Tokens : public ::testing::Test {
protected:
    // The block is built before its fields are set, so that its initial values cannot replace
    // them. The output file is created empty before the exporter is first called.
    void SetUp() override
    {
        CBaseTask::BuildBlock(nullptr, &block);
        block.textBuffer = units;
        temp.Write("dump.txt", "");
        HFSUniStr255 n = Uni("dump.txt"), folder = temp.Folder();
        block.file = CType(n, folder);
        exporter.reset(TL_TOKENS_EXP_NEW(&TL_TOKENS_EXP));
    }
    void TearDown() override
    {
        // The text buffer is an array inside the fixture, so its pointer is taken out before
        // DestroyBlock gets the block.
        block.textBuffer = nullptr;
        CBaseTask::DestroyBlock(&block);
    }

    // The selector has to be set for each call because the reply overwrites it. A failed ASSERT
    // leaves just this helper, and the test body carries on.
    void Send(int16_t selector)
    {
        block.selector = selector;
        ASSERT_EQ(exporter->CallTranslator(&block), 0) << selector;
    }
    // The length counts 16-bit units, not bytes, and a chunk may hold at most the 256 units of the
    // buffer.
    void Chunk(const std::u16string& text)
    {
        block.textLength = (int32_t)text.size();
        for (size_t i = 0; i < text.size(); i++) units[i] = text[i];
        Send(kSelText);
        EXPECT_EQ(block.selector, kReplyYes);
    }
    std::string Output() { return temp.Read("dump.txt"); }

    TempFolder temp;
    XParamBlock block;
    uint16_t units[256];
    // Declared last, so it is destroyed first, while the block and the folder still exist.
    std::unique_ptr<CBaseTranslator> exporter;
};

} // namespace

TEST(TokensDescriptor, Values)
{
    EXPECT_STREQ(TL_TOKENS_EXP.name, "Tokens");
    EXPECT_EQ(TL_TOKENS_EXP.flagsA, 0x7F);
    EXPECT_EQ(TL_TOKENS_EXP.flagsB, 0x2F);
    EXPECT_EQ(TL_TOKENS_EXP.storyMask, 0x00BB);
    EXPECT_EQ(TL_TOKENS_EXP.fileTypes[0].creator, BFourCC("CWIE"));
    EXPECT_STREQ(TL_TOKENS_EXP.fileTypes[0].extension, "txt");
    EXPECT_EQ(TL_TOKENS_EXP.fileTypes[1].type, BFourCC("????"));
}

TEST_F(Tokens, GoldenTrace)
{
    Send(kSelInitAll);
    Send(kSelInitSheet);
    // With the mask cleared and one bit set, the dump lists txtSize alone. Bits print from the
    // most significant end: rule bit 27 appears as 0x0000001000000000, which is 2 to the power 63
    // - 27 = 36.
    block.form.changeBits = 0;
    BbitSet(&block.form.changeBits, kFormTxtSize);
    // DefRule leaves only the widow-control bit (27) set; the page has none.
    Send(ExportOpenSelector(kStoryHeader));
    EXPECT_EQ(block.selector, kReplyYes);
    Chunk(u"Hi");
    Send(ExportCloseSelector(kStoryHeader));
    Send(ExportOpenSelector(kStoryField)); // left to the base: declined, nothing written
    // The request still standing in the reply field shows that the call was not answered with yes.
    EXPECT_EQ(block.selector, ExportOpenSelector(kStoryField));
    // A new story does not bring the records out again: they are unchanged since the header, so
    // the first main chunk is dumped as text alone.
    Send(ExportOpenSelector(kStoryMain));
    Chunk(u"Hello\r");
    Chunk(u"World"); // same records: no dump
    // 11 is the 6 + 5 units already sent. The new position is enough to print the form again,
    // while rule and page stay silent.
    block.form.position = 11;
    Chunk(u"ABCDEFGH\t");
    block.form.position = 40000; // beyond 16 bits: dumped with every chunk
    Chunk(u"\u00e9");
    Chunk(u"\u00e9");
    Send(ExportCloseSelector(kStoryMain));
    Send(kSelCloseSheet);
    Send(kSelCloseAll);

    // Positions are padded to three digits, so 11 prints as 011, but 40000 keeps all five.
    const std::string form0 = "Form @ 000 (0x0010000000000000)\rtxtSize=100\r";
    const std::string form11 = "Form @ 011 (0x0010000000000000)\rtxtSize=100\r";
    const std::string form40000 = "Form @ 40000 (0x0010000000000000)\rtxtSize=100\r";
    const std::string e9 = "000000:  00E9 " + Blank + Blank + Blank + Blank + Blank + Blank + Blank + "   \xE9\r" +
                           "*** 1 character\r";
    // A row has eight groups, so nine units wrap to a second row at offset 000008. Return and tab
    // show as dots in the character column. A line of equals signs stands before and after each
    // chunk, which is why two meet between neighbours.
    std::string expected =
        "[Header]\r" + E + form0 + H + "Rule @ 000 (0x0000001000000000)\rkeepandPageBreak=8\r" + H +
        "Page @ 000 (0x0000000000000000)\r" + H + "000000:  0048 0069 " + Blank + Blank + Blank + Blank + Blank +
        Blank + "   Hi\r" + "*** 2 characters\r" + E + "[Closing Header]\r" + "[Main]\r" + E +
        "000000:  0048 0065 006C 006C 006F 000D " + Blank + Blank + "   Hello.\r" + "*** 6 characters\r" + E + E +
        "000000:  0057 006F 0072 006C 0064 " + Blank + Blank + Blank + "   World\r" + "*** 5 characters\r" + E + E +
        form11 + H + "000000:  0041 0042 0043 0044 0045 0046 0047 0048    ABCDEFGH\r" + "000008:  0009 " + Blank +
        Blank + Blank + Blank + Blank + Blank + Blank + "   .\r" + "*** 9 characters\r" + E + E + form40000 + H +
        e9 + E + E + form40000 + H + e9 + E + "[Closing Main]\r";
    EXPECT_EQ(Output(), expected);
}

TEST_F(Tokens, ReplayOfAStoredStory)
{
    // Store two runs, load them back and replay them run by run as the engine does.
    CStorage storage(nullptr, 1);
    CStream sheet(storage.Root(), "SHEET_0", 1);
    {
        XParamBlock in;
        CBaseTask::BuildBlock(nullptr, &in);
        // This story is confined to the inner scope, so it is destroyed before the second one
        // opens the same sheet for loading.
        CStory story(&in, &sheet, nullptr, nullptr, kStoryMain, -1, 1);
        std::vector<uint16_t> a = Units(u"Hello\r"), b = Units(u"World\r");
        story.SetText(a.data(), (int32_t)a.size(), in.form, in.rule, in.page, 0);
        in.form.txtSize = 240;
        story.SetText(b.data(), (int32_t)b.size(), in.form, in.rule, in.page, 0);
        CBaseTask::DestroyBlock(&in);
    }
    CStory story(nullptr, &sheet, nullptr, nullptr, kStoryMain, -1, 0);
    uint16_t* text = nullptr;
    int32_t count = 0, fc = 0, rc = 0, pc = 0;
    XForm* forms = nullptr;
    XRule* rules = nullptr;
    XPage* pages = nullptr;
    uint32_t type = 0, mark = 0;
    char name[128] = "";
    story.LoadStory(text, count, forms, fc, rules, rc, pages, pc, type, mark, name, nullptr, 0);
    // Two runs give three entries: the extra one marks where the last run ends, so the replay loop
    // stops one short of the count.
    ASSERT_EQ(fc, 3);

    Send(kSelInitAll);
    Send(kSelInitSheet);
    Send(ExportOpenSelector(kStoryMain));
    block.rule = rules[0];
    block.page = pages[0];
    for (int32_t run = 0; run + 1 < fc; run++) {
        block.form = forms[run];
        // A run reaches to the start of the next, clamped to the text length. Here the ranges are
        // 0 to 6 and 6 to 12.
        int32_t from = forms[run].position, to = forms[run + 1].position < count ? forms[run + 1].position : count;
        Chunk(std::u16string(text + from, text + to));
    }
    Send(ExportCloseSelector(kStoryMain));
    Send(kSelCloseSheet);
    // The loaded arrays belong to the caller and are freed here, after the last chunk has been
    // copied out of them.
    XFree(text);
    XFree(forms);
    XFree(rules);
    XFree(pages);

    std::string out = Output();
    auto occurrences = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) n++;
        return n;
    };
    // The first run carries a full mask, the second just the bit for the size that differs.
    EXPECT_EQ(occurrences("Form @ 000 (0xFFFFFFFFFFFFFFFF)\r"), 1u);
    EXPECT_EQ(occurrences("Form @ 006 (0x0010000000000000)\rtxtSize=240\r"), 1u);
    EXPECT_EQ(occurrences("Rule @ "), 1u);
    EXPECT_EQ(occurrences("Page @ "), 1u);
    EXPECT_EQ(occurrences("000000:  0048 0065 006C 006C 006F 000D "), 1u);
    EXPECT_EQ(occurrences("*** 6 characters\r"), 2u);
    // The closing line is 15 bytes long, so this match proves that nothing follows it.
    EXPECT_EQ(out.rfind("[Closing Main]\r"), out.size() - 15);
}
