/*
 * Exercises the program's start-up, command line, conversion requests, notifications, logs and
 * exit status in one process, with the desktop, message windows and notices replaced by fakes that
 * record what they are given. A global environment first points the user's folders at a scratch
 * home and runs DoStart. Around each fixture test the import and export registries are swapped for
 * scripted ones that choose files by extension, and the preferences return to their defaults.
 * Tests then go through MakeJobEntries and DoConvert, or through MarletMain, and compare recorded
 * texts with strings formatted from the same resources.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BArrays.h"
#include "BEngineTask.h"
#include "BFile.h"
#include "BFolders.h"
#include "BLanguage.h"
#include "BMessageWindow.h"
#include "BNotificationWindow.h"
#include "BPreferences.h"
#include "BRelationship.h"
#include "BResources.h"
#include "BString.h"
#include "BXMLUtilities.h"
#include "Marlet.h"
#include "PConfirm.h"
#include "PDesktop.h"
#include "ScriptedImporter.h"
#include "TL_CSV_exp.h"
#include "TestFolder.h"

namespace {

// Copies 16-bit units one by one up to the terminator, so the source has to be terminated. Nothing
// is decoded.
std::u16string Text(const uint16_t* s)
{
    std::u16string out;
    for (int32_t i = 0, n = Bxstrlen(s); i < n; i++) out += (char16_t)s[i];
    return out;
}

// Widens each byte to one 16-bit unit without decoding UTF-8, so the result is right for ASCII
// names only.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
// The pointer is good only while the string lives. A temporary, as in U(Str(10151)), lasts to the
// end of the full expression, which covers the call it is passed to.
const uint16_t* U(const std::u16string& s) { return (const uint16_t*)s.c_str(); }

// A localized string formatted as the application formats it.
template <class... A>
std::u16string Str(int16_t id, const A&... args)
{
    uint16_t out[2048];
    Bprint(out, id, args...);
    return Text(out);
}

std::u16string Msg(const XMessage& m) { return m.message; }

// The user's folders, the preferences and the temporary folder all live in one scratch
// home for the whole run; start-up runs once.
class AppEnvironment : public ::testing::Environment {
public:
    // Sets the environment before the first folder getter and DoStart run, so that what they look
    // up lands in the scratch home. The plain joins such as h + ".config" rely on Path() ending in
    // a slash.
    void SetUp() override
    {
        fHome = new CTestFolder;
        const std::string& h = fHome->Path();
        setenv("HOME", h.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (h + ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (h + ".cache").c_str(), 1);
        // The XDG rules want the runtime folder to be open to its owner alone, hence mode 0700.
        mkdir((h + "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (h + "run").c_str(), 1);
        setenv("LC_ALL", "C", 1);
        // LANGUAGE would take precedence over LC_ALL in choosing the interface language, and these
        // tests expect English.
        unsetenv("LANGUAGE");
        BReloadResources();
        GetEncodingAndLanguage();
        GetBaseFolder();
        GetTempFolder();
        GetWorkFolder();
        GetLogsFolder();
        DoStart();
    }
    void TearDown() override { delete fHome; }
    CTestFolder* fHome = nullptr;
};
// Registration happens during static initialization, before the tests are run. The test framework
// takes ownership of the object and deletes it, so nothing here does.
AppEnvironment* const sEnvironment =
    static_cast<AppEnvironment*>(::testing::AddGlobalTestEnvironment(new AppEnvironment));

// Scripted importers that take files by extension: ".docx" as word processing, ".xlsx"
// as spreadsheets, each with its kind's converter settings; the CSV exporter writes.
struct ScriptedRegistries {
    // The tables point at fDocx and fXlsx, and the global script pointer at fScript, all inside
    // this object. It must therefore stay where it was built: a copy would still point into the
    // first one.
    ScriptedRegistries()
    {
        // Both start as copies of the shared description, so Rows can change extension, kind and
        // settings of one without touching the other.
        fDocx = TL_SCRIPT_IMP;
        fXlsx = TL_SCRIPT_IMP;
        Rows(fDocx, "docx", 24, &gPreferences.docx);
        Rows(fXlsx, "xlsx", 5, &gPreferences.xlsx);
        fImports[0] = {TL_SCRIPT_IMP_NEW, nullptr, &fDocx};
        fImports[1] = {TL_SCRIPT_IMP_NEW, nullptr, &fXlsx};
        // A row of nulls closes each table, since CTranslator is given no count; a new importer
        // needs a larger array and has to go before this row.
        fImports[2] = {nullptr, nullptr, nullptr};
        fExports[0] = {TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP};
        fExports[1] = {nullptr, nullptr, nullptr};
        // The environment has already run DoStart by the time a fixture is built, so these are the
        // registries it left; the destructor puts them back.
        fSavedImport = importTranslators;
        fSavedExport = exportTranslators;
        importTranslators = new CTranslator(fImports);
        exportTranslators = new CTranslator(fExports);

        ScriptSheet sheet;
        sheet.name = u"Sheet1";
        ScriptStory story;
        story.chunks.push_back(ScriptChunk(u"cell\r"));
        sheet.stories.push_back(story);
        fScript.sheets.push_back(sheet);
        // The importers read the script through this pointer, so a test can change fScript.fault
        // between two conversions and the next one follows it.
        gImportScript = &fScript;
    }
    ~ScriptedRegistries()
    {
        delete importTranslators;
        delete exportTranslators;
        importTranslators = fSavedImport;
        exportTranslators = fSavedExport;
        gImportScript = nullptr;
    }
    // Wipes the file type rows that came with the copy, leaving one test by extension. Exactly
    // four bytes are copied, with no terminator, so "docx" fills them and a longer extension would
    // be cut.
    static void Rows(XDescribe& d, const char* extension, int16_t kind, ConverterPrefs* prefs)
    {
        std::memset(d.fileTypes, 0, sizeof d.fileTypes);
        d.fileTypes[0].tests = kTestExtension;
        std::memcpy(d.fileTypes[0].extension, extension, 4);
        d.kind = kind;
        d.prefs = prefs;
        d.flagsC &= (uint8_t)~kFlagCFolder; // a folder is never one of these documents
    }

    XDescribe fDocx, fXlsx;
    XDescTable fImports[3];
    XDescTable fExports[2];
    CTranslator* fSavedImport;
    CTranslator* fSavedExport;
    ImportScript fScript;
};

// Members are built before SetUp and destroyed after TearDown, so the fakes are alive whenever the
// global host pointers refer to them. A new fake that is installed in SetUp needs its reset in
// TearDown.
class MarletTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preferences are global and tests change them freely, so each test starts again from
        // the defaults. Only docx needs its exporter set to CSV, the one exporter registered here;
        // xlsx has it by default.
        SetDefaultPreferences(gPreferences);
        gPreferences.docx.openAfter = kOpenNothing;
        gPreferences.xlsx.openAfter = kOpenNothing;
        Bstrcpy(gPreferences.docx.exporterName, "CSV", sizeof gPreferences.docx.exporterName);
        CNotificationWindow::SetHost(&fNotices);
        SetDesktop(&fDesktop);
    }
    void TearDown() override
    {
        CNotificationWindow::SetHost(nullptr);
        SetDesktop(nullptr);
    }

    // Documents of the given names, each holding one byte, in the test's folder.
    std::vector<std::string> Documents(const std::vector<std::string>& names)
    {
        // One byte is enough content because the importers go by extension and take their text
        // from the script. A name used again overwrites the same file and gives the same path.
        std::vector<std::string> paths;
        for (const std::string& n : names) {
            CTestFolder::Write(fFolder / n, "x");
            paths.push_back(fFolder / n);
        }
        return paths;
    }

    // The program's main with these arguments; answers its exit status.
    static int RunMain(std::vector<std::string> args)
    {
        // The arguments are taken by value because argv needs writable characters that stay in
        // place during the call. The program name comes first, so one document gives a count of 2.
        std::vector<char*> argv;
        static std::string program = "marlet";
        argv.push_back(program.data());
        for (std::string& a : args) argv.push_back(a.data());
        return MarletMain((int)argv.size(), argv.data());
    }

    // Runs one request over the documents; answers the number of results of each kind.
    std::pair<int32_t, int32_t> Convert(const std::vector<std::string>& paths)
    {
        // DoConvert fills one array per kind: word processing first, spreadsheets second. A single
        // book.xlsx therefore gives {0, 1}. MakeJobEntries answers how many paths it could not
        // take, which has to be 0 here.
        CTypeArray input, words, sheets;
        EXPECT_EQ(MakeJobEntries(paths, input), 0);
        DoConvert(&input, &words, &sheets, 0);
        return {words.GetSize(), sheets.GetSize()};
    }

    CTestFolder fFolder;
    CFakeNotificationHost fNotices;
    PFakeDesktop fDesktop;
    CFakeMessageHost fMessages;
    CMessageHostScope fMessageScope{&fMessages};
    ScriptedRegistries fRegistries;
};

// The expected text is a heading, 10147, followed directly by the one-document paragraph 10149,
// whose last argument is the phrase for "next to the source", 10151.
TEST_F(MarletTest, NotificationOfOneWorkbookNamesItsKindExporterAndPlace)
{
    gPreferences.endOfRun = 2;
    EXPECT_EQ(Convert(Documents({"book.xlsx"})), std::make_pair(0, 1));
    ASSERT_EQ(fNotices.fShown.size(), 1u);
    EXPECT_EQ(fNotices.fShown[0].text, Str(10147) + Str(10149, "xlsx", "CSV", U(Str(10151))));
    EXPECT_EQ(fNotices.fShown[0].reveal, 0);
    EXPECT_TRUE(CTestFolder::Exists(fFolder / "book.csv"));
}

// The heading carries the total, 3 + 2 = 5, while each paragraph carries its own count. The docx
// paragraph comes first, and two carriage returns part it from the xlsx one.
TEST_F(MarletTest, NotificationOfBothKindsHasAParagraphEach)
{
    gPreferences.endOfRun = 2;
    EXPECT_EQ(Convert(Documents({"a.docx", "b.docx", "c.docx", "d.xlsx", "e.xlsx"})), std::make_pair(3, 2));
    ASSERT_EQ(fNotices.fShown.size(), 1u);
    std::u16string docx = Str(10150, 3, "docx", "CSV", U(Str(10152)));
    std::u16string xlsx = Str(10150, 2, "xlsx", "CSV", U(Str(10152)));
    EXPECT_EQ(fNotices.fShown[0].text, Str(10148, 5) + docx + u"\r\r" + xlsx);
}

TEST_F(MarletTest, NothingConvertedGivesNoSoundAndNoNotice)
{
    CTestFolder sounds;
    CTestFolder::Write(sounds / "end.wav", "RIFF");
    // With 3 both the sound and the notice are asked for, so their absence in the first half can
    // only come from nothing having been converted.
    gPreferences.endOfRun = 3;
    hfscpy(gPreferences.soundName, "end.wav");
    hfscpy(gPreferences.soundsFolder, sounds.Path().c_str());

    fRegistries.fScript.fault = ImportScript::kRefuse;
    EXPECT_EQ(Convert(Documents({"a.xlsx", "b.xlsx"})), std::make_pair(0, 0));
    EXPECT_TRUE(fNotices.fShown.empty());
    // Scans the whole list of desktop calls each time it is used, so the count covers everything
    // since the test began.
    auto sounds_played = [&] {
        std::vector<std::string> played;
        for (const std::string& c : fDesktop.calls)
            if (c.rfind("PlaySound", 0) == 0) played.push_back(c);
        return played;
    };
    EXPECT_TRUE(sounds_played().empty());

    // The same settings with a willing importer now give one sound and one notice, which proves
    // that the silence above was not caused by a wrong sound path or setting.
    fRegistries.fScript.fault = ImportScript::kNoFault;
    EXPECT_EQ(Convert(Documents({"c.xlsx"})), std::make_pair(0, 1));
    ASSERT_EQ(sounds_played().size(), 1u);
    EXPECT_EQ(sounds_played()[0], "PlaySound " + sounds.Path() + "end.wav");
    EXPECT_EQ(fNotices.fShown.size(), 1u);
}

TEST_F(MarletTest, RequestKeepsALogInTheLogsFolder)
{
    gPreferences.keepLog = 1;
    // This is the overload of getchar for name records, which gives their text as chars; it does
    // not read standard input.
    const std::string folder = getchar(gLogsFolder);
    auto names = [&] {
        std::vector<std::string> out;
        std::error_code ec;
        // The error code form gives an empty list when the folder does not exist yet, where the
        // plain form would throw.
        for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename());
        return out;
    };
    std::vector<std::string> before = names();
    EXPECT_EQ(Convert(Documents({"book.xlsx"})), std::make_pair(0, 1));
    // Two requests in the same second keep two logs.
    EXPECT_EQ(Convert(Documents({"book.xlsx"})), std::make_pair(0, 1));
    std::vector<std::string> added;
    // The logs folder belongs to the whole run and may hold logs of earlier tests, so only names
    // that were absent before are counted.
    for (const std::string& n : names())
        if (std::find(before.begin(), before.end(), n) == before.end()) added.push_back(n);
    ASSERT_EQ(added.size(), 2u);
    // Directory order is unspecified, so this may be either of the two logs; both requests have to
    // record their start.
    std::string log = CTestFolder::Read(folder + added[0]);
    EXPECT_NE(log.find("Conversion started"), std::string::npos) << log;
}

TEST_F(MarletTest, LogInTheChosenFolderOrNoneAtAll)
{
    CTestFolder chosen;
    mkdir((chosen / "logs").c_str(), 0700);
    // With 2 the log goes to the folder given by parent and name, where 1 in the test above uses
    // the program's own logs folder.
    gPreferences.keepLog = 2;
    hfscpy(gPreferences.logFolderName, "logs");
    hfscpy(gPreferences.logFolderParent, chosen.Path().c_str());
    EXPECT_EQ(Convert(Documents({"a.xlsx"})), std::make_pair(0, 1));
    int logs = 0;
    for (const auto& e : std::filesystem::directory_iterator(chosen / "logs")) logs += e.is_regular_file();
    EXPECT_EQ(logs, 1);

    // A log folder whose path does not fit a name record: the request converts anyway.
    std::string parent = "/" + std::string(250, 'p') + "/";
    // The parent alone fits: 1 + 250 + 1 = 252 of the 255 units. Adding the 20-unit name brings
    // the path to 272, so the limit is met only when the two are joined.
    hfscpy(gPreferences.logFolderParent, parent.c_str());
    hfscpy(gPreferences.logFolderName, std::string(20, 'n').c_str());
    EXPECT_EQ(Convert(Documents({"b.xlsx"})), std::make_pair(0, 1));
}

TEST(MarletLogName, MadeFromTheMomentOfTheRequest)
{
    // A tm counts years from 1900 and months from 0, so 108 and 2 stand for 2008 and March.
    // MakeLogName has to correct both.
    tm when{};
    when.tm_year = 108;
    when.tm_mon = 2;
    when.tm_mday = 4;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 3;
    HFSUniStr255 name{};
    MakeLogName(when, name);
    char expected[256];
    Bprint(expected, (int16_t)10002, 2008, 3, 4, 9, 5, 3);
    EXPECT_STREQ(getchar(name), expected);
    // The comparison above would also hold if the format string itself were wrong; this pins the
    // zero-padded, year-first date.
    EXPECT_NE(std::string(expected).find("2008-03-04"), std::string::npos);
}

// The where-phrase by destination mode, count and redirects.
TEST_F(MarletTest, NotificationParagraphByDestination)
{
    // Outputs sent to the default output folder are named by its full path.
    HFSUniStr255* folder = GetOutputFolder();
    // Drops the trailing slash, as the notification shows the folder without it: a record holding
    // "/a/b/" has length 5 and gives the 4 units "/a/b".
    std::u16string output(folder->unicode, folder->unicode + folder->length - 1);
    ASSERT_EQ(output[0], u'/');
    HFSUniStr255 volume{}, chosen{}, asked{};
    hfscpy(volume, "Backup");
    hfscpy(chosen, "Results");
    hfscpy(asked, "Asked");

    struct Case {
        int16_t mode;
        int32_t count;
        int16_t redirects;
        bool display;
        std::u16string where;
    };
    // Next to the source, the output folder is named only when every document was redirected: 1 of
    // 1 or 3 of 3, but not 1 of 3. For the other modes a display name wins over the folder's name,
    // and one document and several have separate strings. An unknown mode, 7, leaves the phrase
    // empty but still gives a paragraph.
    const Case cases[] = {
        {kNextToSource, 1, 0, false, Str(10151)},
        {kNextToSource, 1, 1, false, Str(10153, U(output))},
        {kNextToSource, 3, 1, false, Str(10152)},
        {kNextToSource, 3, 3, false, Str(10154, U(output))},
        {kChosenFolder, 1, 0, true, Str(10155, volume)},
        {kChosenFolder, 2, 0, true, Str(10156, volume)},
        {kChosenFolder, 1, 0, false, Str(10157, chosen)},
        {kChosenFolder, 2, 0, false, Str(10158, chosen)},
        {kAskEachTime, 1, 0, true, Str(10155, volume)},
        {kAskEachTime, 2, 0, false, Str(10158, asked)},
        {7, 1, 0, false, u""},
    };
    for (const Case& c : cases) {
        ConverterPrefs settings{};
        Bstrcpy(settings.exporterName, "CSV", sizeof settings.exporterName);
        settings.destinationMode = c.mode;
        settings.redirectCount = c.redirects;
        settings.chosenName = chosen;
        settings.askedName = asked;
        // Both display fields are set, so a case does not depend on which of them its mode reads.
        if (c.display) settings.chosenDisplay = settings.destDisplay = volume;
        uint16_t out[1024];
        BuildNotification(settings, "xlsx", c.count, out, 1024);
        std::u16string expected = c.count == 1 ? Str(10149, "xlsx", "CSV", U(c.where))
                                               : Str(10150, c.count, "xlsx", "CSV", U(c.where));
        EXPECT_EQ(Text(out), expected) << "mode " << c.mode << " count " << c.count;
    }
}

TEST_F(MarletTest, NotificationParagraphStaysInItsBuffer)
{
    ConverterPrefs settings{};
    // The last byte stays zero from the initialization, so the name is as long as the field allows
    // and still terminated.
    std::memset(settings.exporterName, 'E', sizeof settings.exporterName - 1);
    settings.destinationMode = kChosenFolder;
    settings.chosenName.length = 255;
    for (auto& u : settings.chosenName.unicode) u = 'n';
    uint16_t out[40];
    // Guard value in the one unit beyond the 39 that BuildNotification is told about. A full
    // buffer then holds 38 units of text and a terminator, and the guard must be unchanged.
    out[39] = 0xABCD;
    BuildNotification(settings, "xlsx", 2, out, 39);
    EXPECT_EQ(Bxstrlen(out), 38);
    EXPECT_EQ(out[39], 0xABCD);
}

// ---------------------------------------------------------------------------------
// Start-up and shutdown

TEST_F(MarletTest, StartReadsThePreferencesFileAndExitWritesIt)
{
    // Writes a file with two values that differ from the defaults, so that finding them in
    // gPreferences after DoStart shows they came from the file.
    Preferences stored;
    SetDefaultPreferences(stored);
    stored.xlsx.destinationMode = kChosenFolder;
    stored.endOfRun = 2;
    std::vector<uint8_t> bytes(kPreferencesSize);
    EncodePreferences(stored, bytes.data());
    char file[256];
    Bstrget(file, 10702);
    // The folder's text ends in a slash, so the file name from string 10702 is simply appended.
    std::string path = std::string(getchar(*GetPreferencesFolder())) + file;
    CTestFolder::Write(path, std::string(bytes.begin(), bytes.end()));

    DoStart();
    EXPECT_EQ(gPreferences.xlsx.destinationMode, kChosenFolder);
    EXPECT_EQ(gPreferences.endOfRun, 2);
    EXPECT_STREQ(gPreferences.xlsx.exporterName, "CSV");

    // Changes a field the file did not set, so the file written by DoExit must hold this change
    // together with the xlsx value read earlier.
    gPreferences.docx.destinationMode = kAskEachTime;
    DoExit();
    std::string written = CTestFolder::Read(path);
    ASSERT_EQ(written.size(), (size_t)kPreferencesSize);
    Preferences back;
    DecodePreferences((const uint8_t*)written.data(), back);
    EXPECT_EQ(back.docx.destinationMode, kAskEachTime);
    EXPECT_EQ(back.xlsx.destinationMode, kChosenFolder);

    unlink(path.c_str());
    DoStart(); // a missing file leaves the defaults
    EXPECT_EQ(gPreferences.xlsx.destinationMode, kNextToSource);
    EXPECT_EQ(gPreferences.endOfRun, 0);
}

TEST_F(MarletTest, StartMakesTheSharedObjects)
{
    EXPECT_NE(gLanguage, nullptr);
    EXPECT_NE(gRelationshipsTable, nullptr);
    EXPECT_NE(importTranslators, nullptr);
    EXPECT_NE(exportTranslators, nullptr);
    ASSERT_NE(CURRENT_LANGUAGE, nullptr);
    EXPECT_STREQ(CURRENT_LANGUAGE, "English");
    EXPECT_EQ(CURRENT_ENCODING, 0u);
    // Code that appends file names to the temporary folder needs the slash at its end; the last
    // unit is at length - 1.
    EXPECT_EQ(gTempFolder.unicode[gTempFolder.length - 1], '/');
}

TEST(MarletLanguage, JapaneseInterfaceGivesItsEncoding)
{
    CTestFolder bundle;
    // Builds a small resource folder with two languages only. The Japanese one holds the English
    // strings, which is enough because the test looks at the language chosen and not at its texts.
    std::string source = BGetResourcesFolder();
    for (const char* name : {"Languages.txt", "CharacterExceptions.txt", "UnicodeBlocks.txt"})
        CTestFolder::Write(bundle / name, CTestFolder::Read(source + name));
    for (const char* lproj : {"English.lproj", "Japanese.lproj"}) {
        mkdir((bundle / lproj).c_str(), 0700);
        CTestFolder::Write(bundle / lproj + "/Localizable.strings",
                           CTestFolder::Read(source + "English.lproj/Localizable.strings"));
    }
    const char* savedResources = std::getenv("MARLET_RESOURCES");
    // Copied at once, because the setenv below may invalidate the pointer that getenv gave.
    std::string saved = savedResources ? savedResources : "";
    setenv("MARLET_RESOURCES", bundle.Path().c_str(), 1);
    BReloadResources();

    struct Case {
        const char* language;
        const char* expected;
        uint32_t encoding;
    };
    // LANGUAGE may be a list in order of preference: "fr:en" passes over French, which the bundle
    // lacks, and reaches English. "de" matches nothing and falls back to English.
    for (const Case& c : {Case{"ja_JP.UTF-8", "Japanese", 1}, Case{"fr:en", "English", 0}, Case{"de", "English", 0}}) {
        setenv("LANGUAGE", c.language, 1);
        GetEncodingAndLanguage();
        ASSERT_NE(CURRENT_LANGUAGE, nullptr);
        EXPECT_STREQ(CURRENT_LANGUAGE, c.expected) << c.language;
        EXPECT_EQ(CURRENT_ENCODING, c.encoding) << c.language;
    }
    unsetenv("LANGUAGE");
    // The variables go back first, then the resources are read again and the language is worked
    // out from them. All three are global, so later tests would otherwise run on the small bundle.
    setenv("MARLET_RESOURCES", saved.c_str(), 1);
    BReloadResources();
    GetEncodingAndLanguage();
    EXPECT_EQ(CURRENT_ENCODING, 0u);
}

// ---------------------------------------------------------------------------------
// The XML error hook

TEST_F(MarletTest, FatalXMLErrorBecomesTheFailureDetail)
{
    // Kept for the document's failure message, which names the document; not shown alone.
    ClearFailureDetail();
    // The same error is sent three times: at a level below fatal, fatal while gLooking is set, and
    // fatal with gLooking clear. Only the last is kept, without its final newline.
    xmlError error{};
    error.level = XML_ERR_ERROR;
    char text[] = "Premature end of data\n";
    error.message = text;
    DoStructuredErrorFunction(nullptr, &error);
    EXPECT_STREQ(FailureDetail(), "");
    error.level = XML_ERR_FATAL;
    gLooking = 1;
    DoStructuredErrorFunction(nullptr, &error);
    gLooking = 0;
    EXPECT_STREQ(FailureDetail(), "");
    DoStructuredErrorFunction(nullptr, &error);
    EXPECT_STREQ(FailureDetail(), "Premature end of data");
    EXPECT_TRUE(fMessages.fShown.empty());

    const char broken[] = "<worksheet><sheetData><row>";
    xmlDoc* doc = nullptr;
    // The size leaves out the terminator, so the parser sees exactly the unfinished markup. A
    // failure must leave doc null, so the caller has nothing to free.
    EXPECT_EQ(ParseXMLMemory(broken, sizeof broken - 1, doc), kFailSilent);
    EXPECT_EQ(doc, nullptr);
    // The detail is global; clearing it keeps it from turning up in the failure message of a later
    // test.
    ClearFailureDetail();
}

// ---------------------------------------------------------------------------------
// The command line

TEST_F(MarletTest, ArgumentsBecomeEntriesInNameOrder)
{
    mkdir((fFolder / "a folder").c_str(), 0700);
    CTestFolder::Write(fFolder / "b.xlsx", "x");
    // The entry has to keep the link's own name and not that of its target, so b.xlsx and its link
    // count as two documents.
    symlink((fFolder / "b.xlsx").c_str(), (fFolder / "c link.xlsx").c_str());
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(fFolder.Path().c_str()), 0);
    CTypeArray input;
    // The arguments are given in reverse order, and as a bare name, a "./" name and a full path
    // with a trailing slash, to show that sorting and clean-up do not depend on how a path was
    // typed.
    int16_t code = MakeJobEntries({"c link.xlsx", "./b.xlsx", fFolder / "a folder/"}, input);
    // Goes back before any check that could leave the test, since the working folder belongs to
    // the whole process.
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(input.GetSize(), 3);
    char real[4096];
    // Entries carry the resolved folder, and the scratch folder's own path may run through a link,
    // so the expected value is resolved too.
    ASSERT_NE(realpath(fFolder.Path().c_str(), real), nullptr);
    const std::string folder = std::string(real) + "/";
    const char* names[] = {"a folder", "b.xlsx", "c link.xlsx"};
    for (int32_t i = 0; i < 3; i++) {
        // GetType counts from 1, hence i + 1.
        EXPECT_STREQ(getchar(input.GetType(i + 1)->fName), names[i]);
        EXPECT_EQ(std::string(getchar(input.GetType(i + 1)->fFolder)), folder);
    }
}

// MakeJobEntries answers the number of arguments it could not take, shows a message for a rejected
// one and adds no entry for it.
TEST_F(MarletTest, ArgumentsThatCannotBeTakenAreShown)
{
    CTypeArray input;
    EXPECT_EQ(MakeJobEntries({fFolder / "missing.xlsx"}, input), 1);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_EQ(Msg(fMessages.fShown[0]), Str(10802, U(Wide(fFolder / "missing.xlsx"))));

    // A folder path longer than a name record holds.
    std::string deep = fFolder.Path();
    // Each round adds 51 characters and makes one level, as mkdir does not create parents. From 20
    // characters it takes six rounds to reach 326, well over the 255 a name record holds.
    while (deep.size() < 300) {
        deep += std::string(50, 'd') + "/";
        mkdir(deep.c_str(), 0700);
    }
    CTestFolder::Write(deep + "book.xlsx", "x");
    EXPECT_EQ(MakeJobEntries({deep + "book.xlsx"}, input), 1);
    ASSERT_EQ(fMessages.fShown.size(), 2u);
    EXPECT_EQ(input.GetSize(), 0);

    // The good arguments around a bad one are still taken.
    CTestFolder::Write(fFolder / "good.xlsx", "x");
    // Two of the three are rejected: the missing file and the name with the byte FF, which cannot
    // occur in UTF-8. The array was still empty, so it now holds just good.xlsx.
    EXPECT_EQ(MakeJobEntries({fFolder / "missing.xlsx", fFolder / "good.xlsx", "bad\xff.xlsx"}, input), 2);
    EXPECT_EQ(input.GetSize(), 1);
}

// Each call is a full run of the program in this process, with its own start-up. The list of shown
// messages grows from run to run, so it is cleared wherever a later count has to start from zero.
TEST_F(MarletTest, ExitStatusSaysWhetherEveryDocumentConverted)
{
    auto run = [](std::vector<std::string> args) { return RunMain(std::move(args)); };
    WritePreferences(); // the settings of this test, read again by the start-up of each run
    std::vector<std::string> good = Documents({"a.xlsx", "b.docx"});
    EXPECT_EQ(run(good), 0);
    EXPECT_TRUE(fMessages.fShown.empty());

    // A named file that no importer takes fails the run, and is listed.
    std::vector<std::string> mixed = Documents({"c.xlsx", "notes.txt"});
    EXPECT_EQ(run(mixed), 1);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(Msg(fMessages.fShown[0]).find(Wide("notes.txt")), std::u16string::npos);

    // Inside a named folder, files that no importer reads count only when their names
    // say they are documents; those that count are listed.
    mkdir((fFolder / "batch").c_str(), 0700);
    CTestFolder::Write(fFolder / "batch/d.xlsx", "x");
    CTestFolder::Write(fFolder / "batch/readme.txt", "x");
    fMessages.fShown.clear();
    EXPECT_EQ(run({fFolder / "batch"}), 0);
    EXPECT_TRUE(CTestFolder::Exists(fFolder / "batch/d.csv"));
    EXPECT_TRUE(fMessages.fShown.empty());
    CTestFolder::Write(fFolder / "batch/e.XLSM", "x"); // no importer of the test takes it
    EXPECT_EQ(run({fFolder / "batch"}), 1);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(Msg(fMessages.fShown[0]).find(Wide("batch/e.XLSM")), std::u16string::npos);
    // The unread readme.txt is still in the folder, yet it must not be listed beside e.XLSM.
    EXPECT_EQ(Msg(fMessages.fShown[0]).find(Wide("readme")), std::u16string::npos);

    // One document that fails: the engine's own message, status 1.
    fRegistries.fScript.fault = ImportScript::kFailAt;
    fRegistries.fScript.failSelector = 0;
    fMessages.fShown.clear();
    EXPECT_EQ(run(Documents({"e.xlsx"})), 1);
    EXPECT_EQ(fMessages.fShown.size(), 1u);

    // Nothing to convert is no success either.
    mkdir((fFolder / "empty").c_str(), 0700);
    EXPECT_EQ(run({fFolder / "empty"}), 1);
}

// No importer takes the document and another application could open it: the offer is made,
// and unless the document is handed over, the failure is still shown.
TEST_F(MarletTest, AnOfferThatIsNotTakenLeavesTheFailureShown)
{
    auto run = [](std::vector<std::string> args) { return RunMain(std::move(args)); };
    WritePreferences();
    CTestFolder::Write(fFolder / "viewer", "#!/bin/sh\n");
    // Gives the desktop an application that could open the document; that is the condition for
    // making the offer at all.
    fDesktop.defaultApplication = fFolder / "viewer";
    PFakeConfirmHost confirm;
    PConfirmHostScope confirmScope(&confirm);
    // Answer 0 declines and 1 hands the document over. The status is 1 both times because nothing
    // was converted; only the failure message differs.
    for (int16_t answer : {0, 1}) {
        SCOPED_TRACE(answer);
        confirm.fAsked.clear();
        confirm.fAnswers = {{answer, false}};
        fMessages.fShown.clear();
        fDesktop.calls.clear();
        EXPECT_EQ(run(Documents({"notes.txt"})), 1);
        ASSERT_EQ(confirm.fAsked.size(), 1u);
        EXPECT_NE(confirm.fAsked[0].find(u"notes.txt"), std::u16string::npos);
        bool opened = false;
        for (const std::string& c : fDesktop.calls) opened |= c.rfind("Open ", 0) == 0;
        EXPECT_EQ(opened, answer == 1);
        if (answer == 1) {
            EXPECT_TRUE(fMessages.fShown.empty()); // handed to the other application
        } else {
            ASSERT_EQ(fMessages.fShown.size(), 1u);
            EXPECT_NE(Msg(fMessages.fShown[0]).find(u"notes.txt"), std::u16string::npos);
        }
    }
}

// Passes the whole argument list itself, program name included, because RunMain always puts
// "marlet" first.
TEST_F(MarletTest, CommandLineOptions)
{
    auto run = [](std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        return MarletMain((int)argv.size(), argv.data());
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"/usr/bin/marlet", "--help"}), 0);
    std::string help = testing::internal::GetCapturedStdout();
    // The program was started by its full path, yet the usage line must begin with the bare name.
    EXPECT_EQ(help.rfind("Usage: marlet ", 0), 0u) << help;
    EXPECT_NE(help.find("--help"), std::string::npos);

    testing::internal::CaptureStderr();
    // Status 2 marks a wrong command line, with no documents or an unknown option, as distinct
    // from 1 for documents that did not convert.
    EXPECT_EQ(run({"marlet"}), 2);
    EXPECT_EQ(run({"marlet", "--frobnicate", "x.xlsx"}), 2);
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("--frobnicate"), std::string::npos);

    // After "--" a name that looks like an option is a document.
    testing::internal::CaptureStdout();
    // No document of that name exists, so the run fails with 1. The empty standard output shows
    // that the help was not printed.
    EXPECT_EQ(run({"marlet", "--", "--help"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(Msg(fMessages.fShown[0]).find(u"--help"), std::u16string::npos);
}

} // namespace
