/*
 * Sends the HTML exporter a full sheet with two text chunks and checks that it says yes to each
 * selector but leaves the file empty, then checks its descriptor.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "BEngine.h"
#include "BFile.h"
#include "TL_HTML_exp.h"
#include "TranslatorFixtures.h"

TEST(HTMLExporter, TakesTheMainStoryAndWritesNothing)
{
    TempFolder dir;
    dir.Write("out.HTM", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_HTML_EXP_NEW(&TL_HTML_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->file.fName = Uni("out.HTM");
    block->file.fFolder = dir.Folder();
    char text[] = "<b>text</b>\r";
    for (int16_t selector : {0, 1, 10, 12, 12, 21, 22, 23}) {
        block->selector = selector;
        block->textBuffer = text;
        block->textLength = (int32_t)std::strlen(text);
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
        EXPECT_EQ(block->selector, kReplyYes) << selector;
    }
    CBaseTask::DestroyBlock(block.get());
    EXPECT_EQ(dir.Read("out.HTM"), "");

    EXPECT_STREQ(TL_HTML_EXP.name, "HTML");
    EXPECT_EQ(TL_HTML_EXP.flagsB, 0x08);
    // Bits 2 to 4 hold a number of their own: 0x08 >> 2 gives 2.
    EXPECT_EQ((TL_HTML_EXP.flagsB >> 2) & 7, 2);
    EXPECT_EQ(TL_HTML_EXP.fileTypes[0].creator, BFourCC("XCEL"));
    EXPECT_STREQ(TL_HTML_EXP.fileTypes[0].extension, "HTM");
    // The table ends at a row with a null describe; this exporter has no row in it.
    for (XDescTable* row = exportDescTable; row->describe; row++) EXPECT_NE(row->describe, &TL_HTML_EXP);
}
