/*
 * Drives the plain text exporter through its numbered selectors and checks what reaches the disk:
 * the text in the file and the style resource in an extended attribute beside it. Helpers fill a
 * parameter block, send start, story, chunk and end selectors in that order, then decode the
 * resource from its big-endian bytes. A replacement for setxattr, steered by two globals, imitates
 * file systems that refuse or limit attributes. Other tests call the style image, the font lookup
 * and the descriptor tables directly.
 */
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BFile.h"
#include "PFiles.h"
#include "TL_HTML_exp.h"
#include "TL_TEXT_exp.h"
#include "TL_Unicode_exp.h"
#include "TranslatorFixtures.h"

// The file system as one without user attributes (refuse 1), or one that keeps values of
// at most limit bytes, as ext4 keeps one block; otherwise the real call.
namespace {
// Both switches are shared by the whole process, so a test that sets one must put it back to 0
// before later tests save attributes.
int gRefuse = 0;
size_t gLimit = 0;
} // namespace

// Defining the function in the test program makes calls linked here reach it instead of the C
// library's. The real work goes through the raw system call, because calling setxattr by name
// would come straight back here.
extern "C" int setxattr(const char* path, const char* name, const void* value, size_t size, int flags) noexcept
{
    if (gRefuse == 1) {
        errno = ENOTSUP;
        return -1;
    }
    if (gLimit && size > gLimit) {
        errno = ENOSPC;
        return -1;
    }
    return (int)syscall(SYS_setxattr, path, name, value, size, flags);
}

namespace {

uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    // Each byte is widened to unsigned before the shift, since a high byte of 0x80 or more would
    // not fit a signed int. The checked at() makes a truncated file throw instead of reading past
    // its end.
    return (uint32_t)b.at(at) << 24 | (uint32_t)b.at(at + 1) << 16 | (uint32_t)b.at(at + 2) << 8 | b.at(at + 3);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b.at(at) << 8 | b.at(at + 1)); }

// The data of one resource of a resource file, read from its layout: the header gives the
// offsets and lengths of the data and the map; the map's type list gives, for each type,
// its reference list, whose entries hold the id and the offset of the data (3 bytes, from
// the start of the data), where a 4-byte length precedes the bytes.
bool FindResource(const std::vector<uint8_t>& file, uint32_t type, int16_t id, std::vector<uint8_t>& out)
{
    // A missing attribute arrives as an empty vector and ends here as not found.
    if (file.size() < 16) return false;
    const size_t dataOff = Get32(file, 0), mapOff = Get32(file, 4);
    const size_t typeList = mapOff + Get16(file, mapOff + 24);
    // The stored number is the count less one. An empty list holds 0xFFFF, which the mask turns
    // into 0 and not 65536.
    const int types = (Get16(file, typeList) + 1) & 0xFFFF;
    for (int t = 0; t < types; t++) {
        // The list opens with its 2-byte count, then come entries of 8 bytes: type, number of
        // resources less one, and the offset of the references, measured from the start of this
        // list.
        const size_t entry = typeList + 2 + 8 * t;
        if (Get32(file, entry) != type) continue;
        const int count = Get16(file, entry + 4) + 1;
        const size_t refs = typeList + Get16(file, entry + 6);
        for (int r = 0; r < count; r++) {
            const size_t ref = refs + 12 * r;
            if ((int16_t)Get16(file, ref) != id) continue;
            // Byte 4 of a reference holds attribute flags, so the 3-byte offset starts at byte 5.
            const size_t at = dataOff + ((size_t)file.at(ref + 5) << 16 | (size_t)file.at(ref + 6) << 8 | file.at(ref + 7));
            const size_t length = Get32(file, at);
            out.assign(file.begin() + (long)at + 4, file.begin() + (long)(at + 4 + length));
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> Attribute(const std::string& path, const char* name)
{
    // A call with size 0 only asks for the length. A missing attribute gives -1, which is treated
    // like an empty one.
    ssize_t n = getxattr(path.c_str(), name, nullptr, 0);
    if (n <= 0) return {};
    std::vector<uint8_t> bytes((size_t)n);
    getxattr(path.c_str(), name, bytes.data(), bytes.size());
    return bytes;
}

// One decoded style element. In the file it takes 20 bytes in this field order, and it is read
// field by field because the stored numbers are big-endian.
struct Element {
    int32_t start;
    int16_t height, ascent, font;
    uint8_t face, filler;
    int16_t size;
    uint16_t red, green, blue;
};

// The count is what the resource claims and the elements are what its bytes really hold, so tests
// can compare the two.
struct Styl {
    bool present = false;
    size_t forkSize = 0; // the whole resource file
    std::vector<uint8_t> bytes;
    int16_t count = 0;
    std::vector<Element> elements;
};

Styl ReadStyl(const std::string& path)
{
    Styl s;
    std::vector<uint8_t> fork = Attribute(path, "user.com.apple.ResourceFork");
    s.forkSize = fork.size();
    if (!FindResource(fork, BFourCC("styl"), 128, s.bytes)) return s;
    s.present = true;
    s.count = (int16_t)Get16(s.bytes, 0);
    // The loop goes by the number of bytes and ignores the stored count. A tail shorter than 20
    // bytes is not decoded.
    for (size_t at = 2; at + 20 <= s.bytes.size(); at += 20) {
        Element e;
        e.start = (int32_t)Get32(s.bytes, at);
        e.height = (int16_t)Get16(s.bytes, at + 4);
        e.ascent = (int16_t)Get16(s.bytes, at + 6);
        e.font = (int16_t)Get16(s.bytes, at + 8);
        e.face = s.bytes[at + 10];
        e.filler = s.bytes[at + 11];
        e.size = (int16_t)Get16(s.bytes, at + 12);
        e.red = Get16(s.bytes, at + 14);
        e.green = Get16(s.bytes, at + 16);
        e.blue = Get16(s.bytes, at + 18);
        s.elements.push_back(e);
    }
    return s;
}

// One chunk of 8-bit text with the style of its run.
struct Piece {
    std::string bytes;
    // Tenths of a point, so 100 is a 10 point run.
    int16_t size = 100;
    uint32_t face = 0;
    RGBColor fore = kColorBlack;
    int16_t leading = 240;
    int16_t unit = -1;
    int16_t font = 0; // from 1, the font prepare added in that place; 0 the default record's
};

struct Output {
    std::string text;
    Styl styl;
};

// Sends the exporter one sheet: its start, the main story with the runs, its close and the
// end of the sheet; answers the file's text and its style resource.
Output Export(const std::vector<Piece>& runs, const std::function<std::vector<int16_t>(XParamBlock*)>& prepare = nullptr)
{
    TempFolder dir;
    dir.Write("out.txt", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_TEXT_EXP_NEW(&TL_TEXT_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    std::vector<int16_t> fonts;
    // Runs after the block is built and before the first selector, so fonts are in place when the
    // exporter starts. The ids it answers are what the runs' font numbers index.
    if (prepare) fonts = prepare(block.get());
    std::vector<uint8_t> buffer(kChunkBufferSize);
    block->file.fName = Uni("out.txt");
    block->file.fFolder = dir.Folder();
    // Each selector must both return 0 and leave the yes reply in the selector field, which is why
    // the field is set anew for every call.
    auto send = [&](int16_t selector) {
        block->selector = selector;
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
        EXPECT_EQ(block->selector, kReplyYes) << selector;
    };
    send(0);
    send(1);
    block->storyKind = kStoryMain;
    send(10);
    for (const Piece& r : runs) {
        // Form and rule go back to their defaults for each run, so a run differs from the one
        // before only by what its piece sets.
        DefForm(block->form);
        DefRule(block->rule);
        block->form.txtSize = r.size;
        block->form.txtFace = r.face;
        block->form.txtFore = r.fore;
        if (r.font) block->form.txtFontAscii = block->form.txtFontHAnsi = fonts.at((size_t)r.font - 1);
        block->rule.leading = r.leading;
        block->rule.leadingUnit = r.unit;
        // The copy has no length check, so the bytes of a run must fit in kChunkBufferSize.
        std::memcpy(buffer.data(), r.bytes.data(), r.bytes.size());
        block->textBuffer = buffer.data();
        block->textLength = (int32_t)r.bytes.size();
        send(12);
    }
    send(21);
    send(22);
    send(23);
    CBaseTask::DestroyBlock(block.get());
    // The files are read only after the closing selectors, because text and styles may be held
    // back until then.
    return {dir.Read("out.txt"), ReadStyl(dir.Path("out.txt"))};
}

} // namespace

TEST(TextExporter, EmptyStoryGivesAnEmptyFileAndNoStyles)
{
    Output out = Export({});
    EXPECT_EQ(out.text, "");
    EXPECT_FALSE(out.styl.present);
}

// Both runs carry the same style, so the second adds no element and the resource is 2 + 20 = 22
// bytes. Only the low byte of the face is stored, which drops the 0x1000 bit.
TEST(TextExporter, OneRunGivesOneElementAtTheStart)
{
    RGBColor teal = {0x0102, 0x8000, 0xFFFE};
    Output out = Export({{"Hello\r", 120, kFaceBold | kFaceItalic | 0x1000, teal}, {"world\r", 120, 0x1003, teal}});
    EXPECT_EQ(out.text, "Hello\rworld\r");
    ASSERT_TRUE(out.styl.present);
    ASSERT_EQ(out.styl.bytes.size(), 22u);
    EXPECT_EQ(out.styl.count, 1);
    const Element& e = out.styl.elements[0];
    EXPECT_EQ(e.start, 0);
    EXPECT_EQ(e.height, 16);
    EXPECT_EQ(e.ascent, 12);
    EXPECT_EQ(e.font, 1); // the default record names no font
    EXPECT_EQ(e.face, 0x03);
    EXPECT_EQ(e.filler, 0);
    EXPECT_EQ(e.size, 12);
    EXPECT_EQ(e.red, 0x0102);
    EXPECT_EQ(e.green, 0x8000);
    EXPECT_EQ(e.blue, 0xFFFE);
}

TEST(TextExporter, ElementsFollowTheRunsAndTheirLeading)
{
    // Points are tenths cut down, so 95 gives 9, and size 0 keeps 0 points but gets an ascent of
    // 12. With unit 1 the leading is in twentieths: 280 gives 14, and 10 gives 1 and not 0. With
    // unit -1, 480 doubles the height of 16, while 360 and 720 fall back to 16. Those two give
    // equal results but must stay separate elements, so runs are not merged by their derived
    // values.
    struct Case {
        int16_t size, leading, unit;
        int16_t height, points, ascent;
    } cases[] = {
        {95, 240, -1, 16, 9, 9},   {100, 480, -1, 32, 10, 10}, {100, 360, -1, 16, 10, 10},
        {100, 720, -1, 16, 10, 10}, {100, 280, 1, 14, 10, 10},  {240, 240, 1, 12, 24, 24},
        {100, 10, 1, 1, 10, 10},    {100, 300, 0, 16, 10, 10},  {0, 240, -1, 16, 0, 12},
    };
    std::vector<Piece> runs;
    for (const Case& c : cases) {
        Piece r;
        r.bytes = "ab";
        r.size = c.size;
        r.leading = c.leading;
        r.unit = c.unit;
        runs.push_back(r);
    }
    Output out = Export(runs);
    ASSERT_EQ(out.styl.elements.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); i++) {
        const Element& e = out.styl.elements[i];
        // Every run is two bytes long, so element i starts at 2 * i.
        EXPECT_EQ(e.start, (int32_t)(2 * i)) << i;
        EXPECT_EQ(e.height, cases[i].height) << i;
        EXPECT_EQ(e.size, cases[i].points) << i;
        EXPECT_EQ(e.ascent, cases[i].ascent) << i;
    }
}

TEST(TextExporter, ControlBytesBecomeLineEndsTabsAndSlashes)
{
    // The literal is cut into pieces because a hex escape takes all hex digits after it: \x1A
    // followed directly by b would be read as one number. Byte 0x1A becomes a slash, 0x05 to 0x08
    // become line ends, the tab stays, and 0x01, 0x0B, 0x13 and 0x16 vanish.
    Output out = Export({{"a\x1A" "b\x05" "c\x06" "d\x07" "e\x08" "f\tg\x16h\x01i\x13\x0B" "\xE9\x80\x7F\r"}});
    EXPECT_EQ(out.text, "a/b\rc\rd\re\rf\tghi\xE9\x80\x7F\r");
    // A chunk whose bytes all vanish still starts its element, at the same offset as the next.
    out = Export({{"ab"}, {"\x01\x16", 200}, {"cd", 300}});
    EXPECT_EQ(out.text, "abcd");
    ASSERT_EQ(out.styl.count, 3);
    EXPECT_EQ(out.styl.elements[1].start, 2);
    EXPECT_EQ(out.styl.elements[2].start, 2);
}

TEST(TextExporter, ManyRunsGrowTheImageAndTheResourceIsExact)
{
    std::vector<Piece> runs;
    std::string expected;
    for (int i = 0; i < 150; i++) {
        Piece r;
        r.bytes = std::string(3, (char)('a' + i % 26));
        // A red value of its own for each run keeps neighbours from merging, so 150 runs must give
        // 150 elements.
        r.fore = RGBColor{(uint16_t)i, 0, 0};
        runs.push_back(r);
        expected += r.bytes;
    }
    Output out = Export(runs);
    EXPECT_EQ(out.text, expected);
    ASSERT_EQ(out.styl.bytes.size(), 2u + 20 * 150);
    EXPECT_EQ(out.styl.count, 150);
    for (int i = 0; i < 150; i++) {
        EXPECT_EQ(out.styl.elements[i].start, 3 * i);
        EXPECT_EQ(out.styl.elements[i].red, i);
    }
}

TEST(TextFormat, ImageGrowsByAHundredAndTheCountStopsAtItsLimit)
{
    CTEXTFormat format;
    qzb_Format record{};
    record.leadingUnit = -1;
    record.leading = 240;
    // The all-zero record is the starting "last" format: it adds nothing.
    qzb_Format zero{};
    EXPECT_EQ(format.DiffFormat(&zero), 0);
    for (int32_t i = 0; i < 101; i++) {
        record.size = (int16_t)(i + 1);
        ASSERT_EQ(format.AddFormat(&record, i), 0);
    }
    // The 101st element no longer fits in the first hundred, so the image now has room for 200: 2
    // + 20 * 200 = 4002 bytes.
    EXPECT_EQ(format.Capacity(), 4002);
    for (int32_t i = 101; i < kStylMaxElements + 5; i++) {
        // The changing red makes each record differ from the last, so it is the limit and not
        // merging that stops the count.
        record.size = (int16_t)(i % 2 + 1);
        record.color.red = (uint16_t)i;
        // Adding still answers 0 beyond the limit, so a very long story is not an error; it just
        // gains no more elements.
        ASSERT_EQ(format.AddFormat(&record, i), 0);
    }
    EXPECT_EQ(format.Count(), 32767);
    // The count is stored as a signed 16-bit big-endian number, and 32767, the largest one, is 7F
    // FF.
    EXPECT_EQ(format.Image()[0], 0x7F);
    EXPECT_EQ(format.Image()[1], 0xFF);
    // The last element kept is the one that began at the limit; later runs are merged into it.
    const uint8_t* last = format.Image() + 2 + 20 * (32767 - 1);
    // Each record was added at an offset equal to its index, so 32766 shows that the last slot was
    // not overwritten by the later calls.
    EXPECT_EQ((int32_t)(last[0] << 24 | last[1] << 16 | last[2] << 8 | last[3]), 32766);
}

// Names match without regard to case, and an unknown name or a null pointer gives 1. Calibri
// therefore shows the fallback, both in the lookup and in the exported element.
TEST(TextExporter, FontIsTheFamilyNumberOfItsName)
{
    EXPECT_EQ(FontFamilyNumber("Geneva"), 3);
    EXPECT_EQ(FontFamilyNumber("times new roman"), 20);
    EXPECT_EQ(FontFamilyNumber("Courier New"), 22);
    EXPECT_EQ(FontFamilyNumber("Calibri"), 1);
    EXPECT_EQ(FontFamilyNumber(nullptr), 1);

    Output out = Export({{"a", 100, 0, kColorBlack, 240, -1, 1}, {"b", 100, 0, kColorBlack, 240, -1, 2},
                         {"c", 100, 0, kColorBlack, 240, -1, 3}},
                        [](XParamBlock* block) {
                            block->fonts = new CFontArray;
                            std::vector<int16_t> ids;
                            for (const char* name : {"Calibri", "Helvetica", "Monaco"}) {
                                XFont f{};
                                std::strcpy(f.fontPCName, name);
                                // A piece names a font by its place in this list, counted from 1,
                                // while the form receives the id that AddFont answered.
                                ids.push_back(CBaseTask::AddFont(&f, block));
                            }
                            return ids;
                        });
    ASSERT_EQ(out.styl.count, 3);
    EXPECT_EQ(out.styl.elements[0].font, 1);
    EXPECT_EQ(out.styl.elements[1].font, 21);
    EXPECT_EQ(out.styl.elements[2].font, 4);
}

// Follows the moment of writing. The 257 characters have no line end and stay in memory, the line
// end joins them, and the next chunk sends both to the file. The final y then waits until selector
// 21.
TEST(TextExporter, LongTextWaitsForTheNextLineOrTheClose)
{
    TempFolder dir;
    dir.Write("out.txt", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_TEXT_EXP_NEW(&TL_TEXT_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->file.fName = Uni("out.txt");
    block->file.fFolder = dir.Folder();
    std::string text(257, 'x');
    // The string behind a literal argument is gone once this call returns, so text the exporter
    // holds back must be its own copy.
    auto send = [&](int16_t selector, const std::string& bytes = "") {
        block->selector = selector;
        block->textBuffer = (void*)bytes.data();
        block->textLength = (int32_t)bytes.size();
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
    };
    send(1);
    block->storyKind = kStoryMain;
    send(10);
    send(12, text);
    EXPECT_EQ(dir.Read("out.txt"), "");
    send(12, "\r");
    send(12, "y");
    EXPECT_EQ(dir.Read("out.txt"), text + "\r"); // written when the chunk after a line end came
    send(21);
    EXPECT_EQ(dir.Read("out.txt"), text + "\ry");
    send(22);
    CBaseTask::DestroyBlock(block.get());
}

// A failed write closes the file in the base class; the extruder left behind is released
// without writing through it, whether the sheet's end comes or the exporter goes at once.
TEST(TextExporter, FailedStoryNeverWritesThroughTheClosedFile)
{
    // This device accepts an open but fails every write as if the disk were full. Where it does
    // not exist, the test has nothing to work with and is skipped.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    for (bool sheetEnd : {true, false}) {
        std::unique_ptr<CBaseTranslator> exporter(TL_TEXT_EXP_NEW(&TL_TEXT_EXP));
        std::unique_ptr<XParamBlock> block(new XParamBlock());
        CBaseTask::BuildBlock(nullptr, block.get());
        block->file.fName = Uni("full");
        block->file.fFolder = Uni("/dev/");
        // Hands back the result instead of expecting 0, since one of the calls below has to fail.
        auto send = [&](int16_t selector, const char* bytes = "") {
            block->selector = selector;
            block->textBuffer = (void*)bytes;
            block->textLength = (int32_t)std::strlen(bytes);
            return exporter->CallTranslator(block.get());
        };
        ASSERT_EQ(send(1), 0);
        block->storyKind = kStoryMain;
        ASSERT_EQ(send(10), 0);
        // This chunk succeeds because it is only held. The write happens when the next one
        // arrives, so the disk error is reported for b and not for a.
        ASSERT_EQ(send(12, "a\r"), 0);
        EXPECT_EQ(send(12, "b"), kDskFulErr);
        if (sheetEnd) {
            EXPECT_EQ(send(22), 0);
        }
        CBaseTask::DestroyBlock(block.get());
        // In the second round no sheet end was sent, so the destructor itself has to clear up what
        // the failed write left.
        exporter.reset();
    }
}

TEST(TextExporter, ThreeSheetsGiveThreeFilesEachWithItsStyles)
{
    TempFolder dir;
    std::unique_ptr<CBaseTranslator> exporter(TL_TEXT_EXP_NEW(&TL_TEXT_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    auto send = [&](int16_t selector, const std::string& bytes = "") {
        block->selector = selector;
        block->textBuffer = (void*)bytes.data();
        block->textLength = (int32_t)bytes.size();
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
    };
    send(0);
    // Selectors 0 and 23 frame the whole export once, while 1, 10, 12, 21 and 22 repeat for each
    // sheet. The file name is changed before selector 1 of each round.
    for (int sheet = 0; sheet < 3; sheet++) {
        std::string name = "s" + std::to_string(sheet) + ".txt";
        dir.Write(name, "");
        block->file.fName = Uni(name);
        block->file.fFolder = dir.Folder();
        send(1);
        block->storyKind = kStoryMain;
        send(10);
        DefForm(block->form);
        block->form.txtSize = (int16_t)(100 + 20 * sheet);
        send(12, "cell\t" + std::to_string(sheet) + "\r");
        send(21);
        send(22);
    }
    send(23);
    CBaseTask::DestroyBlock(block.get());
    for (int sheet = 0; sheet < 3; sheet++) {
        std::string name = "s" + std::to_string(sheet) + ".txt";
        EXPECT_EQ(dir.Read(name), "cell\t" + std::to_string(sheet) + "\r");
        Styl s = ReadStyl(dir.Path(name));
        // One element, starting at 0 and with this sheet's own size of 10, 12 or 14 points, shows
        // that neither styles nor offsets carry over from the sheet before.
        ASSERT_EQ(s.count, 1) << name;
        EXPECT_EQ(s.elements[0].start, 0);
        EXPECT_EQ(s.elements[0].size, 10 + 2 * sheet);
    }
}

TEST(TextExporter, WithoutUserAttributesTheTextStaysAndTheLossIsToldOnce)
{
    testing::internal::CaptureStderr();
    gRefuse = 1;
    int before = platform::AttributesLostCount();
    // Two separate exporters lose their styles but the message may appear only once, so the note
    // of having told it must outlive a single exporter.
    Output first = Export({{"one\r"}});
    Output second = Export({{"two\r", 200}});
    // Cleared before the checks, so the tests that follow get the real call again.
    gRefuse = 0;
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(first.text, "one\r");
    EXPECT_EQ(second.text, "two\r");
    EXPECT_FALSE(first.styl.present);
    EXPECT_GT(platform::AttributesLostCount(), before);
    size_t at = log.find("keeps no user attributes");
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find("keeps no user attributes", at + 1), std::string::npos) << log;
}

TEST(TextExporter, AFileSystemThatHoldsFewerStylesKeepsTheFirstOnes)
{
    std::vector<Piece> runs;
    for (int i = 0; i < 400; i++) {
        Piece r;
        r.bytes = "ab";
        // The red value numbers the runs, which later proves that the elements kept are the first
        // ones, in order and without gaps.
        r.fore = RGBColor{(uint16_t)i, 0, 0};
        runs.push_back(r);
    }
    testing::internal::CaptureStderr();
    // The limit applies to the whole resource file, with its header and map, and not just to the
    // elements. All 400 would need 2 + 8000 bytes for the styles alone.
    gLimit = 4000; // about one block of ext4
    Output out = Export(runs);
    gLimit = 0;
    std::string log = testing::internal::GetCapturedStderr();
    // The text is complete, 400 runs of two bytes, although part of the styles was dropped.
    EXPECT_EQ(out.text.size(), 800u);
    ASSERT_TRUE(out.styl.present);
    ASSERT_GT(out.styl.count, 100);
    ASSERT_LT(out.styl.count, 400);
    EXPECT_EQ(out.styl.bytes.size(), 2u + 20 * (size_t)out.styl.count);
    // The largest part that fits: one more element would not.
    EXPECT_LE(out.styl.forkSize, 4000u);
    EXPECT_GT(out.styl.forkSize + 20, 4000u);
    for (int i = 0; i < out.styl.count; i++) EXPECT_EQ(out.styl.elements[i].red, i);
    EXPECT_NE(log.find("keeps the styles of its first"), std::string::npos) << log;
}

TEST(TextExporter, Descriptors)
{
    EXPECT_STREQ(TL_TEXT_EXP.name, "Text");
    EXPECT_STREQ(TL_TEXT_EXP.family, "Text");
    EXPECT_EQ(TL_TEXT_EXP.kind, 8);
    EXPECT_EQ(TL_TEXT_EXP.flagsA, 0xFF);
    EXPECT_EQ(TL_TEXT_EXP.flagsB, 0x8C);
    // The value 0x8C shifted right by two is 35, whose low three bits are 3.
    EXPECT_EQ((TL_TEXT_EXP.flagsB >> 2) & 7, 3);
    EXPECT_EQ(TL_TEXT_EXP.flagsC, 0x18);
    EXPECT_EQ(TL_TEXT_EXP.storyMask, 0);
    EXPECT_EQ(TL_TEXT_EXP.fileTypes[0].type, BFourCC("TEXT"));
    EXPECT_EQ(TL_TEXT_EXP.fileTypes[0].creator, BFourCC("ttxt"));
    EXPECT_STREQ(TL_TEXT_EXP.fileTypes[0].extension, "txt");
    EXPECT_EQ(TL_TEXT_EXP.fileTypes[1].type, BFourCC("????"));

    // CSV first, then (after RTF) Text and Unicode; HTML and the token dump have no row.
    std::vector<std::string> names;
    // A row with a null descriptor ends the table.
    for (XDescTable* row = exportDescTable; row->describe; row++) names.push_back(row->describe->name);
    // An assertion and not an expectation, because the lines below index from the end and would go
    // wrong on a shorter list.
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "CSV");
    EXPECT_EQ(names[names.size() - 2], "Text");
    EXPECT_EQ(names.back(), "Unicode");
    for (const std::string& n : names) EXPECT_TRUE(n != "HTML" && n != "Tokens") << n;
}
