/*
 * Runs the Unicode exporter over sheets of text chunks and compares the resulting files byte by
 * byte with big-endian UTF-16 that begins with a byte order mark. Export plays the engine's part:
 * it opens the run, then for each sheet names a file, sends the story in chunks and closes it, and
 * finally reads the files back. Most tests go through that helper, while the buffer queue and the
 * failing write are exercised directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BFile.h"
#include "PFiles.h"
#include "TL_Unicode_exp.h"
#include "TranslatorFixtures.h"

namespace {

// Takes integers because the expected data contains zero bytes, at which a plain string literal
// would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values) s += (char)v;
    return s;
}

// The bytes big-endian UTF-16 gives for the units.
std::string BigEndian(const std::u16string& units)
{
    std::string s;
    // Surrogates are handled as ordinary units, so U+1F600 gives D8 3D DE 00.
    for (char16_t u : units) {
        s += (char)(u >> 8);
        s += (char)(u & 0xFF);
    }
    return s;
}

// Sends the exporter the sheets, each a main story of the given chunks (a sheet without
// chunks gets no main story, as the engine offers no story without text); answers the
// bytes of each sheet's file.
std::vector<std::string> Export(const std::vector<std::vector<std::u16string>>& sheets)
{
    TempFolder dir;
    std::unique_ptr<CBaseTranslator> exporter(TL_UNICODE_EXP_NEW(&TL_UNICODE_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    // The constant is a size in bytes, hence half as many 16-bit units. A chunk must fit, as the
    // copy below does not check.
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    auto send = [&](int16_t selector) {
        block->selector = selector;
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
        EXPECT_EQ(block->selector, kReplyYes) << selector;
    };
    // Order matters: 0 and 23 enclose the whole run, 1 and 22 each sheet, 10 and 21 a story, with
    // one 12 per chunk between them.
    send(0);
    for (size_t s = 0; s < sheets.size(); s++) {
        std::string name = "sheet" + std::to_string(s) + ".txt";
        dir.Write(name, "");
        // The file must be named before selector 1, since the mark is written even for a sheet
        // that never opens a story.
        block->file.fName = Uni(name);
        block->file.fFolder = dir.Folder();
        send(1);
        if (!sheets[s].empty()) {
            block->storyKind = kStoryMain;
            send(10);
            for (const std::u16string& c : sheets[s]) {
                // Each chunk overwrites the one before, so the exporter cannot rely on the buffer
                // after its call returns.
                std::copy(c.begin(), c.end(), buffer.begin());
                block->textBuffer = buffer.data();
                block->textLength = (int32_t)c.size();
                send(12);
            }
            send(21);
        }
        send(22);
    }
    send(23);
    CBaseTask::DestroyBlock(block.get());
    std::vector<std::string> files;
    for (size_t s = 0; s < sheets.size(); s++) files.push_back(dir.Read("sheet" + std::to_string(s) + ".txt"));
    return files;
}

// An empty list still makes one sheet, so there is a first file to return.
std::string ExportOne(const std::vector<std::u16string>& chunks) { return Export({chunks})[0]; }

} // namespace

TEST(UnicodeExporter, MarkThenBigEndianUnits)
{
    EXPECT_EQ(ExportOne({}), Bytes({0xFE, 0xFF}));
    EXPECT_EQ(ExportOne({u"Ab\r"}), Bytes({0xFE, 0xFF, 0x00, 0x41, 0x00, 0x62, 0x00, 0x0D}));
    EXPECT_EQ(ExportOne({u"", u"x"}), Bytes({0xFE, 0xFF, 0x00, 0x78}));
}

TEST(UnicodeExporter, BreaksBecomeReturnsAndOtherControlsVanish)
{
    // Codes 5 to 8 turn into returns, and tab and 0x13 pass through, while the other controls
    // listed are dropped. The literals are split after a hex escape because "\x05b" would be read
    // as the single character 0x5B.
    struct Case {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"a\x05" u"b\x07" u"c", u"a\rb\rc"},
        {u"\x06\x08\r", u"\r\r\r"},
        {u"t\tab", u"t\tab"},
        {u"\x1A\x01\x13\x1F\x0B\x0A", u"\x13"},
        // bidirectional marks, private use, a surrogate pair and a BOM inside the text
        {u"\u202Eabc\u202C\uE000\U0001F600\uFEFF\u00E9\u65E5", u"\u202Eabc\u202C\uE000\U0001F600\uFEFF\u00E9\u65E5"},
    };
    for (const Case& c : cases) EXPECT_EQ(ExportOne({c.in}), BigEndian(u"\uFEFF" + c.out)) << BigEndian(c.in);
}

TEST(UnicodeExporter, LongStoriesSpanBuffersInOrder)
{
    std::u16string story;
    // Units run from 0x0400 to 0x04C7 and repeat after 200, out of step with the cut at 257, so a
    // lost or swapped piece would show.
    for (int i = 0; i < 1000; i++) story += (char16_t)(0x0400 + i % 200);
    EXPECT_EQ(ExportOne({story.substr(0, 257), story.substr(257)}), BigEndian(u"\uFEFF" + story));

    CFile* none = nullptr;
    // The count is held by reference. Starting at 7 shows that construction leaves it alone, after
    // which 257 units raise it from 0 to 257 and occupy two queue entries.
    int32_t count = 7;
    CUnicodeExtruder extruder(none, count);
    EXPECT_EQ(count, 7); // the exporter zeroes its count when the story opens
    count = 0;
    extruder.GetData((const uint16_t*)story.data(), 257);
    EXPECT_EQ(count, 257);
    EXPECT_EQ(extruder.fQueue->GetSize(), 2);
    EXPECT_EQ(extruder.More(), 0);
}

TEST(UnicodeExporter, EverySheetHasItsOwnFileAndMark)
{
    // The empty middle sheet must yield a bare mark, and the split word must join up without a
    // second mark.
    std::vector<std::string> files = Export({{u"one\r"}, {}, {u"th", u"ree\r"}});
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0], BigEndian(u"\uFEFFone\r"));
    EXPECT_EQ(files[1], Bytes({0xFE, 0xFF}));
    EXPECT_EQ(files[2], BigEndian(u"\uFEFFthree\r"));
}

TEST(UnicodeExporter, AMarkThatCannotBeWrittenFailsTheSheet)
{
    // On Linux this device refuses writes with a disk-full error. Systems without it skip the
    // test.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    std::unique_ptr<CBaseTranslator> exporter(TL_UNICODE_EXP_NEW(&TL_UNICODE_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->file.fName = Uni("full");
    block->file.fFolder = Uni("/dev/");
    block->selector = 1;
    // The error arrives on opening the sheet, which shows that the mark is not held back until
    // text comes. Closing afterwards must still succeed.
    EXPECT_EQ(exporter->CallTranslator(block.get()), kDskFulErr);
    block->selector = 22;
    EXPECT_EQ(exporter->CallTranslator(block.get()), 0);
    CBaseTask::DestroyBlock(block.get());
}

TEST(UnicodeExporter, Descriptor)
{
    EXPECT_STREQ(TL_UNICODE_EXP.name, "Unicode");
    EXPECT_STREQ(TL_UNICODE_EXP.family, "Unicode");
    EXPECT_EQ(TL_UNICODE_EXP.kind, 23);
    EXPECT_EQ(TL_UNICODE_EXP.flagsA, 0x7F);
    EXPECT_EQ(TL_UNICODE_EXP.flagsB, 0xAC);
    // 0xAC shifted right by two is 0x2B, whose low three bits are 3.
    EXPECT_EQ((TL_UNICODE_EXP.flagsB >> 2) & 7, 3);
    EXPECT_EQ(TL_UNICODE_EXP.flagsC, 0x18);
    EXPECT_EQ(TL_UNICODE_EXP.storyMask, 0);
    EXPECT_EQ(TL_UNICODE_EXP.fileTypes[0].type, BFourCC("TEXT"));
    EXPECT_EQ(TL_UNICODE_EXP.fileTypes[0].creator, BFourCC("ttxt"));
    EXPECT_STREQ(TL_UNICODE_EXP.fileTypes[0].extension, "txt");
}
