/*
 * Pins down the preferences record: its default values, the offset of its fields in the big-endian
 * file image, and how that file is read, replaced or thrown away. Most tests encode a record and
 * look at the bytes by offset, which catches a moved field that a mere round trip would miss. The
 * file tests work through the global gPreferences, so they set it before each read to show what
 * the read changed. Those that use files create a temporary home first, because the paths come
 * from the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BFile.h"
#include "BFolders.h"
#include "BPreferences.h"
#include "BResources.h"

namespace fs = std::filesystem;

namespace {

// A private home for the test: preferences, Documents and the Desktop go there.
class Home {
public:
    // Has to exist before the code under test looks for a path, so tests declare it first. mkdtemp
    // replaces the X characters in the array, which is why the template is not a constant.
    Home()
    {
        char tmpl[] = "/tmp/marlet-prefs-XXXXXX";
        fPath = mkdtemp(tmpl);
        setenv("HOME", fPath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fPath + "/config").c_str(), 1);
    }
    ~Home() { fs::remove_all(fPath); }
    std::string PrefsFile() const { return fPath + "/config/marlet/marlet.prefs"; }
    std::string fPath;
};

std::vector<uint8_t> Encoded(const Preferences& p)
{
    // Filled with 0xEE, so a byte that EncodePreferences leaves unwritten differs from the zeros
    // expected in a default record.
    std::vector<uint8_t> bytes(kPreferencesSize, 0xEE);
    EncodePreferences(p, bytes.data());
    return bytes;
}

// Reads a big-endian number: the bytes 01 02 give 258. The offset must leave room for two bytes.
uint16_t At16(const std::vector<uint8_t>& b, size_t offset) { return (uint16_t)(b[offset] << 8 | b[offset + 1]); }

void SetName(HFSUniStr255& n, uint16_t& next)
{
    std::memset(&n, 0, sizeof n);
    // The length stays within 1 to 255: next = 1 gives 2, and next = 254 gives 255. All 255 units
    // are filled whatever the length, so the units behind the name are compared too.
    n.length = (uint16_t)(next % 255 + 1);
    for (int i = 0; i < 255; i++) n.unicode[i] = next++;
}

// The calls follow the order of the fields in the file. Since next runs on from field to field,
// two swapped fields would show different numbers.
void Fill(ConverterPrefs& c, uint16_t& next)
{
    for (size_t i = 0; i < sizeof c.exporterName - 1; i++) c.exporterName[i] = (char)('A' + next++ % 26);
    // The 64th byte stays zero, because the decoder ends the name there and a letter would not
    // survive the round trip.
    c.exporterName[63] = 0;
    c.destinationMode = (int16_t)next++;
    SetName(c.chosenDisplay, next);
    SetName(c.chosenName, next);
    SetName(c.chosenParent, next);
    c.openAfter = (int16_t)next++;
    SetName(c.appName, next);
    SetName(c.appFolder, next);
    SetName(c.destDisplay, next);
    SetName(c.askedName, next);
    c.redirectCount = (int16_t)next++;
    SetName(c.askedParent, next);
}

// Every field of the record holds a value no other field holds.
Preferences Distinct()
{
    Preferences p;
    std::memset(&p, 0, sizeof p);
    uint16_t next = 1;
    for (int16_t* f : {&p.reserved0, &p.dumpMessages, &p.openIntermediate, &p.checkBox5005, &p.dontAskContextual,
                       &p.dontAskMappings, &p.dontAskManyResults, &p.dontAskUnrecognised, &p.answerUnrecognised,
                       &p.datedNames, &p.savedFrameInterface})
        *f = (int16_t)next++;
    Fill(p.docx, next);
    Fill(p.xlsx, next);
    p.keepLog = (int16_t)next++;
    SetName(p.logFolderName, next);
    p.endOfRun = (int16_t)next++;
    SetName(p.logFolderParent, next);
    SetName(p.soundName, next);
    SetName(p.soundsFolder, next);
    p.tablePolicy = (int16_t)next++;
    for (int16_t& v : p.subStoryModes) v = (int16_t)next++;
    for (int16_t& v : p.numberedLines) v = (int16_t)next++;
    for (uint8_t& b : p.reserved10448) b = (uint8_t)next++;
    p.manyResultsRefused = (int16_t)next++;
    for (uint8_t& b : p.padding10474) b = (uint8_t)next++;
    for (uint8_t& b : p.reserved10476) b = (uint8_t)next++;
    for (int16_t* f : {&p.frameSaved, &p.frameTop, &p.frameLeft, &p.frameHeight, &p.frameWidth}) *f = (int16_t)next++;
    for (uint8_t& b : p.padding10538) b = (uint8_t)next++;
    // 1.5 and -2.25 have short exact bit patterns, and 1e300 needs a large exponent, so a wrong
    // byte order cannot go unnoticed.
    p.reserved10540[0] = 1.5;
    p.reserved10540[1] = -2.25;
    p.reserved10540[2] = 1e300;
    return p;
}

} // namespace

// The expected bytes are put together by hand and not with the encoder, so an error in the layout
// cannot hide on both sides.
TEST(Preferences, DefaultRecordBytes)
{
    Home home;
    BReloadResources();
    Preferences p;
    SetDefaultPreferences(p);
    std::vector<uint8_t> expected(kPreferencesSize, 0);
    std::memcpy(&expected[22], "RTF", 3);
    // The field is two bytes at 1602 and 1603 within the converter's part. A big-endian 1 has its
    // set bit in the second byte.
    expected[22 + 1603] = 1; // open after converting
    std::memcpy(&expected[4188], "CSV", 3);
    expected[4188 + 1603] = 1;
    // The bundle's sounds folder: its length, its big-endian units and zeros after them.
    std::string sounds = std::string(BGetResourcesFolder()) + "Sounds/";
    expected[9894] = (uint8_t)(sounds.size() >> 8);
    expected[9895] = (uint8_t)sounds.size();
    // Each character takes two bytes and goes into the lower one, at an odd offset: the first
    // lands on 9897. This holds for a path in plain ASCII.
    for (size_t i = 0; i < sounds.size(); i++) expected[9896 + 2 * i + 1] = (uint8_t)sounds[i];
    EXPECT_EQ(Encoded(p), expected);
    EXPECT_EQ(p.SubStoryPolicy(6), 0);
    EXPECT_EQ(p.NumberedLine(6), 0);
}

TEST(Preferences, DefaultSoundsFolderIsTheBundlesLocalizedResource)
{
    Home home;
    std::string res = home.fPath + "/res/";
    fs::create_directories(res + "English.lproj/Sounds");
    // MARLET_RESOURCES must be set when the tests run, since a string cannot be made from a null
    // pointer.
    fs::copy_file(std::string(std::getenv("MARLET_RESOURCES")) + "/English.lproj/Localizable.strings",
                  res + "English.lproj/Localizable.strings");
    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    std::string old = std::getenv("MARLET_RESOURCES");
    setenv("MARLET_RESOURCES", res.c_str(), 1);
    BReloadResources();
    Preferences p;
    SetDefaultPreferences(p);
    // The old folder is put back and loaded before the checks, so a failed one cannot leave later
    // tests with resources that are about to be deleted.
    setenv("MARLET_RESOURCES", old.c_str(), 1);
    BReloadResources();
    std::string folder = getchar(p.soundsFolder);
    EXPECT_EQ(folder, res + "English.lproj/Sounds/");
    std::vector<uint8_t> b = Encoded(p);
    EXPECT_EQ(At16(b, 9894), folder.size());
    EXPECT_EQ(At16(b, 9896), '/');
}

// The offsets follow from the sizes: a converter's part takes 4166 bytes, so the first at 22 ends
// where the second begins, at 4188, and that one ends at 8354. A kind's sub-story mode sits at
// 10410 plus twice the kind, so kind 4 is at 10418.
TEST(Preferences, EveryFieldAtItsOffsetAndBack)
{
    Preferences p = Distinct();
    std::vector<uint8_t> b = Encoded(p);
    struct Slot { size_t offset; int value; };
    const Slot slots[] = {
        {0, p.reserved0}, {2, p.dumpMessages}, {4, p.openIntermediate}, {12, p.dontAskManyResults},
        {14, p.dontAskUnrecognised}, {16, p.answerUnrecognised}, {18, p.datedNames}, {20, p.savedFrameInterface},
        {22 + 64, p.docx.destinationMode}, {22 + 66, p.docx.chosenDisplay.length}, {22 + 1602, p.docx.openAfter},
        {22 + 1604, p.docx.appName.length}, {22 + 3652, p.docx.redirectCount}, {22 + 3654, p.docx.askedParent.length},
        {4188 + 1602, p.xlsx.openAfter}, {4188 + 3652, p.xlsx.redirectCount}, {8354, p.keepLog},
        {8868, p.endOfRun}, {9894, p.soundsFolder.length}, {10406, p.tablePolicy},
        {10412, p.SubStoryPolicy(1)}, {10418, p.SubStoryPolicy(4)}, {10422, p.SubStoryPolicy(6)},
        {10426, p.SubStoryPolicy(8)}, {10432, p.NumberedLine(1)}, {10442, p.NumberedLine(6)},
        {10446, p.NumberedLine(8)}, {10472, p.manyResultsRefused}, {10528, p.frameSaved}, {10530, p.frameTop},
        {10536, p.frameWidth},
    };
    for (const Slot& s : slots) EXPECT_EQ(At16(b, s.offset), (uint16_t)s.value) << "offset " << s.offset;
    EXPECT_EQ(std::string((const char*)&b[4188], 63), std::string(p.xlsx.exporterName));
    // The 2 skips the length, so this is the first unit of the name.
    EXPECT_EQ(At16(b, 22 + 578 + 2), p.docx.chosenName.unicode[0]);
    // 1.5 as a big-endian double.
    const uint8_t onePointFive[8] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(&b[10540], onePointFive, 8), 0);

    Preferences back;
    // A field the decoder skips keeps its 0xAB bytes and makes the comparison below fail.
    std::memset(&back, 0xAB, sizeof back);
    DecodePreferences(b.data(), back);
    // Compared in encoded form, so padding in memory plays no part.
    EXPECT_EQ(Encoded(back), b);
    EXPECT_EQ(back.docx.askedParent.unicode[254], p.docx.askedParent.unicode[254]);
    EXPECT_EQ(back.reserved10540[2], 1e300);
    EXPECT_EQ(back.manyResultsRefused, p.manyResultsRefused);
}

// With all bits set, a stored length of 65535 comes down to 255, and the exporter name is cut by a
// zero in its last byte, leaving 63 characters. Plain numbers are not limited: 0xFFFF is read as
// -1.
TEST(Preferences, StoredLengthsAndNamesAreBoundedOnRead)
{
    std::vector<uint8_t> b(kPreferencesSize, 0xFF);
    Preferences p;
    DecodePreferences(b.data(), p);
    EXPECT_EQ(p.docx.chosenName.length, 255);
    EXPECT_EQ(p.soundsFolder.length, 255);
    EXPECT_EQ(p.xlsx.askedParent.length, 255);
    EXPECT_EQ(std::strlen(p.docx.exporterName), 63u);
    EXPECT_EQ(p.dumpMessages, -1);
}

TEST(Preferences, FileOfTheRightSizeIsReadAnyOtherIsDeleted)
{
    Home home;
    SetDefaultPreferences(gPreferences);
    // No file: the defaults stay.
    ReadPreferences();
    EXPECT_STREQ(gPreferences.docx.exporterName, "RTF");

    Preferences stored = Distinct();
    gPreferences = stored;
    ASSERT_EQ(WritePreferences(), 0);
    EXPECT_EQ(fs::file_size(home.PrefsFile()), (uintmax_t)kPreferencesSize);
    // Nothing but the file itself is left in the folder.
    int items = 0;
    // A temporary file left over from the writing would raise the count to 2.
    for (auto& e : fs::directory_iterator(home.fPath + "/config/marlet")) items += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(items, 1);

    // Going back to the defaults first means the stored values can only come from the file.
    SetDefaultPreferences(gPreferences);
    ReadPreferences();
    EXPECT_EQ(Encoded(gPreferences), Encoded(stored));

    // One byte too few and one too many: the size must match exactly. Each round writes the file
    // anew because the read before deleted it.
    for (int delta : {-1, +1}) {
        std::vector<char> bytes(kPreferencesSize + delta, 0);
        std::ofstream(home.PrefsFile(), std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
        SetDefaultPreferences(gPreferences);
        ReadPreferences();
        EXPECT_FALSE(fs::exists(home.PrefsFile())) << delta;
        EXPECT_STREQ(gPreferences.xlsx.exporterName, "CSV");
    }
}

// The second write must leave one record, neither appended to the first nor mixed with it, so the
// size is checked along with the two changed fields.
TEST(Preferences, WritingReplacesTheFileWhole)
{
    Home home;
    SetDefaultPreferences(gPreferences);
    ASSERT_EQ(WritePreferences(), 0);
    gPreferences.docx.destinationMode = kAskEachTime;
    gPreferences.datedNames = 1;
    ASSERT_EQ(WritePreferences(), 0);
    std::ifstream in(home.PrefsFile(), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(b.size(), (size_t)kPreferencesSize);
    EXPECT_EQ(At16(b, 22 + 64), kAskEachTime);
    EXPECT_EQ(At16(b, 18), 1);
}

TEST(Preferences, ConversionSettings)
{
    // Cleared first, so the values below must come from the call. 0xE0 has the upper three bits of
    // a byte set, 255 all eight.
    gSettings = ConversionSettings{0, 0, 0};
    GetConversionSettings();
    EXPECT_EQ(gSettings.textShare, 100);
    EXPECT_EQ(gSettings.switches, 0xE0);
    EXPECT_EQ(gSettings.subStoryMask, 255);
}
