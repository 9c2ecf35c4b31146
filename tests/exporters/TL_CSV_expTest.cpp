#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BFile.h"
#include "TL_CSV_exp.h"
#include "TranslatorFixtures.h"

namespace {

// Sends the exporter one sheet: the start of the sheet, the main story with the given
// chunks, its close and the end of the sheet; answers the file's bytes.
std::string Export(std::vector<std::u16string> const& chunks)
{
    TempFolder dir;
    dir.Write("out.csv", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_CSV_EXP_NEW(&TL_CSV_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->file.fName = Uni("out.csv");
    block->file.fFolder = dir.Folder();
    auto send = [&](int16_t selector) {
        block->selector = selector;
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
        EXPECT_EQ(block->selector, kReplyYes) << selector;
    };
    send(0);
    send(1);
    send(10);
    for (auto const& c : chunks) {
        std::copy(c.begin(), c.end(), buffer.begin());
        block->textLength = (int32_t)c.size();
        send(12);
    }
    send(21);
    send(22);
    send(23);
    CBaseTask::DestroyBlock(block.get());
    return dir.Read("out.csv");
}

} // namespace

TEST(CSVExporter, QuotesFieldsAndEndsRecords)
{
    struct Case {
        std::vector<std::u16string> chunks;
        std::string csv;
    } cases[] = {
        {{u"a\t", u"b\r", u"c\t", u"d\r"}, "\"a\",\"b\"\r\n\"c\",\"d\"\r\n"},
        {{u"\t", u"\r"}, "\"\",\"\"\r\n"},
        // the paragraph end the import engine adds to every story makes no record of its own,
        // while empty records inside the story stay
        {{u"a\r", u"\r"}, "\"a\"\r\n"},
        {{u"a\r", u"\r", u"\r", u"b\r", u"\r"}, "\"a\"\r\n\"\"\r\n\"\"\r\n\"b\"\r\n"},
        {{u"\r\x01", u"\r"}, "\"\"\r\n\"\"\r\n"},
        {{u"say \"hi\"\r"}, "\"say \"\"hi\"\"\"\r\n"},
        {{u"one\x05two\r"}, "\"one\r\ntwo\"\r\n"},
        // a rich-text cell arrives in pieces and stays one field
        {{u"one ", u"two\t", u"x\r"}, "\"one two\",\"x\"\r\n"},
        {{u"opt\x1Ahyphen\x13\x01\x0B\r"}, "\"opt/hyphen\x13\"\r\n"},
        // dropped bytes open a field when none is open, and write nothing inside one
        {{u"\x01\x02"}, "\""},
        {{u"a", u"\x01\x02", u"\r"}, "\"a\"\r\n"},
        {{u"", u"x\r"}, "\"x\"\r\n"},
        // no closing quote is added at the end of the story
        {{u"open"}, "\"open"},
    };
    for (auto const& c : cases) EXPECT_EQ(Export(c.chunks), c.csv) << c.csv;
}

TEST(CSVExporter, MacRomanLosesOnlyWhatItLacks)
{
    EXPECT_EQ(Export({u"caf\u00E9\t", u"\u65E5\u672C\t", u"a\u65E5b\U0001F600c\t", u"\u20AC\r"}),
              "\"caf\x8E\",\"\",\"abc\",\"\xDB\"\r\n");
}

TEST(CSVExporter, LongChunksSpanBuffersInOrder)
{
    std::u16string big;
    std::string expected = "\"";
    for (int i = 0; i < 32000; i++) {
        char16_t c = (char16_t)('a' + i % 26);
        big += c;
        expected += (char)c;
        if (i % 1000 == 999) {
            big += u'"';
            expected += "\"\"";
        }
    }
    big += u'\r';
    expected += "\"\r\n";
    EXPECT_EQ(Export({big}), expected);
}

TEST(CSVExporter, ExtruderHoldsBytesUntilWritten)
{
    CCSVExtruder extruder(nullptr);
    EXPECT_EQ(extruder.More(), 0);
    unsigned char none = 0;
    extruder.GetData(&none, 0);
    EXPECT_EQ(extruder.More(), 0);
    std::string bytes(600, 'x');
    bytes += "\t\"";
    extruder.GetData((unsigned char*)bytes.data(), (int32_t)bytes.size());
    EXPECT_EQ(std::string(extruder.fOut.begin(), extruder.fOut.end()), "\"" + std::string(600, 'x') + "\",\"\"\"");
    EXPECT_EQ(extruder.More(), 1);
    EXPECT_EQ(extruder.fInField, 1);
    // Without a file the bytes go nowhere.
    extruder.PutData();
    EXPECT_EQ(extruder.More(), 0);
}

TEST(CSVExporter, EmptyRecordsWaitForMoreText)
{
    // Many empty records in one chunk and across chunks come out in full once text follows.
    std::vector<std::u16string> chunks = {u"a\r", std::u16string(3000, u'\r'), u"\r\r", u"b\r", u"\r"};
    std::string expected = "\"a\"\r\n";
    for (int i = 0; i < 3002; i++) expected += "\"\"\r\n";
    expected += "\"b\"\r\n";
    EXPECT_EQ(Export(chunks), expected);
}

TEST(CSVExporter, DescriptorValues)
{
    EXPECT_STREQ(TL_CSV_EXP.name, "CSV");
    EXPECT_STREQ(TL_CSV_EXP.family, "CSV");
    EXPECT_EQ(TL_CSV_EXP.kind, 0);
    EXPECT_EQ(TL_CSV_EXP.flagsA, 0xDF);
    EXPECT_EQ(TL_CSV_EXP.flagsB, 0x30);
    EXPECT_EQ((TL_CSV_EXP.flagsB >> 2) & 7, 4);
    EXPECT_EQ(TL_CSV_EXP.flagsC, 0x08);
    EXPECT_EQ(TL_CSV_EXP.storyMask, 0);
    EXPECT_EQ(TL_CSV_EXP.fileTypes[0].type, BFourCC("TEXT"));
    EXPECT_EQ(TL_CSV_EXP.fileTypes[0].creator, BFourCC("XCEL"));
    EXPECT_STREQ(TL_CSV_EXP.fileTypes[0].extension, "csv");
}
