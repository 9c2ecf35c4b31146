// The importers that exist outside the import table: the plain-text check, the AppleWorks
// refusal, and the defaults of the PDF and RTF importers.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BEngine.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BTranslator.h"
#include "TL_AppleWorks_imp.h"
#include "TL_PDF_imp.h"
#include "TL_RTF_imp.h"
#include "TL_TEXT_imp.h"
#include "TranslatorFixtures.h"

namespace {

// Exercises importers that the import table does not list, by constructing them directly. Check
// asks an importer about a file already in the temporary folder and returns 0, or the code of the
// CFail it threw. The text and AppleWorks tests need no more than that; the PDF and RTF test goes
// on to send selectors through CallTranslator. The last test walks the table to show that the four
// descriptors are absent from it.
int16_t Check(CImporter& importer, const TempFolder& folder, const std::string& file)
{
    HFSUniStr255 name = Uni(file), where = folder.Folder();
    try {
        importer.CheckFile(name, where, 0);
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
}

TEST(UnregisteredImporters, PlainTextCheck)
{
    TempFolder folder;
    CTEXTImporter text(&TL_TEXT_IMP);
    struct Case {
        const char* what;
        std::string bytes;
        int16_t code;
    } cases[] = {
        {"letters, tabs, line ends, high bytes", "Dear\tSir,\r\nna\xEFve \xA9 2024\n\r", 0},
        {"a form feed", "page one\fpage two", kFailRefused},
        {"a NUL byte", std::string("ab\0cd", 5), kFailRefused},
        {"an escape", "\x1B[1m", kFailRefused},
        {"empty", "", kFailRefused},
        // The verdict does not depend on where the bad byte falls.
        {"a bad byte far in", std::string(200000, 'a') + '\x01', kFailRefused},
        {"long and plain", std::string(200000, 'a'), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string file = "t" + std::to_string(n++) + ".txt";
        folder.Write(file, c.bytes);
        EXPECT_EQ(Check(text, folder, file), c.code) << c.what;
    }
    EXPECT_NE(Check(text, folder, "missing.txt"), 0);
}

TEST(UnregisteredImporters, AppleWorksRefusesEverythingSilently)
{
    TempFolder folder;
    folder.Write("a.cwk", "anything");
    CAppleWorksImporter appleWorks(&TL_APPLEWORKS_IMP);
    EXPECT_EQ(Check(appleWorks, folder, "a.cwk"), kFailSilent);
}

TEST(UnregisteredImporters, PDFAndRTFAcceptAndReadNothing)
{
    TempFolder folder;
    folder.Write("a.pdf", "%PDF-1.4\n");
    // Both entries are functions of one type, so the loop finds the matching descriptor by
    // comparing the pointer.
    for (auto entry : {TL_PDF_IMP_NEW, TL_RTF_IMP_NEW}) {
        XDescribe* describe = entry == TL_PDF_IMP_NEW ? &TL_PDF_IMP : &TL_RTF_IMP;
        std::unique_ptr<CBaseTranslator> importer(entry(describe));
        ASSERT_TRUE(importer);
        EXPECT_EQ(Check(*static_cast<CImporter*>(importer.get()), folder, "a.pdf"), 0);

        std::unique_ptr<XParamBlock> block(new XParamBlock());
        CBaseTask::BuildBlock(nullptr, block.get());
        block->file.fName = Uni("a.pdf");
        block->file.fFolder = folder.Folder();
        // Sends one selector and gives back what the importer left in the block's selector field,
        // which is where its reply appears.
        auto send = [&](int16_t selector) {
            block->selector = selector;
            EXPECT_EQ(importer->CallTranslator(block.get()), 0) << selector;
            return block->selector;
        };
        EXPECT_EQ(send(0), kReplyYes);
        EXPECT_EQ(send(2), kReplyYes);
        // The 99 is there to be overwritten: a 0 afterwards shows that selector 12 set the length.
        block->textLength = 99;
        EXPECT_EQ(send(12), kReplyYes);
        EXPECT_EQ(block->textLength, 0);
        // A selector left unanswered comes back unchanged, here as 3, and still with code 0.
        EXPECT_EQ(send(3), 3); // no header story
        EXPECT_EQ(send(23), kReplyYes);
        CBaseTask::DestroyBlock(block.get());
    }
}

TEST(UnregisteredImporters, NoneIsInTheImportTable)
{
    // The table ends at a row whose entry is null.
    for (XDescTable* row = importDescTable; row->entry; row++)
        for (XDescribe* d : {&TL_APPLEWORKS_IMP, &TL_PDF_IMP, &TL_RTF_IMP, &TL_TEXT_IMP}) EXPECT_NE(row->describe, d);
    // The PDF and RTF importers would be chosen by their first bytes alone.
    EXPECT_EQ(TL_PDF_IMP.flagsC & kFlagCProbe, 0);
    EXPECT_EQ(std::string((const char*)TL_RTF_IMP.signatures[0].bytes, 6), "{\\rtf1");
}

} // namespace
