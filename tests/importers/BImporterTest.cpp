/*
 * Drives importers through their single entry point: a selector goes into a parameter block,
 * CallTranslator passes it to a handler, and the answer comes back as a return code and as changes
 * to the block, whose selector then holds the reply. The first tests use a recording subclass and
 * the plain base class to pin down which handler runs, what the default replies are and how
 * failures surface. The later ones play a scripted importer through a whole import, from the start
 * of the document through sheets and stories to the close. Selector 0 opens the source file, so
 * the fixture writes one before each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BImporter.h"
#include "BTranslator.h"
#include "ScriptedImporter.h"
#include "TranslatorFixtures.h"

namespace {

XDescribe Describe()
{
    XDescribe d;
    // Fields not set below read as zero. The cast to void* avoids the compiler's warning about
    // clearing a class type this way.
    std::memset((void*)&d, 0, sizeof d);
    std::strcpy(d.name, "Test");
    d.flagsA = 0xBF;
    d.fileTypeCount = 1;
    d.fileTypes[0] = {kTestAnyFile, BFourCC("????"), BFourCC("????"), "", ""};
    return d;
}

// Records which handler each selector reaches, and can fail in one of them.
class Recorder : public CImporter {
public:
    using CImporter::CImporter;
    // Grows with each call, so tests clear it between sends when they want to see one selector
    // alone.
    std::vector<std::string> calls;
    // Holds the name of the handler that shall fail; until a test sets it, none does.
    std::string failIn;
    // Opens the protected file pointer to the tests, which use it to see whether the source is
    // still held.
    bool hasFile() const { return fFile != nullptr; }

protected:
// The name is noted before the failure is raised, so a failing handler still appears in calls.
// Otherwise the base handler runs, and the block gets the same replies as from a plain importer.
#define RECORD(name)                                         \
    void name() override                                     \
    {                                                        \
        calls.push_back(#name);                              \
        if (failIn == #name) Failure(-50, __LINE__, "test"); \
        CImporter::name();                                   \
    }
    RECORD(HandleInitAll)
    RECORD(HandleInitSheet)
    RECORD(HandleInitMain)
    RECORD(HandleInitHeader)
    RECORD(HandleInitFooter)
    RECORD(HandleInitField)
    RECORD(HandleInitComment)
    RECORD(HandleInitBookMark)
    RECORD(HandleInitFootnote)
    RECORD(HandleInitEndnote)
    RECORD(HandleInitGraphic)
    RECORD(HandleGetPage)
    RECORD(HandleGetText)
    RECORD(HandleCloseMain)
    RECORD(HandleCloseHeader)
    RECORD(HandleCloseFooter)
    RECORD(HandleCloseField)
    RECORD(HandleCloseComment)
    RECORD(HandleCloseBookMark)
    RECORD(HandleCloseFootnote)
    RECORD(HandleCloseEndnote)
    RECORD(HandleCloseGraphic)
    RECORD(HandleCloseSheet)
    RECORD(HandleCloseAll)
    RECORD(ReadPreferencesFile)
    RECORD(WritePreferencesFile)
    RECORD(Preferences)
#undef RECORD
    void CheckFile(HFSUniStr255& name, HFSUniStr255&, int16_t isFolder) override
    {
        // Written out by hand because it takes arguments: the note holds the name and the folder
        // flag, as in "CheckFile probe.xml 1". Unlike the macro's handlers, it does not go on to
        // the base.
        calls.push_back("CheckFile " + Narrow(name) + " " + std::to_string(isFolder));
        if (failIn == "CheckFile") Failure(kFailRefused, __LINE__, "test");
    }
};

class Importer : public ::testing::Test {
protected:
    void SetUp() override
    {
        task.reset(new CBaseTask(nullptr));
        CBaseTask::BuildBlock(task.get(), &block);
        // The file only has to exist and open; no test here depends on its contents.
        temp.Write("source.docx", "PK");
        HFSUniStr255 name = Uni("source.docx"), folder = temp.Folder();
        block.file = CType(name, folder);
    }
    // Runs before the fixture's members are destroyed, so the task still exists while the block is
    // taken down.
    void TearDown() override { CBaseTask::DestroyBlock(&block); }

    int16_t Send(CBaseTranslator& t, int16_t selector)
    {
        // Set anew for each call, because the reply overwrites it.
        block.selector = selector;
        return t.CallTranslator(&block);
    }

    TempFolder temp;
    XDescribe describe = Describe();
    std::unique_ptr<CBaseTask> task;
    XParamBlock block;
};

} // namespace

TEST_F(Importer, SelectorsReachTheirHandlers)
{
    // The index is the selector number. The null at 7 means that opening a bookmark reaches no
    // handler, though the call still returns 0; closing one, at 18, does reach its handler.
    const char* handlers[] = {
        "HandleInitAll",       "HandleInitSheet",    "HandleInitMain",     "HandleInitHeader",
        "HandleInitFooter",    "HandleInitField",    "HandleInitComment",  nullptr, // bookmarks: none
        "HandleInitFootnote",  "HandleInitEndnote",  "HandleInitGraphic",  "HandleGetPage",
        "HandleGetText",       "HandleCloseMain",    "HandleCloseHeader",  "HandleCloseFooter",
        "HandleCloseField",    "HandleCloseComment", "HandleCloseBookMark", "HandleCloseFootnote",
        "HandleCloseEndnote",  "HandleCloseGraphic", "HandleCloseSheet",   "HandleCloseAll",
    };
    Recorder importer(&describe);
    for (int16_t s = 0; s <= 23; s++) {
        importer.calls.clear();
        EXPECT_EQ(Send(importer, s), 0) << s;
        if (handlers[s])
            EXPECT_EQ(importer.calls, std::vector<std::string>{handlers[s]}) << s;
        else
            EXPECT_TRUE(importer.calls.empty()) << s;
    }
    for (int16_t s : {27, 40, -3}) {
        importer.calls.clear();
        EXPECT_EQ(Send(importer, s), 0);
        EXPECT_TRUE(importer.calls.empty());
        // An unknown selector is no error, but it comes back unchanged, so a caller can tell it
        // from one that was answered.
        EXPECT_EQ(block.selector, s);
    }
    importer.calls.clear();
    EXPECT_EQ(Send(importer, kSelPreferences), 0);
    // One selector runs three handlers, and comparing whole vectors fixes their order as well.
    EXPECT_EQ(importer.calls,
              (std::vector<std::string>{"ReadPreferencesFile", "WritePreferencesFile", "Preferences"}));
}

TEST_F(Importer, DefaultRepliesOfTheBase)
{
    CImporter importer(&describe);
    // A value other than the default is planted here, so that the reset to 100 checked at the end
    // can be seen.
    block.form.txtSize = 240;
    block.sheetCount = 0;
    for (int16_t s = 0; s <= 23; s++) {
        // Planted before each call, so that a length of 0 must have been set by the handler.
        block.textLength = 99;
        EXPECT_EQ(Send(importer, s), 0) << s;
        // Selectors 3 to 10 open the stories beside the main text. The base class has none, and
        // says so by leaving the selector as it was. For 11 and 12 the reply is yes with a length
        // of 0, which ends the text.
        bool noStory = s >= 3 && s <= 10;
        EXPECT_EQ(block.selector, noStory ? s : (int16_t)kReplyYes) << s;
        if (s == 11 || s == 12) {
            EXPECT_EQ(block.textLength, 0) << s;
        }
    }
    EXPECT_EQ(block.form.txtSize, 100); // start of document reset the records
}

TEST_F(Importer, SourceFileOpensAtTheStartOfTheDocument)
{
    Recorder importer(&describe);
    EXPECT_EQ(Send(importer, 0), 0);
    EXPECT_TRUE(importer.hasFile());

    // A handler that fails deletes the source file; the code comes back, no exception.
    importer.failIn = "HandleGetText";
    EXPECT_EQ(Send(importer, 12), -50);
    EXPECT_FALSE(importer.hasFile());

    // A missing document: the open error, no handler.
    Recorder missing(&describe);
    HFSUniStr255 name = Uni("gone.docx"), folder = temp.Folder();
    block.file = CType(name, folder);
    // Any nonzero code will do, since the test does not fix which open error comes back.
    EXPECT_NE(Send(missing, 0), 0);
    EXPECT_TRUE(missing.calls.empty());
    EXPECT_FALSE(missing.hasFile());

    // A folder (an unpacked package) is not opened, and the document starts.
    temp.MakeFolder("unpacked");
    name = Uni("unpacked");
    block.file = CType(name, folder);
    Recorder package(&describe);
    EXPECT_EQ(Send(package, 0), 0);
    EXPECT_EQ(package.calls, std::vector<std::string>{"HandleInitAll"});
    // The file object exists for a folder too, even though nothing was opened.
    EXPECT_TRUE(package.hasFile());
}

TEST_F(Importer, ProbesCallCheckFile)
{
    Recorder importer(&describe);
    HFSUniStr255 name = Uni("probe.xml"), folder = temp.Folder();
    CType entry(name, folder);
    // The probe names the item to be checked, while block.file goes on naming the source document.
    block.probe = &entry;
    EXPECT_EQ(Send(importer, kSelCheckFolder), 0);
    EXPECT_EQ(Send(importer, kSelCheckFile), 0);
    // Both selectors end in the same handler; the flag is 1 for a folder and 0 for a file.
    EXPECT_EQ(importer.calls, (std::vector<std::string>{"CheckFile probe.xml 1", "CheckFile probe.xml 0"}));
    // The source is opened first so that the check after the refusal has something to find. A
    // failing HandleGetText, by contrast, makes the importer drop its file.
    EXPECT_EQ(Send(importer, 0), 0);
    importer.failIn = "CheckFile";
    EXPECT_EQ(Send(importer, kSelCheckFile), kFailRefused);
    EXPECT_TRUE(importer.hasFile()); // a probe leaves the source alone
    block.probe = nullptr;
    // Without an entry to look at, the call returns a code instead of reaching CheckFile.
    EXPECT_EQ(Send(importer, kSelCheckFile), kFailNil);
}

TEST_F(Importer, NoExceptionCrossesTheEntry)
{
    // Running out of memory has a code of its own to map to, the same one a null probe gives. A
    // thrown int carries no known meaning, so only a nonzero result is asked for.
    class Throws : public CImporter {
    public:
        using CImporter::CImporter;
        void HandleInitSheet() override { throw std::bad_alloc(); }
        void HandleInitMain() override { throw 42; }
    } importer(&describe);
    EXPECT_EQ(Send(importer, 1), kFailNil);
    EXPECT_NE(Send(importer, 2), 0);
}

// ----------------------------------------------------------------------------------
// The scripted importer, as the engine tests drive it.

namespace {

// Builds a first sheet with a main story in two chunks and two headers, then a second sheet with
// nothing in it. The same header is added twice so that the player has to ask for a further story
// of one kind.
ImportScript TwoSheets()
{
    ImportScript script;
    ScriptSheet first;
    first.name = u"First";
    ScriptStory main;
    // The function attached to a chunk changes the formatting along with it; here the text size
    // becomes 240, which the test finds in the block afterwards.
    main.chunks.push_back({u"Hello", [](XForm& f, XRule&, XPage&) { f.txtSize = 240; }});
    main.chunks.push_back({u"\r"});
    first.stories.push_back(main);
    ScriptStory header;
    header.kind = kStoryHeader;
    header.type = 1;
    header.name = "default";
    header.chunks.push_back({u"Top"});
    first.stories.push_back(header);
    first.stories.push_back(header);
    script.sheets.push_back(first);
    script.sheets.push_back(ScriptSheet{});
    return script;
}

// Plays the engine's import sequence and notes each story's text, kind by kind.
std::vector<std::string> Play(CBaseTranslator& importer, XParamBlock& block, int limit = 100)
{
    std::vector<std::string> seen;
    auto send = [&](int16_t s) {
        block.selector = s;
        int16_t code = importer.CallTranslator(&block);
        // An error code becomes an exception, so a failure deep inside a story ends the whole play
        // at once.
        if (code) throw CFail(code, 0, "play");
        return block.selector;
    };
    auto story = [&](int16_t open, int16_t close) {
        // Any other reply means there is no further story of this kind, which ends the while loop
        // below.
        if (send(open) != kReplyYes) return false;
        std::string text = std::string(block.storyName) + ":";
        for (int n = 0; n < limit; n++) {
            int16_t reply = send(kSelText);
            // A story ends only when the reply is yes and the length is not positive. An empty
            // chunk without that reply counts as a turn and the loop goes on, so limit is what
            // stops an importer that never finishes.
            if (reply == kReplyYes && block.textLength <= 0) break;
            // Narrowing each unit to a char is enough because the scripts use only ASCII text.
            for (int32_t i = 0; i < block.textLength; i++) text += (char)((uint16_t*)block.textBuffer)[i];
        }
        seen.push_back(text);
        send(close);
        return true;
    };
    send(kSelInitAll);
    // Read after the opening call, which gives the importer the chance to set the count.
    for (int32_t sheet = 0; sheet < block.sheetCount; sheet++) {
        block.sheetIndex = (int16_t)sheet;
        send(kSelInitSheet);
        std::string name = "sheet ";
        for (int32_t i = 0; i < block.textLength; i++) name += (char)((uint16_t*)block.textBuffer)[i];
        seen.push_back(name);
        // 2 and 13 open and close the main story, which is asked for once a sheet. The other kinds
        // are repeated until the importer has no more.
        story(2, 13);
        for (int16_t kind = 1; kind <= 8; kind++)
            while (story(ImportOpenSelector(kind), ImportCloseSelector(kind))) {
            }
        send(kSelCloseSheet);
    }
    send(kSelCloseAll);
    return seen;
}

} // namespace

TEST_F(Importer, ScriptedImporterFollowsItsScript)
{
    ImportScript script = TwoSheets();
    // The importer picks the script up when it is created, so the global can be cleared straight
    // afterwards. It also records the selectors it receives in the script, which therefore has to
    // outlive it.
    gImportScript = &script;
    std::unique_ptr<CBaseTranslator> importer(TL_SCRIPT_IMP_NEW(&TL_SCRIPT_IMP));
    gImportScript = nullptr;
    // The main story has no name, so its line begins with the colon. The empty second sheet adds
    // only "sheet " and no stories.
    EXPECT_EQ(Play(*importer, block),
              (std::vector<std::string>{"sheet First", ":Hello\r", "default:Top", "default:Top", "sheet "}));
    EXPECT_EQ(block.form.txtSize, 240);
    EXPECT_EQ(script.selectors.front(), kSelInitAll);
    EXPECT_EQ(script.selectors.back(), kSelCloseAll);
}

TEST_F(Importer, ScriptedFaults)
{
    ImportScript script = TwoSheets();
    script.fault = ImportScript::kFailAt;
    script.failSelector = kSelText;
    // The first text request delivers "Hello"; the second, which would bring the "\r", fails with
    // 34. Play throws that code on as a CFail.
    script.failOccurrence = 2;
    script.failCode = 34;
    gImportScript = &script;
    std::unique_ptr<CBaseTranslator> failing(TL_SCRIPT_IMP_NEW(&TL_SCRIPT_IMP));
    try {
        Play(*failing, block);
        FAIL() << "the second chunk fails";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, 34);
    }

    ImportScript zero = TwoSheets();
    zero.fault = ImportScript::kZeroCount;
    zero.zeroFrom = 1;
    gImportScript = &zero;
    std::unique_ptr<CBaseTranslator> stuck(TL_SCRIPT_IMP_NEW(&TL_SCRIPT_IMP));
    // With a limit of 5 the main story is given up after five requests, where the default would
    // make a hundred.
    std::vector<std::string> seen = Play(*stuck, block, 5);
    EXPECT_EQ(seen[1], ":Hello"); // then only counts of 0 without -1

    ImportScript refuse;
    refuse.fault = ImportScript::kRefuse;
    gImportScript = &refuse;
    std::unique_ptr<CBaseTranslator> refusing(TL_SCRIPT_IMP_NEW(&TL_SCRIPT_IMP));
    gImportScript = nullptr;
    HFSUniStr255 name = Uni("x"), folder = temp.Folder();
    CType entry(name, folder);
    block.probe = &entry;
    EXPECT_EQ(Send(*refusing, kSelCheckFile), kFailRefused);
    // The script notes the folder flag of each check, and the single 0 is the file probe just
    // sent.
    EXPECT_EQ(refuse.checks, std::vector<int16_t>{0});
}

TEST_F(Importer, ScriptedPicturesBelongToTheBlock)
{
    ImportScript script;
    ScriptSheet sheet;
    ScriptStory main;
    ScriptChunk picture{u"\x01"};
    picture.picture = true;
    picture.pictureRect = Rect{0, 0, 100, 200};
    main.chunks.push_back(picture);
    // Added twice, so that a second picture arrives after the first was left in the block without
    // anyone taking it.
    main.chunks.push_back(picture);
    sheet.stories.push_back(main);
    script.sheets.push_back(sheet);
    gImportScript = &script;
    std::unique_ptr<CBaseTranslator> importer(TL_SCRIPT_IMP_NEW(&TL_SCRIPT_IMP));
    gImportScript = nullptr;
    Play(*importer, block);
    ASSERT_NE(block.form.picData, nullptr); // nobody took the last one: DestroyBlock does
}

TEST(ImporterTheme, ImportBlocksCarryATheme)
{
    XDescribe d = Describe();
    CImporter importer(&d); // an importer lets the model make office themes
    CBaseTask task(nullptr);
    XParamBlock block;
    CBaseTask::BuildBlock(&task, &block);
    ASSERT_NE(block.theme, nullptr);
    char name[] = "minorHAnsi";
    // The overload that takes a name gives an id, and the one that takes an id gives the font
    // entry. The name has to come back unchanged, as the theme offers no replacement for it.
    int16_t id = CBaseTask::GetFont(name, &block); // an empty theme names no font
    ASSERT_NE(CBaseTask::GetFont(id, &block), nullptr);
    EXPECT_STREQ(CBaseTask::GetFont(id, &block)->fontPCName, "minorHAnsi");
    CBaseTask::DestroyBlock(&block);
    // DestroyBlock must also clear the pointer, so that the block does not go on naming a theme
    // that is gone.
    EXPECT_EQ(block.theme, nullptr);
}
