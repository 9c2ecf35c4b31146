/*
 * Checks how CLanguage maps language tags to codes and scripts, characters to encodings, and
 * scripts to installed fonts. The constructor loads three text tables whose file names are strings
 * in the resource bundle, and throws when one is missing. One test reads the regular tables;
 * others write small ones of their own, so there CBundle has to exist before the CLanguage object
 * is made.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "BFailure.h"
#include "BFile.h"
#include "BLanguage.h"
#include "BResources.h"
#include "TestFolder.h"

namespace {
// Points the bundle at a folder of its own for the length of a test.
class CBundle {
public:
    explicit CBundle(const std::string& folder)
    {
        const char* old = std::getenv("MARLET_RESOURCES");
        // The old value is copied at once, because setenv may overwrite the storage that getenv
        // points to.
        fOld = old ? old : "";
        setenv("MARLET_RESOURCES", folder.c_str(), 1);
        // Resources are reloaded after each change of the variable, so that the next lookup goes
        // to the new folder.
        BReloadResources();
    }
    ~CBundle()
    {
        setenv("MARLET_RESOURCES", fOld.c_str(), 1);
        BReloadResources();
    }

private:
    std::string fOld;
};

void MakeBundle(const CTestFolder& dir, const std::string& map, const std::string& exceptions,
                const std::string& blocks)
{
    mkdir((dir / "English.lproj").c_str(), 0700);
    // The numbers lead to the file names: 10707 to the languages, 10708 to the exceptions and
    // 10709 to the character blocks.
    CTestFolder::Write(dir / "English.lproj/Localizable.strings",
                       "\"10707\" = \"map.txt\";\n\"10708\" = \"exc.txt\";\n\"10709\" = \"blk.txt\";\n");
    CTestFolder::Write(dir / "map.txt", map);
    CTestFolder::Write(dir / "exc.txt", exceptions);
    CTestFolder::Write(dir / "blk.txt", blocks);
}
} // namespace

TEST(Language, BundleTables)
{
    CLanguage lang;
    EXPECT_EQ(gLanguage, &lang);
    char tag[] = "en-US";
    // The call cuts the tag at the hyphen in the caller's own array, so tags must be writable and
    // not literals.
    EXPECT_EQ(lang.Language2Code(tag), 1033);
    EXPECT_STREQ(tag, "en");
    // A number is taken as the code itself, an unknown tag falls back to 1033, and case does not
    // matter.
    char digits[] = "1049", unknown[] = "xx", fr[] = "FR-ca", zz[] = "zz", ja[] = "ja";
    EXPECT_EQ(lang.Language2Code(digits), 1049);
    EXPECT_EQ(lang.Language2Code(unknown), 1033);
    EXPECT_EQ(lang.Language2Code(fr), 1036);
    EXPECT_EQ(lang.Language2Script(zz), BFourCC("Latn"));
    EXPECT_EQ(lang.Language2Script(ja), BFourCC("Jpan"));
    char zh[] = "zh-TW";
    XLangInfo* info = lang.Language2Info(zh);
    ASSERT_NE(info, nullptr);
    // The region is dropped, so "zh-TW" finds the general entry for "zh"; traditional script is
    // its second choice.
    EXPECT_STREQ(info->description, "Chinese (PRC)");
    EXPECT_EQ(info->scripts[1].code, BFourCC("Hant"));

    struct Case { uint16_t ch; short language; uint32_t encoding; };
    // Some characters need the language to decide: 0x4E00 gives 1059, 1056, 1057 or 1058 depending
    // on who asks.
    for (Case c : {Case{'A', 1033, 1280}, Case{0x00E9, 1036, 1280}, Case{0x03B1, 1032, 1283},
                   Case{0x0416, 1049, 1282}, Case{0x05D0, 1037, 1285}, Case{0x0627, 1025, 1286},
                   Case{0x0E01, 1054, 1053}, Case{0x011F, 1055, 1284}, Case{0x0101, 1062, 1287},
                   Case{0x0141, 1045, 1281}, Case{0x0153, 1036, 1280}, Case{0x3042, 1041, 1056},
                   Case{0xAC00, 1042, 1058}, Case{0x4E00, 1028, 1059}, Case{0x4E00, 1033, 1056},
                   Case{0x4E00, 2052, 1057}, Case{0x4E00, 1042, 1058}, Case{0x2603, 1033, 1280}}) {
        EXPECT_EQ(lang.Character2Encoding(c.ch, c.language), c.encoding) << std::hex << c.ch;
    }
}

TEST(Language, TableLayoutRules)
{
    CTestFolder dir;
    MakeBundle(dir,
               "# ignored\n"
               "[en] English (United States) 1033\n"
               " [Latn] Latin\n"
               "[broken without bracket\n"
               " [Cyrl] ignored\n"
               "[xx] No scripts here 77\n"
               "[EN] Second English 9999\n"
               "[aa] Five scripts 1\n [Aaaa] one\n no bracket\n [Cccc] three\n [Dddd] four\n [Eeee] five\n"
               "[ww] Words only\n"
               "[last] Last line 42\n"
               "[cut] Never read 43",
               "# comment\n"
               "4E01 SPECIAL; 507\n"
               "no-space-line\n",
               "# comment\n"
               "4E00..9FFF; Han; FFFF\n"
               "0000..007F; Basic Latin\n"
               "0100.. broken\n");
    CBundle bundle(dir.Path());
    CLanguage lang;
    char en[] = "en", xx[] = "xx", last[] = "last", cut[] = "cut", aa[] = "aa", ww[] = "ww";
    EXPECT_EQ(lang.Language2Code(en), 1033); // the first line of a key wins
    // A language without script lines answers 0, though its code can still be read.
    EXPECT_EQ(lang.Language2Script(xx), 0u);
    EXPECT_EQ(lang.Language2Code(xx), 77);
    EXPECT_EQ(lang.Language2Code(last), 42);
    EXPECT_EQ(lang.Language2Code(cut), 1033); // no line feed after it: not read
    XLangInfo* five = lang.Language2Info(aa);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->scripts[0].code, BFourCC("Aaaa"));
    EXPECT_EQ(five->scripts[1].code, 0u); // a script line without "[" still takes its place
    EXPECT_EQ(five->scripts[3].code, BFourCC("Dddd"));
    EXPECT_STREQ(five->description, "Five scripts");
    XLangInfo* words = lang.Language2Info(ww);
    ASSERT_NE(words, nullptr);
    // The last word of a line is read as the id whatever it says: "only" gives 0 and leaves
    // "Words" as the description.
    EXPECT_EQ(words->languageId, 0);
    EXPECT_STREQ(words->description, "Words");
    // Encodings in the tables are hexadecimal: 507 is 5 * 256 + 7, or 1287.
    EXPECT_EQ(lang.Character2Encoding(0x4E01, 1028), 1287u); // the exception wins over its block
    EXPECT_EQ(lang.Character2Encoding(0x4E02, 1028), 1059u);
    // The answers of one page are kept: the language still picks the encoding of its block.
    EXPECT_EQ(lang.Character2Encoding(0x4E03, 1042), 1058u);
    EXPECT_EQ(lang.Character2Encoding(0x4E01, 2052), 1287u);
    // Language 9 gets 1056 for this block, the same answer as 1033 gives for 0x4E00 in the regular
    // tables.
    EXPECT_EQ(lang.Character2Encoding(0x4EFF, 9), 1056u);
    EXPECT_EQ(lang.Character2Encoding('a', 1033), 1280u);    // a block without encoding
    EXPECT_EQ(lang.Character2Encoding(0x0100, 1033), 1280u); // the broken line made no block
}

TEST(Language, MissingTableFailsTheConstructor)
{
    CTestFolder dir;
    MakeBundle(dir, "[en] English 1033\n", "", "");
    unlink((dir / "blk.txt").c_str());
    CBundle bundle(dir.Path());
    CLanguage* made = nullptr;
    try {
        made = new CLanguage;
        ADD_FAILURE() << "no failure";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFnfErr);
    }
    // When the constructor throws, the assignment never happens, so made is still null here.
    deleteIf(made);
}

TEST(Language, FontsForScripts)
{
    CLanguage lang;
    char name[256] = {};
    // The font depends on the machine, so no name is expected; the found font is instead passed
    // back to IsFontForLang, which must accept it and give the same name.
    unsigned long font = lang.FindFontForLang(0, name);
    ASSERT_NE(font, 0u) << "no font installed";
    EXPECT_GT(std::strlen(name), 0u);
    char again[256] = {};
    EXPECT_EQ(lang.IsFontForLang(font, 0, again), 1);
    EXPECT_STREQ(again, name);
    EXPECT_EQ(lang.IsFontForLang(0, 0, again), 0);
    EXPECT_EQ(lang.IsFontForLang(font, 8, again), 0); // a script without a language
    EXPECT_EQ(lang.DefFont(1033), 0);
}
