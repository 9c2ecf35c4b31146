/*
 * Runs whole conversions against scripted importers and a recording exporter, then checks the
 * files, result lists, messages, progress lines and recorded events. A typical test ties a script
 * to a file name with Source and MainStory, calls Convert and compares what came out; tests that
 * need options Convert does not take fill fBlock themselves and start the import or export task
 * directly. Scripts, events, preferences and the export fault are shared state. A test that
 * compares events after a further conversion therefore clears them first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BEngineExp.h"
#include "BEngineImp.h"
#include "BEngineTask.h"
#include "BStorage.h"
#include "EngineFixtures.h"
#include "TL_Tokens_exp.h"

namespace {

// The test framework builds a new object for every test, so the bench's members start afresh each
// time.
class Engine : public ::testing::Test, public EngineBench {};

// The bar after each event keeps the division into runs visible: "a|b|" and "ab|" are different
// results, and no events give an empty string.
std::string Joined(const std::vector<std::string>& events)
{
    std::string s;
    for (const std::string& e : events) s += e + "|";
    return s;
}

// The events from the main story's open to its close.
std::vector<std::string> MainEvents()
{
    // The close is searched for from the open onwards, and both markers are left out of the
    // result. A story that was opened but not closed gives an empty list, like one that was not
    // opened. With several sheets, the first main story is the one returned.
    auto& e = Events();
    auto open = std::find(e.begin(), e.end(), "open main");
    auto close = std::find(open, e.end(), "close main");
    if (open == e.end() || close == e.end()) return {};
    return std::vector<std::string>(open + 1, close);
}

ScriptChunk Cell(std::u16string text, bool lastOfRow = false)
{
    // The flag is captured by value because the chunk keeps the function and runs it long after
    // Cell has returned.
    return ScriptChunk(std::move(text), [lastOfRow](XForm&, XRule& r, XPage&) {
        r.cellOfRow = 1;
        r.lastCellOfRow = lastOfRow ? 1 : 0;
    });
}

// Clears both cell flags explicitly, so that text after a table does not depend on what the
// previous chunk left in the record.
ScriptChunk Plain(std::u16string text)
{
    return ScriptChunk(std::move(text), [](XForm&, XRule& r, XPage&) {
        r.cellOfRow = 0;
        r.lastCellOfRow = 0;
    });
}

} // namespace

TEST_F(Engine, DocumentBecomesIntermediateAndTarget)
{
    MainStory(Source("a.b.docx"), {ScriptChunk(u"Hello "), ScriptChunk(u"world\r")});
    MainStory(Source("report"), {ScriptChunk(u"x")}); // taken by no importer: no extension
    ASSERT_EQ(Convert({"a.b.docx"}), 0);

    // The intermediate document: the source name cut at its last dot, plus ".xml".
    EXPECT_TRUE(CTestFolder::Exists(Intermediate("a.b")));
    EXPECT_TRUE(CTestFolder::Exists(In("a.b.rtf")));
    EXPECT_EQ(CTestFolder::Read(In("a.b.rtf")), "Hello world<13>");
    // The two chunks "Hello " and "world\r" carry the same formatting and reach the exporter as a
    // single run, which is why one event stands between the open and the close.
    EXPECT_EQ(Joined(Events()), "document|sheet 0 a.b.rtf|open main|Hello world<13>|close main|end sheet|end document|");
    ASSERT_EQ(fWords.GetSize(), 1);
    EXPECT_EQ(Utf8(fWords.GetType(1)->fName), "a.b.rtf");
    EXPECT_EQ(fWords.GetType(1)->fDocKind, 24);
    EXPECT_EQ(fSheets.GetSize(), 0);
    EXPECT_TRUE(fMessages.fShown.empty());
}

// The story delivers no chunk at all, so the one paragraph end the exporter sees comes from the
// engine.
TEST_F(Engine, EmptyMainStoryStillEndsInAParagraph)
{
    MainStory(Source("empty.docx"), {});
    ASSERT_EQ(Convert({"empty.docx"}), 0);
    EXPECT_EQ(Joined(MainEvents()), "<13>|");
}

TEST_F(Engine, OnlyAnOpenLastParagraphIsEnded)
{
    // A story that ends inside its last paragraph gets the end; one whose last paragraph
    // ended gets no empty paragraph more.
    MainStory(Source("open.docx"), {ScriptChunk(u"one\r"), ScriptChunk(u"tail")});
    MainStory(Source("closed.docx"), {ScriptChunk(u"one\r"), ScriptChunk(u"two\r")});
    ASSERT_EQ(Convert({"open.docx", "closed.docx"}), 0);
    EXPECT_EQ(CTestFolder::Read(In("open.rtf")), "one<13>tail<13>");
    EXPECT_EQ(CTestFolder::Read(In("closed.rtf")), "one<13>two<13>");
}

TEST_F(Engine, FirstOfTwoFailsIsLoggedAndTheSecondConverts)
{
    ImportScript& bad = Source("a.docx");
    MainStory(bad, {ScriptChunk(u"one\r"), ScriptChunk(u"two\r")});
    // The failure comes with the second text call. By then the first paragraph has been delivered,
    // which gives the later check for a left-over intermediate document its point.
    bad.fault = ImportScript::kFailAt;
    bad.failSelector = kSelText;
    bad.failOccurrence = 2;
    bad.failCode = 22;
    MainStory(Source("b.docx"), {ScriptChunk(u"fine\r")});

    HFSUniStr255 logName{}, logFolder{};
    hfscpy(logName, "run.log");
    hfscpy(logFolder, fHome.Path().c_str());
    CFile log(logName, logFolder);
    ASSERT_EQ(log.Create(1), 0);
    ASSERT_EQ(log.Open(), 0);
    ASSERT_EQ(Convert({"a.docx", "b.docx"}, &log), 0);
    // Closed before the file is read back by its path, so the checks do not depend on what the
    // open log may still hold.
    log.Close();

    EXPECT_TRUE(fMessages.fShown.empty()); // a run of several documents is silent
    EXPECT_FALSE(CTestFolder::Exists(Intermediate("a"))); // no partial intermediate document
    EXPECT_FALSE(CTestFolder::Exists(In("a.rtf")));
    EXPECT_EQ(CTestFolder::Read(In("b.rtf")), "fine<13>");
    EXPECT_EQ(fWords.GetSize(), 1);
    EXPECT_EQ(fBlock.silent, 1);
    // The code of the failed document is still there after the next one succeeded.
    EXPECT_EQ(fBlock.lastImportError, 22);

    std::string text = CTestFolder::Read(fHome / "run.log");
    // Searching backwards with start position 0 can match at the very beginning only, so this is a
    // test for how the text starts.
    EXPECT_EQ(text.rfind("Conversion started ", 0), 0u) << text;
    EXPECT_NE(text.find("\rImporting a.docx with WordScript\r"), std::string::npos) << text;
    // The pattern stops before the number, so moving code about in the engine does not break the
    // test.
    EXPECT_NE(text.find("\rCould not convert a.docx: error 22 at line "), std::string::npos) << text;
    // The pattern spans the "\r" between two entries, which proves that they follow each other
    // directly with nothing logged in between.
    EXPECT_NE(text.find("\rImporting b.docx with WordScript\rImported in "), std::string::npos) << text;
    EXPECT_NE(text.find(" seconds\rWriting b.rtf with Word\rExported in "), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\r');
}

TEST_F(Engine, StopDuringTheChunksKeepsWhatWasConverted)
{
    MainStory(Source("1.docx"), {ScriptChunk(u"first\r")});
    // The stop button is pressed while the second document delivers its text.
    MainStory(Source("2.docx"), {ScriptChunk(u"one\r", [this](XForm&, XRule&, XPage&) {
                                      // One more than the polls made so far: the stop falls on the
                                      // next poll after this chunk, however many polls the first
                                      // document took.
                                      fProgress.fStopAtPoll = fProgress.fPolls + 1;
                                  }),
                                  ScriptChunk(u"two\r")});
    MainStory(Source("3.docx"), {ScriptChunk(u"third\r")});
    ASSERT_EQ(Convert({"1.docx", "2.docx", "3.docx"}), 0);

    // The three documents show the three cases: finished before the stop and kept, interrupted and
    // removed with its intermediate document, and not begun.
    EXPECT_TRUE(CTestFolder::Exists(In("1.rtf")));
    EXPECT_FALSE(CTestFolder::Exists(In("2.rtf")));
    EXPECT_FALSE(CTestFolder::Exists(Intermediate("2")));
    EXPECT_FALSE(CTestFolder::Exists(In("3.rtf"))); // the run ended
    EXPECT_FALSE(CTestFolder::Exists(Intermediate("3")));
    ASSERT_EQ(fWords.GetSize(), 1);
    EXPECT_EQ(Utf8(fWords.GetType(1)->fName), "1.rtf");
    // A stop is the user's own wish, so no message reports it; the progress window is still closed
    // exactly once.
    EXPECT_TRUE(fMessages.fShown.empty());
    EXPECT_EQ(fProgress.fClosed, 1);
}

TEST_F(Engine, ADocumentThatShowedItsOwnMessageFailsAlone)
{
    ImportScript& shown = Source("a.docx");
    MainStory(shown, {ScriptChunk(u"x\r")});
    shown.fault = ImportScript::kFailAt;
    shown.failSelector = kSelInitAll;
    // With this code the document is given up without ending the run: b.docx is still converted
    // and is the single result.
    shown.failCode = kFailSilent;
    MainStory(Source("b.docx"), {ScriptChunk(u"y\r")});
    ASSERT_EQ(Convert({"a.docx", "b.docx"}), 0);
    EXPECT_TRUE(CTestFolder::Exists(In("b.rtf")));
    EXPECT_EQ(fWords.GetSize(), 1);
}

TEST_F(Engine, ThirteenResultsToOpenAreAskedAboutOnce)
{
    // Every result now asks to be opened, which makes the number of results matter: 13 bring up
    // the question, 12 do not.
    gPreferences.docx.openAfter = kOpenDefault;
    std::vector<std::string> names;
    for (int i = 0; i < 13; i++) {
        std::string name = "d";
        name += std::to_string(i);
        name += ".docx";
        names.push_back(name);
        MainStory(Source(names.back()), {ScriptChunk(u"t\r")});
    }
    // The first value is the answer, with 1 for yes; the second tells whether to stop asking from
    // now on.
    fConfirm.fAnswers.push_back({1, false});
    ASSERT_EQ(Convert(names), 0);
    ASSERT_EQ(fConfirm.fAsked.size(), 1u);
    EXPECT_EQ(fConfirm.fAsked[0], u"Open all 13 converted documents afterwards?");
    EXPECT_EQ(fWords.GetSize(), 13);
    int opened = 0;
    // The application comes before the bar in a recorded call. "Open |" therefore counts the files
    // opened without naming one.
    for (const std::string& call : fDesktop.calls) opened += call.rfind("Open |", 0) == 0 ? 1 : 0;
    EXPECT_EQ(opened, 13);

    // Refused: nothing is converted.
    for (const std::string& n : names) std::remove(In(n.substr(0, n.size() - 5) + ".rtf").c_str());
    fConfirm.fAnswers.push_back({0, false});
    ASSERT_EQ(Convert(names), 0);
    EXPECT_EQ(fConfirm.fAsked.size(), 2u);
    // The result list describes one run and does not add up: it goes from 13 to 0 here, and to 12
    // after the last run.
    EXPECT_EQ(fWords.GetSize(), 0);
    // The files of the first run were deleted above, so a missing d0.rtf shows that the refused
    // run wrote nothing.
    EXPECT_FALSE(CTestFolder::Exists(In("d0.rtf")));

    // Twelve are not asked about.
    names.pop_back();
    // No answer is queued for this run; the count of questions staying at 2 shows that none was
    // needed.
    ASSERT_EQ(Convert(names), 0);
    EXPECT_EQ(fConfirm.fAsked.size(), 2u);
    EXPECT_EQ(fWords.GetSize(), 12);
}

TEST_F(Engine, DontAskAgainKeepsTheLastAnswer)
{
    gPreferences.xlsx.openAfter = kOpenDefault;
    std::vector<std::string> names;
    for (int i = 0; i < 13; i++) {
        std::string name = "d";
        name += std::to_string(i);
        name += ".docx";
        names.push_back(name);
        MainStory(Source(names.back()), {ScriptChunk(u"t\r")});
    }
    fConfirm.fAnswers.push_back({1, true}); // yes, and do not ask again
    ASSERT_EQ(Convert(names), 0);
    // The tick is kept in the preferences, so it outlasts the run in which the question was asked.
    EXPECT_EQ(gPreferences.dontAskManyResults, 1);
    EXPECT_EQ(fWords.GetSize(), 13);

    ASSERT_EQ(Convert(names), 0);
    // Still one question after two runs of 13 documents.
    EXPECT_EQ(fConfirm.fAsked.size(), 1u);
    EXPECT_EQ(fWords.GetSize(), 13); // not asked, and converted as the last answer said
}

TEST_F(Engine, WorkbookOfThreeSheetsBecomesAFolderOfFiles)
{
    ImportScript& book = Source("Book.xlsx");
    for (const char16_t* name : {u"Q1", u"Q2", u"Q3"}) {
        ScriptSheet sheet;
        sheet.name = name;
        ScriptStory main;
        // Each sheet holds its own name, a tab and "1", so a file's content proves which sheet it
        // came from: Q1 must read "Q1<9>1<13>".
        main.chunks = {ScriptChunk(std::u16string(name) + u"\t1\r")};
        sheet.stories.push_back(main);
        book.sheets.push_back(sheet);
    }
    ASSERT_EQ(Convert({"Book.xlsx"}), 0);
    for (const char* sheet : {"Q1", "Q2", "Q3"})
        EXPECT_EQ(CTestFolder::Read(In(std::string("Book.csv/") + sheet + ".csv")), std::string(sheet) + "<9>1<13>");
    // The workbook counts as one result, named after the folder, however many files the folder
    // holds.
    ASSERT_EQ(fSheets.GetSize(), 1);
    EXPECT_EQ(Utf8(fSheets.GetType(1)->fName), "Book.csv");
    EXPECT_EQ(fSheets.GetType(1)->fDocKind, 5);
    EXPECT_EQ(fWords.GetSize(), 0);
    // Sheet progress 1, 2 and 3 of 3 while importing and while exporting.
    int sheets = 0;
    for (const auto& t : fProgress.fHistory[PProgressHost::kTargetLine])
        sheets += t.find(u", sheet ") != std::u16string::npos ? 1 : 0;
    // Three sheets reported once on import and once on export make 6 lines.
    EXPECT_EQ(sheets, 6);
}

TEST_F(Engine, FailureInALaterSheetLeavesNoFolderBehind)
{
    ImportScript& book = Source("Book.xlsx");
    for (const char16_t* name : {u"Q1", u"Q2", u"Q3"}) {
        ScriptSheet sheet;
        sheet.name = name;
        ScriptStory main;
        main.chunks = {ScriptChunk(u"x\r")};
        sheet.stories.push_back(main);
        book.sheets.push_back(sheet);
    }
    gExportFault.selector = kSelText;
    gExportFault.occurrence = 3; // in the second sheet
    ASSERT_EQ(Convert({"Book.xlsx"}), 0);
    // The whole folder goes, including the file of the first sheet, which had been written before
    // the failure.
    EXPECT_FALSE(CTestFolder::Exists(In("Book.csv")));
    EXPECT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_EQ(Events().back(), "end sheet"); // the sheet that failed was still closed
}

TEST_F(Engine, SheetNamesAreCleanedIntoFileNames)
{
    ImportScript& book = Source("Odd.xlsx");
    // One name for each rule: the slash in "a/b" becomes an underscore, while ".." and the empty
    // name cannot name a file and are replaced by the sheet's number, 2 and 3.
    for (const char16_t* name : {u"a/b", u"..", u""}) {
        ScriptSheet sheet;
        sheet.name = name;
        ScriptStory main;
        main.chunks = {ScriptChunk(u"x\r")};
        sheet.stories.push_back(main);
        book.sheets.push_back(sheet);
    }
    ASSERT_EQ(Convert({"Odd.xlsx"}), 0);
    EXPECT_TRUE(CTestFolder::Exists(In("Odd.csv/a_b.csv")));
    EXPECT_TRUE(CTestFolder::Exists(In("Odd.csv/2.csv")));
    EXPECT_TRUE(CTestFolder::Exists(In("Odd.csv/3.csv")));
}

// The number is appended to the name before the extension and counts up from 1. Report.rtf and
// Report1.rtf are taken, so the result is Report2.rtf, and both older files keep their text.
TEST_F(Engine, NamesAreNumberedWhileTaken)
{
    CTestFolder::Write(In("Report.rtf"), "old");
    CTestFolder::Write(In("Report1.rtf"), "older");
    MainStory(Source("Report.docx"), {ScriptChunk(u"new\r")});
    ASSERT_EQ(Convert({"Report.docx"}), 0);
    EXPECT_EQ(CTestFolder::Read(In("Report2.rtf")), "new<13>");
    EXPECT_EQ(CTestFolder::Read(In("Report.rtf")), "old");
    EXPECT_EQ(CTestFolder::Read(In("Report1.rtf")), "older");
}

TEST_F(Engine, WithoutUniqueNamesAnExistingFileIsAskedAboutAndAFailureKeepsIt)
{
    CTestFolder::Write(In("Keep.rtf"), "precious");
    MainStory(Source("Keep.docx"), {ScriptChunk(u"new\r"), ScriptChunk(u"more\r")});
    gExportFault.selector = kSelText;
    // The second text call fails, so the export breaks off after it has begun and the replaced
    // file has to be brought back.
    gExportFault.occurrence = 2;
    fMessages.fAnswers.push_back(kMessageFirst); // replace it
    CTypeArray input;
    HFSUniStr255 name{}, folder{};
    hfscpy(name, "Keep.docx");
    hfscpy(folder, (fHome.Path() + "in/").c_str());
    input.AddType(CType(name, folder), 0);
    // The record is cleared as a whole, so each option not set below is 0 or null. This must come
    // before the first assignment.
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    fBlock.importRegistry = fImportRegistry.get();
    fBlock.exportRegistry = fExportRegistry.get();
    fBlock.input = &input;
    fBlock.engineNames = 1;
    fBlock.uniqueName = 0;
    // Zero would name the first entry of a registry, so -1 is needed to leave the choice of
    // importer and exporter to the engine.
    fBlock.importerIndex = fBlock.exporterIndex = -1;
    // The task answers 0 although the document failed: failures of single documents are reported
    // by message, not by this code.
    ASSERT_EQ(CImportTask::CreateImportTask(&fBlock, 1), 0);

    // Asked before replacing, then the failed export is shown and the old file is back.
    ASSERT_EQ(fMessages.fShown.size(), 2u);
    EXPECT_NE(fMessages.fShown[0].message.find(u"\"Keep.rtf\" already exists"), std::u16string::npos);
    EXPECT_NE(fMessages.fShown[1].message.find(u"could not be converted"), std::u16string::npos);
    // The test gave the fault no code of its own; -34 is what it then reports.
    EXPECT_NE(fMessages.fShown[1].detail.find(u"error -34"), std::u16string::npos);
    EXPECT_EQ(CTestFolder::Read(In("Keep.rtf")), "precious");
    int items = 0;
    // The test for a regular file gives true or false, which adds 1 or 0, so folders are not
    // counted.
    for (const auto& e : std::filesystem::directory_iterator(fHome / "in")) items += e.is_regular_file();
    EXPECT_EQ(items, 2); // the source and the old file: nothing half written, nothing kept aside
}

TEST_F(Engine, RefusedQuestionLeavesTheFileAndWritesNothing)
{
    CTestFolder::Write(In("Keep.rtf"), "precious");
    MainStory(Source("Keep.docx"), {ScriptChunk(u"new\r")});
    fMessages.fAnswers.push_back(kMessageThird);         // another name ...
    fDesktop.Script(PDesktop::kCancel);                  // ... but the save dialog is cancelled
    CTypeArray input;
    HFSUniStr255 name{}, folder{};
    hfscpy(name, "Keep.docx");
    hfscpy(folder, (fHome.Path() + "in/").c_str());
    input.AddType(CType(name, folder), 0);
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    fBlock.importRegistry = fImportRegistry.get();
    fBlock.exportRegistry = fExportRegistry.get();
    fBlock.input = &input;
    fBlock.engineNames = 1;
    // Asking is requested and automatic numbering is switched off, so the existing Keep.rtf has to
    // lead to the question.
    fBlock.askReplace = 1;
    fBlock.uniqueName = 0;
    fBlock.importerIndex = fBlock.exporterIndex = -1;
    ASSERT_EQ(CImportTask::CreateImportTask(&fBlock, 1), 0);
    EXPECT_EQ(fMessages.fShown.size(), 1u); // the cancel itself is silent
    EXPECT_EQ(CTestFolder::Read(In("Keep.rtf")), "precious");
    // The question comes before the exporter is started, so a cancelled dialog leaves no event at
    // all, not even the opening of the document.
    EXPECT_TRUE(Events().empty());
}

TEST_F(Engine, ExportFailureAtTheStartIsShown)
{
    MainStory(Source("a.docx"), {ScriptChunk(u"x\r")});
    gExportFault.selector = kSelInitAll;
    // An error code different from the default, so that the message and lastExportError can be
    // seen to carry the one given here.
    gExportFault.code = -36;
    ASSERT_EQ(Convert({"a.docx"}), 0);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(fMessages.fShown[0].detail.find(u"error -36"), std::u16string::npos);
    EXPECT_FALSE(CTestFolder::Exists(In("a.rtf")));
    EXPECT_EQ(fBlock.lastExportError, -36);
}

TEST_F(Engine, UnwritableDestinationGoesToTheDefaultOutputFolder)
{
    // The source's own folder cannot take a file, not even for the superuser.
    XDescribe any = MakeImporter("AnyScript", 24, nullptr, &gPreferences.docx);
    // A registry of its own is needed because "version" has no extension by which the bench's
    // importers could take it. The row of nulls ends the table.
    XDescTable table[] = {{NewNamedImporter, nullptr, &any}, {nullptr, nullptr, nullptr}};
    CTranslator registry(table);
    // The script is entered by name without making a file, since the system itself provides
    // /proc/version.
    MainStory(Scripts()["version"], {ScriptChunk(u"kernel\r")});
    CTypeArray input;
    HFSUniStr255 name{}, folder{};
    hfscpy(name, "version");
    hfscpy(folder, "/proc/");
    input.AddType(CType(name, folder), 0);
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    fBlock.importRegistry = &registry;
    fBlock.exportRegistry = fExportRegistry.get();
    fBlock.input = &input;
    fBlock.uniqueName = fBlock.engineNames = 1;
    fBlock.importerIndex = fBlock.exporterIndex = -1;
    // Set to 0 so that the 1 expected below counts the redirection of this run.
    gPreferences.docx.redirectCount = 0;
    ASSERT_EQ(CImportTask::CreateImportTask(&fBlock, 1), 0);
    EXPECT_EQ(CTestFolder::Read(fHome / "Documents/Converted documents/version.rtf"), "kernel<13>");
    EXPECT_EQ(gPreferences.docx.redirectCount, 1);
    EXPECT_TRUE(CTestFolder::Exists(Intermediate("version"))); // a name without a dot stays whole
}

TEST_F(Engine, NoImporterOffersTheDefaultApplication)
{
    Source("notes.pdf");
    CTestFolder::Write(fHome / "viewer", "#!/bin/sh\n");
    // The scripted answer is success together with the path of the viewer made above; its file
    // name is what appears in the question.
    fDesktop.Script(0, fHome / "viewer"); // the type's default application
    fConfirm.fAnswers.push_back({1, false});
    ASSERT_EQ(Convert({"notes.pdf"}), 0);
    ASSERT_EQ(fConfirm.fAsked.size(), 1u);
    EXPECT_EQ(fConfirm.fAsked[0], u"No importer reads \"notes.pdf\". Open it with viewer?");
    // The answer given to the question is also stored in the preferences.
    EXPECT_EQ(gPreferences.answerUnrecognised, 1);
    EXPECT_EQ(fDesktop.calls.back(), "Open " + (fHome / "viewer") + "|" + In("notes.pdf"));
    EXPECT_TRUE(fMessages.fShown.empty()); // handled: nothing more is shown

    // Without a default application the message names what the file looks like.
    fDesktop.Script(kAppNotFoundErr);
    // With no application to offer, the same document now ends in a message. That text depends on
    // what the file looks like, not just on the lack of an importer.
    ASSERT_EQ(Convert({"notes.pdf"}), 0);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_EQ(fMessages.fShown[0].message,
              u"No importer can read the document \"notes.pdf\". It looks like a PDF document, which is not converted.");
}

// An empty list is not an error: the task answers 0 and the message carries the note icon.
TEST_F(Engine, NothingToConvert)
{
    ASSERT_EQ(Convert({}), 0);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_EQ(fMessages.fShown[0].message, u"There is nothing to convert.");
    EXPECT_EQ(fMessages.fShown[0].icon, kIconNote);
}

TEST_F(Engine, ImporterThatNeverEndsItsStoryCannotHangTheEngine)
{
    ImportScript& s = Source("loop.docx");
    MainStory(s, {ScriptChunk(u"a\r")});
    s.fault = ImportScript::kZeroCount;
    s.zeroFrom = 0;
    // The engine has to give up by itself here. The run must come back with error 22 and leave no
    // intermediate document, where a missing limit would keep the test running for ever.
    ASSERT_EQ(Convert({"loop.docx"}), 0);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(fMessages.fShown[0].detail.find(u"error 22"), std::u16string::npos);
    EXPECT_FALSE(CTestFolder::Exists(Intermediate("loop")));
}

TEST_F(Engine, PlainRunLongerThanAChunkGoesOutInPieces)
{
    // Two chunks of the importer, one run of the story.
    MainStory(Source("long.docx"), {ScriptChunk(std::u16string(30000, u'x')), ScriptChunk(std::u16string(10000, u'x') + u"\r")});
    ASSERT_EQ(Convert({"long.docx"}), 0);
    std::vector<std::string> main = MainEvents();
    ASSERT_EQ(main.size(), 2u) << Joined(main);
    EXPECT_EQ(main[0], std::string(32767, 'x'));
    // The run has 40000 letters and a paragraph end. The first piece takes 32767 units, which
    // leaves 40000 - 32767 = 7233 letters and the end for the second.
    EXPECT_EQ(main[1], std::string(40000 - 32767, 'x') + "<13>");
}

TEST_F(Engine, ProgressShareIsWrittenOnlyWhenItMoves)
{
    // Three hundred paragraphs report three hundred times; the line shows each share once.
    std::vector<ScriptChunk> chunks;
    // One paragraph is a third of a percent of the story, so about three reports in a row fall on
    // the same share and all but the first must be held back.
    for (int i = 0; i < 300; i++) chunks.push_back(ScriptChunk(u"ab\r"));
    MainStory(Source("many.docx"), chunks);
    ASSERT_EQ(Convert({"many.docx"}), 0);
    // What the replay showed: the line is emptied before the output file is written.
    const std::vector<std::u16string>& all = fProgress.fHistory[PProgressHost::kHiddenLine];
    // Searching from the back finds the last time the line was emptied. The base of a reverse
    // iterator is the element after it, so shown begins with the first text of the replay.
    auto reset = std::find(all.rbegin(), all.rend(), u"");
    ASSERT_NE(reset, all.rend());
    const std::vector<std::u16string> shown(reset.base(), all.end());
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), u"100%");
    // Starts at 1 because each text is compared with the one before it.
    for (size_t i = 1; i < shown.size(); i++) EXPECT_NE(shown[i], shown[i - 1]) << i;
    // Each share once, after the runs read when the story was opened.
    const auto shares = std::count_if(shown.begin(), shown.end(), [](const std::u16string& t) { return t.back() == u'%'; });
    // From 0% to 100% there are 101 shares. No text in shown is empty, since it starts after the
    // last empty one, so taking the last character is valid.
    EXPECT_EQ(shares, 101);
}

TEST_F(Engine, EmptySubStoryIsAnEmptyStory)
{
    fWordExp.storyMask = 0x0001; // the exporter takes headers
    ImportScript& s = Source("h.docx");
    MainStory(s, {ScriptChunk(u"body\r")});
    ScriptStory header;
    header.kind = kStoryHeader;
    // The empty header stands first on purpose: if it were sent, or upset the count of headers,
    // the text of the second would be missing or misplaced below.
    s.sheets[0].stories.push_back(header); // opened, but it delivers nothing
    ScriptStory second;
    second.kind = kStoryHeader;
    second.chunks = {ScriptChunk(u"head\r")};
    s.sheets[0].stories.push_back(second);
    ASSERT_EQ(Convert({"h.docx"}), 0);
    EXPECT_TRUE(fMessages.fShown.empty());
    // The second header keeps its place: the empty one sends nothing.
    EXPECT_EQ(Joined(Events()),
              "document|sheet 0 h.rtf|open header|head<13>|close header|open main|body<13>|close main|end sheet|"
              "end document|");
}

TEST_F(Engine, TablesByTheExportersTableMode)
{
    // One row with the cells A and B, closed by a cell end that carries the last-of-row flag. The
    // plain paragraph end after it is where the main story anchors the table.
    auto script = [](ImportScript& s) {
        MainStory(s, {Cell(u"A\x10"), Cell(u"B\x10"), Cell(u"\x10", true), Plain(u"\r"), Plain(u"After\r")});
    };
    struct Case {
        uint8_t mode;
        const char* main;
    };
    const Case cases[] = {
        // Cells with their cell ends, as an exporter that writes tables takes them.
        {1, "A|<16>|B|<16>|<16>|<13>|After<13>|"},
        // Label lines, every cell on a paragraph of its own.
        {3, "[Table]<13>|A|<13>|B|<13>|<13>|[End of table]<13>|<13>|After<13>|"},
        // Nothing for the table.
        {4, "<13>|After<13>|"},
    };
    for (const Case& c : cases) {
        // The events have to go so that each mode is compared with its own run alone.
        Scripts().clear();
        Events().clear();
        script(Source("t" + std::to_string(c.mode) + ".docx"));
        // The table mode sits from bit 2 upwards, and bit 0x20 asks for UTF-16 text. Mode 3 gives
        // 0x20 | 0x0C = 0x2C.
        fWordExp.flagsB = (uint8_t)(0x20 | (c.mode << 2));
        ASSERT_EQ(Convert({"t" + std::to_string(c.mode) + ".docx"}), 0);
        EXPECT_EQ(Joined(MainEvents()), c.main) << (int)c.mode;
    }

    // The stored table story knows its rows; the main story anchors it.
    HFSUniStr255 name{};
    // The intermediate document of the first mode is still there, because each mode used a file
    // name of its own.
    hfscpy(name, "t1.xml");
    CFile file(name, gTempFolder);
    CStorage storage(&file, 0);
    CStream sheet(storage.Root(), "SHEET_0", 0);
    CStream table(&sheet, "tableStory0001", 0);
    // Starts at 0 so that a value which is not found fails the comparison with 1.
    int32_t rows = 0;
    table.Read(nullptr, nullptr, "StoryRows %l", &rows);
    EXPECT_EQ(rows, 1);
}

TEST_F(Engine, SubStoryPoliciesForUnclaimedFootnotes)
{
    auto script = [](ImportScript& s) {
        // Unit 0x1B, which is 27, anchors the footnote in the main text; unit 0x02 at the start of
        // the note is its reference mark.
        MainStory(s, {ScriptChunk(u"Text\x1B\r")});
        ScriptStory note;
        note.kind = kStoryFootnote;
        note.chunks = {ScriptChunk(u"\x02 Note\r")};
        s.sheets[0].stories.push_back(note);
    };
    // A fresh record: the anchor reaches the exporter as nothing.
    script(Source("n0.docx"));
    ASSERT_EQ(Convert({"n0.docx"}), 0);
    EXPECT_EQ(Joined(MainEvents()), "Text|<13>|");

    // Numbered lines in place, the notes appended after the main story.
    Events().clear();
    // Both preference arrays are indexed by the story kind plus one, so a plain kind would set the
    // policy of another story.
    gPreferences.subStoryModes[kStoryFootnote + 1] = kPolicyNumbered;
    gPreferences.numberedLines[kStoryFootnote + 1] = 1;
    script(Source("n3.docx"));
    ASSERT_EQ(Convert({"n3.docx"}), 0);
    // The anchor becomes "[Footnote 1]" and the mark inside the note "[1]", so a reader can match
    // the two after the note has moved to the end.
    EXPECT_EQ(Joined(MainEvents()), "Text|[Footnote 1]|<13>|[1]| Note<13>|");

    // In place between label lines.
    Events().clear();
    gPreferences.subStoryModes[kStoryFootnote + 1] = kPolicyInPlace;
    script(Source("n2.docx"));
    ASSERT_EQ(Convert({"n2.docx"}), 0);
    // The note is put where its anchor stood, before the paragraph end. Its reference mark yields
    // nothing, as there is no number to refer to.
    EXPECT_EQ(Joined(MainEvents()), "Text|[Footnote]<13>| Note<13>|[End of footnote]<13>|<13>|");

    // An exporter that takes footnotes gets the anchor and the story.
    Events().clear();
    // The mask has one bit for each story kind, at kind minus one. The in-place policy from the
    // step before is still set, and the exporter's claim overrides it.
    fWordExp.storyMask = 1 << (kStoryFootnote - 1);
    script(Source("n9.docx"));
    ASSERT_EQ(Convert({"n9.docx"}), 0);
    EXPECT_EQ(Joined(Events()),
              "document|sheet 0 n9.rtf|open footnote|<2>| Note<13>|close footnote|open main|Text|<27>|<13>|"
              "close main|end sheet|end document|");
}

TEST_F(Engine, TokenDumpOfAReplayedStory)
{
    // The token dump exporter replays through the same engine.
    MainStory(Source("tok.docx"), {ScriptChunk(u"Hi\r")});
    // The first row of the table is exchanged for the token exporter. The registry is then built
    // again from the table and the global pointer set to it, all before Convert looks for an
    // exporter.
    fExports[0] = {TL_TOKENS_EXP_NEW, nullptr, &TL_TOKENS_EXP};
    // The exporter is chosen by this name, so it must match the one put into the table.
    std::strcpy(gPreferences.docx.exporterName, "Tokens");
    fExportRegistry.reset(new CTranslator(fExports));
    exportTranslators = fExportRegistry.get();
    ASSERT_EQ(Convert({"tok.docx"}), 0);
    std::string dump = CTestFolder::Read(In("tok.txt"));
    EXPECT_EQ(dump.rfind("[Main]\r", 0), 0u) << dump;
    // The units of "Hi\r" in hexadecimal, starting at position 0: H is 0048, i is 0069 and the
    // paragraph end is 000D.
    EXPECT_NE(dump.find("000000:  0048 0069 000D"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[Closing Main]\r"), std::string::npos);
}

TEST_F(Engine, PicturesPassOnlyWhenTheSettingsLetThem)
{
    auto script = [](ImportScript& s) {
        ScriptChunk picture(u"\x01");
        picture.picture = true;
        picture.pictureRect = Rect{0, 0, 20, 30};
        MainStory(s, {ScriptChunk(u"a"), picture, ScriptChunk(u"b\r")});
    };
    script(Source("p.docx"));
    ASSERT_EQ(Convert({"p.docx"}), 0);
    // The picture travels as unit 1 in a run of its own, so it divides the text around it.
    EXPECT_EQ(Joined(MainEvents()), "a|<1>+picture|b<13>|");

    Events().clear();
    gSettings.switches = 0x60;
    script(Source("q.docx"));
    ASSERT_EQ(Convert({"q.docx"}), 0);
    // Without the picture the texts "a" and "b" are still two events: the runs beside it are not
    // joined.
    EXPECT_EQ(Joined(MainEvents()), "a|b<13>|");
}

TEST_F(Engine, EightBitExportersGetTheTextOfTheRunsEncoding)
{
    // Table mode 3 alone, without the 0x20 bit for UTF-16.
    fWordExp.flagsB = 3 << 2; // no UTF-16 chunks
    MainStory(Source("e.docx"), {ScriptChunk(u"caf\u00E9\r")});
    ASSERT_EQ(Convert({"e.docx"}), 0);
    // The accented letter U+00E9 arrives as the single byte E9. The paragraph end shows as a raw
    // "\r" here, not as the <13> that UTF-16 runs are recorded with.
    EXPECT_EQ(Joined(MainEvents()), "caf\xE9\r|");
}

TEST_F(Engine, TableThatEndsTheStoryIsAnchoredBeforeTheLastParagraph)
{
    // Nothing follows the row, so the story has no paragraph to which the table could be anchored.
    // The <13> at the end of the expected events is the one the engine supplies.
    MainStory(Source("end.docx"), {Plain(u"x\r"), Cell(u"A\x10"), Cell(u"\x10", true)});
    ASSERT_EQ(Convert({"end.docx"}), 0);
    EXPECT_EQ(Joined(MainEvents()), "x<13>|A|<16>|<16>|<13>|");
}

namespace {
std::vector<std::string> gCalls;
// Counts down the polls until the callback asks for a stop; -1 moves away from 0 and so lets a run
// finish.
int gStopAt = -1;
// Records each code it is called with, adding the first argument for code 2, and checks that the
// caller's data value comes through unchanged. Answering 1 to a code 4 call is the request to
// stop.
int16_t Progress(int16_t code, intptr_t a, intptr_t, int32_t data)
{
    gCalls.push_back(std::to_string(code) + (code == 2 ? ":" + std::to_string(a) : ""));
    EXPECT_EQ(data, 77);
    if (code == 4 && --gStopAt == 0) return 1;
    return 0;
}
} // namespace

TEST_F(Engine, WithoutAWindowTheCallbackReportsAndStops)
{
    MainStory(Source("1.docx"), {ScriptChunk(u"one\r")});
    MainStory(Source("2.docx"), {ScriptChunk(u"two\r")});
    gCalls.clear();
    gStopAt = -1;
    CTypeArray input;
    for (const char* n : {"1.docx", "2.docx"}) {
        HFSUniStr255 name{}, folder{};
        hfscpy(name, n);
        hfscpy(folder, (fHome.Path() + "in/").c_str());
        input.AddType(CType(name, folder), 0);
    }
    // Each run gets a cleared record and its own copy of the input list, so the second run starts
    // from the same state as the first.
    auto run = [&]() {
        std::memset((void*)&fBlock, 0, sizeof fBlock);
        fBlock.importRegistry = fImportRegistry.get();
        fBlock.exportRegistry = fExportRegistry.get();
        CTypeArray copy;
        for (int32_t i = 1; i <= input.GetSize(); i++) copy.AddType(*input.GetType(i), 0);
        fBlock.input = &copy;
        fBlock.wordResults = &fWords;
        fBlock.sheetResults = &fSheets;
        // Emptied so that the counts below are those of one run.
        fWords.DeleteAll();
        fBlock.progressHook = Progress;
        fBlock.callbackData = 77;
        fBlock.uniqueName = fBlock.engineNames = 1;
        fBlock.importerIndex = fBlock.exporterIndex = -1;
        // Inside a lambda, a failed ASSERT leaves the lambda but not the test, so the checks after
        // run() would still be made. The second argument, 0, is what keeps the progress window
        // away.
        ASSERT_EQ(CImportTask::CreateImportTask(&fBlock, 0), 0);
    };
    run();
    EXPECT_EQ(fProgress.fOpened, 0);
    EXPECT_EQ(fWords.GetSize(), 2);
    // Each document: reset, import started, progress, then the export likewise.
    ASSERT_GE(gCalls.size(), 8u);
    // The order matters in these three: the display is reset, the import announces itself with its
    // number, and the display is reset again. The export's number, 10205, comes at a place that is
    // not fixed.
    EXPECT_EQ(gCalls[0], "1");
    EXPECT_EQ(gCalls[1], "2:10204");
    EXPECT_EQ(gCalls[2], "1");
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "2:10205"), gCalls.end());
    EXPECT_NE(std::find(gCalls.begin(), gCalls.end(), "3"), gCalls.end());

    // A stop answered to the first poll ends the run.
    for (const char* n : {"1.rtf", "2.rtf"}) std::remove(In(n).c_str());
    gCalls.clear();
    // The first poll brings the counter to 0, so the stop comes during the first document and
    // neither one becomes a result.
    gStopAt = 1;
    run();
    EXPECT_EQ(fWords.GetSize(), 0);
    EXPECT_FALSE(CTestFolder::Exists(In("2.rtf")));
}

TEST_F(Engine, FoldersAreWalkedUnlessTheyArePackages)
{
    mkdir(In("dir").c_str(), 0755);
    mkdir(In("dir/sub").c_str(), 0755);
    mkdir(In("pack").c_str(), 0755);
    // A folder is offered to the importers first. Refusing "dir" and "sub" makes the engine walk
    // them, while "pack" has a story and is converted as one document.
    Scripts()["dir"].fault = ImportScript::kRefuse;
    Scripts()["sub"].fault = ImportScript::kRefuse;
    MainStory(Scripts()["pack"], {ScriptChunk(u"package\r")});
    CTestFolder::Write(In("dir/x.docx"), "x");
    CTestFolder::Write(In("dir/.hidden.docx"), "h");
    CTestFolder::Write(In("dir/sub/y.docx"), "y");
    MainStory(Scripts()["x.docx"], {ScriptChunk(u"x\r")});
    MainStory(Scripts()["y.docx"], {ScriptChunk(u"y\r")});
    ASSERT_EQ(Convert({"dir", "pack"}), 0);
    // The three are x.docx, y.docx one level further down, and the package; the file whose name
    // starts with a dot is passed over.
    EXPECT_EQ(fWords.GetSize(), 3);
    EXPECT_TRUE(CTestFolder::Exists(In("dir/x.rtf")));
    EXPECT_TRUE(CTestFolder::Exists(In("dir/sub/y.rtf")));
    EXPECT_TRUE(CTestFolder::Exists(In("pack.rtf")));
    EXPECT_FALSE(CTestFolder::Exists(In("dir/.hidden.rtf")));
}

TEST_F(Engine, EntryListRecordsEveryOutcome)
{
    MainStory(Source("ok.docx"), {ScriptChunk(u"fine\r")});
    ImportScript& bad = Source("bad.docx");
    MainStory(bad, {ScriptChunk(u"x\r")});
    bad.fault = ImportScript::kFailAt;
    bad.failSelector = kSelText;
    bad.failCode = -39;
    Source("no.docx").fault = ImportScript::kRefuse;
    CTypeArray input, entries;
    for (const char* n : {"ok.docx", "bad.docx", "no.docx"}) {
        HFSUniStr255 name{}, folder{};
        hfscpy(name, n);
        hfscpy(folder, (fHome.Path() + "in/").c_str());
        input.AddType(CType(name, folder), 0);
    }
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    fBlock.importRegistry = fImportRegistry.get();
    fBlock.exportRegistry = fExportRegistry.get();
    fBlock.input = &input;
    // Asks for an entry for each document, whether it was converted or not; the other tests go
    // without this list.
    fBlock.entryList = &entries;
    fBlock.uniqueName = fBlock.engineNames = 1;
    fBlock.importerIndex = 0; // the word importer must approve each file
    fBlock.exporterIndex = -1;
    ASSERT_EQ(CImportTask::CreateImportTask(&fBlock, 1), 0);
    ASSERT_EQ(entries.GetSize(), 3);
    // Looked up by name, so the test does not depend on the order of the entries. The list counts
    // from 1.
    std::map<std::string, CType*> byName;
    for (int32_t i = 1; i <= 3; i++) byName[Utf8(entries.GetType(i)->fName)] = entries.GetType(i);
    EXPECT_EQ(byName["no.docx"]->fCode, kFailRefused);
    EXPECT_STREQ(byName["no.docx"]->fMessage, "No importer takes this item");
    EXPECT_EQ(byName["ok.docx"]->fCode, 0);
    EXPECT_EQ(byName["ok.docx"]->fCode2, 0);
    // The importer's own code is passed on as it is, while a refused item gets kFailRefused and a
    // text.
    EXPECT_EQ(byName["bad.docx"]->fCode, -39);
}

TEST_F(Engine, ExportOnlyReplaysIntermediateDocumentsToTheWorkFolder)
{
    MainStory(Source("again.docx"), {ScriptChunk(u"once more\r")});
    // This run is here to leave again.xml in the temporary folder, which the export task below
    // takes as its input.
    ASSERT_EQ(Convert({"again.docx"}), 0);
    Events().clear();

    CTypeArray input;
    HFSUniStr255 name{};
    hfscpy(name, "again.xml");
    input.AddType(CType(name, gTempFolder), 0);
    std::memset((void*)&fBlock, 0, sizeof fBlock);
    // No import registry is set: a replay reads the stored document and needs no importer.
    fBlock.exportRegistry = fExportRegistry.get();
    fBlock.input = &input;
    fBlock.destination = &gWorkFolder;
    fBlock.engineNames = 1;
    fBlock.importerIndex = fBlock.exporterIndex = -1;
    ASSERT_EQ(CExportTask::CreateExportTask(&fBlock, 1), 0);
    EXPECT_EQ(CTestFolder::Read(fHome / "Desktop/again.rtf"), "once more<13>");

    // A damaged intermediate document fails the run, and the failure is shown.
    CTestFolder::Write(Intermediate("broken"), "<Root_Storage SHEETS=\"1\"/>");
    CTypeArray second;
    hfscpy(name, "broken.xml");
    second.AddType(CType(name, gTempFolder), 0);
    // The rest of the record is kept, so the damaged document goes through with the same settings
    // as the good one.
    fBlock.input = &second;
    // Here the failure does come back as the task's result, unlike the import task above, which
    // answers 0. The code says that the message has been shown already, so the caller must not
    // show another.
    EXPECT_EQ(CExportTask::CreateExportTask(&fBlock, 1), kFailSilent);
    ASSERT_EQ(fMessages.fShown.size(), 1u);
    EXPECT_NE(fMessages.fShown[0].detail.find(u"error 12"), std::u16string::npos);
    EXPECT_FALSE(CTestFolder::Exists(fHome / "Desktop/broken.rtf"));
}

namespace {
// These are globals because the hook that fills them is a lambda without captures. The -1 would
// remain if the hook were not called.
int32_t gListedAtCycle = -1;
size_t gEventsAtCycle = 0;
} // namespace

TEST_F(Engine, QueuedDocumentsJoinTheMainWindowsListBeforeTheCycle)
{
    CTypeArray list;
    HFSUniStr255 folder{};
    hfscpy(folder, (fHome.Path() + "in/").c_str());
    auto entry = [&](const char* n) {
        HFSUniStr255 name{};
        hfscpy(name, n);
        return CType(name, folder);
    };
    CType listed = entry("b.docx");
    // A command number that is easy to recognise, to see whether the entry survives when the same
    // document is queued again.
    listed.SetCommand(kFirstCommand + 5);
    list.AddType(listed, 1);
    gMainWindowList = &list;
    // Each call overwrites both values, so they describe the last time the list changed. No events
    // at that moment means that no export had begun.
    gMainWindowListChanged = [] {
        gListedAtCycle = gMainWindowList->GetSize();
        gEventsAtCycle = Events().size();
    };
    ImportScript& bad = Source("c.docx");
    MainStory(bad, {ScriptChunk(u"x\r")});
    bad.fault = ImportScript::kFailAt;
    bad.failSelector = kSelText;
    MainStory(Source("a.docx"), {ScriptChunk(u"a\r")});
    MainStory(Source("b.docx"), {ScriptChunk(u"b\r")});
    int16_t code = Convert({"c.docx", "b.docx", "a.docx"});
    // Both globals are reset before the result is checked: a failed ASSERT leaves the test, and
    // the pointer to this local list would then outlive it.
    gMainWindowList = nullptr;
    gMainWindowListChanged = nullptr;
    ASSERT_EQ(code, 0);

    // Listed before anything was converted, the document that fails too; the one listed
    // before keeps its entry and its command.
    EXPECT_EQ(gListedAtCycle, 3);
    EXPECT_EQ(gEventsAtCycle, 0u);
    ASSERT_EQ(list.GetSize(), 3);
    std::vector<std::string> names;
    for (int32_t i = 1; i <= 3; i++) names.push_back(Utf8(list.GetType(i)->fName));
    // The documents were given as c, b, a, so the list is ordered by name and not by arrival.
    EXPECT_EQ(names, (std::vector<std::string>{"a.docx", "b.docx", "c.docx"}));
    EXPECT_EQ(list.GetType(2)->Command(), (kFirstCommand + 5) & kCommandMask);
    // The new entries get commands of their own, different from each other and from the one
    // already in use.
    EXPECT_NE(list.GetType(1)->Command(), list.GetType(3)->Command());
    EXPECT_NE(list.GetType(1)->Command(), (kFirstCommand + 5) & kCommandMask);
}

// Every row of the rule for marked units that are not footnotes: what reaches the exporter
// for each anchor, by the exporter's story mask and table mode, the kind's policy and
// numbered-line flag, the table policy and the notes-at-end option.
TEST_F(Engine, SubStoryPolicyRows)
{
    struct Story {
        int16_t kind;
        std::u16string text;
    };
    struct Case {
        const char* what;
        std::vector<ScriptChunk> main;
        std::vector<Story> stories;
        int16_t kind; // whose policy the row sets
        int16_t policy;
        int16_t numbered;
        uint16_t mask; // the stories the exporter places itself
        uint8_t tableMode;
        // Takes effect when the table mode is 0; a mode of the exporter's own comes first.
        int16_t tablePolicy;
        int16_t notesAtEnd;
        const char* expected;
    };
    const std::vector<Story> endnotes = {{kStoryEndnote, u"E1\r"}, {kStoryEndnote, u"E2\r"}};
    const std::vector<Story> comment = {{kStoryComment, u"C\r"}};
    const std::vector<Story> box = {{kStoryGraphic, u"G\r"}};
    // A single cell A, the end of the row, and the paragraph that anchors the table.
    const std::vector<ScriptChunk> table = {Cell(u"A\x10"), Cell(u"\x10", true), Plain(u"\r")};
    // The mask bits used are 0x08 for comments, 0x10 for bookmarks, 0x40 for endnotes and 0x80 for
    // graphics. Texts such as "a\x1C" u"b" are written in two pieces because a hexadecimal escape
    // takes in every hex digit that follows, and the letter b would become part of the number.
    const Case cases[] = {
        // what, main story, stored stories, kind, policy, numbered, mask, table mode, table policy,
        // notes at end, the main story as the exporter gets it
        {"endnote anchor claimed", {ScriptChunk(u"a\x1C" u"b\r")}, endnotes, 0, 0, 0, 0x40, 1, 0, 0,
         "a|<28>|b<13>|"},
        {"endnote anchor, fresh preferences", {ScriptChunk(u"a\x1C" u"b\r")}, endnotes, 0, 0, 0, 0, 1, 0, 0,
         "a|b<13>|"},
        {"endnote anchor dropped", {ScriptChunk(u"a\x1C" u"b\r")}, endnotes, kStoryEndnote, kPolicyDrop, 0, 0, 1, 0, 0,
         "a|b<13>|"},
        {"endnote anchors in place", {ScriptChunk(u"a\x1C" u"b\x1C\r")}, endnotes, kStoryEndnote, kPolicyInPlace, 0, 0,
         1, 0, 0, "a|[Endnote]<13>|E1<13>|[End of endnote]<13>|b|[Endnote]<13>|E2<13>|[End of endnote]<13>|<13>|"},
        {"endnote anchors numbered", {ScriptChunk(u"a\x1C" u"b\x1C\r")}, endnotes, kStoryEndnote, kPolicyNumbered, 1, 0,
         1, 0, 0, "a|[Endnote 1]|b|[Endnote 2]|<13>|E1<13>|E2<13>|"},
        // The anchor gives nothing without the flag; the stories are still appended.
        {"numbered without the flag", {ScriptChunk(u"a\x1C" u"b\r")}, endnotes, kStoryEndnote, kPolicyNumbered, 0, 0, 1,
         0, 0, "a|b<13>|E1<13>|E2<13>|"},
        {"endnote reference mark numbered", {ScriptChunk(u"a\x03\r")}, {}, kStoryEndnote, kPolicyNumbered, 1, 0, 1, 0, 0,
         "a|[1]|<13>|"},
        {"endnote reference mark in place", {ScriptChunk(u"a\x03\r")}, {}, kStoryEndnote, kPolicyInPlace, 0, 0, 1, 0, 0,
         "a|<13>|"},
        {"comment claimed", {ScriptChunk(u"a\x0E\r")}, comment, 0, 0, 0, 0x08, 1, 0, 0, "a|<14>|<13>|"},
        {"comment numbered", {ScriptChunk(u"a\x0E\r")}, comment, kStoryComment, kPolicyNumbered, 1, 0, 1, 0, 0,
         "a|[Comment 1]|<13>|C<13>|"},
        {"comment in place", {ScriptChunk(u"a\x0E\r")}, comment, kStoryComment, kPolicyInPlace, 0, 0, 1, 0, 0,
         "a|<13>|"},
        {"graphic claimed", {ScriptChunk(u"a\x11\r")}, box, 0, 0, 0, 0x80, 1, 0, 0, "a|<17>|<13>|"},
        {"graphic in place", {ScriptChunk(u"a\x11\r")}, box, kStoryGraphic, kPolicyInPlace, 0, 0, 1, 0, 0,
         "a|[Text box]<13>|G<13>|[End of text box]<13>|<13>|"},
        {"graphic numbered", {ScriptChunk(u"a\x11\r")}, box, kStoryGraphic, kPolicyNumbered, 1, 0, 1, 0, 0,
         "a|[Text box 1]|<13>|G<13>|"},
        // Notes at end: a graphic is written in place, without its labels, whatever its policy.
        {"graphic with notes at end", {ScriptChunk(u"a\x11\r")}, box, kStoryGraphic, kPolicyDrop, 0, 0, 1, 0, 1,
         "a|G<13>|<13>|"},
        {"bookmark claimed", {ScriptChunk(u"a\x0F\r")}, {}, 0, 0, 0, 0x10, 1, 0, 0, "a|<15>|<13>|"},
        {"bookmark never placed", {ScriptChunk(u"a\x0F\r")}, {}, kStoryBookMark, kPolicyNumbered, 1, 0, 1, 0, 0,
         "a|<13>|"},
        {"codes 30 and 31", {ScriptChunk(u"a\x1E" u"b\x1F\r")}, {}, 0, 0, 0, 0, 1, 0, 0,
         "a|* * *<13>|b|<13>|<13>|"},
        // Notes at end: endnotes follow the main story with red numbers, whatever their policy.
        {"notes at end", {ScriptChunk(u"a\x1C\r")}, endnotes, kStoryEndnote, kPolicyDrop, 0, 0, 1, 0, 1,
         "a|<13>|1. |E1<13>|2. |E2<13>|"},
        // The table hook writes nothing: HTML gets the label lines alone.
        {"table, HTML mode", table, {}, 0, 0, 0, 0, 2, 0, 0, "[Table]<13>|[End of table]<13>|<13>|"},
        {"table, mode 5", table, {}, 0, 0, 0, 0, 5, 0, 0, "A|<13>|<13>|<13>|"},
        {"table, by the table policy", table, {}, 0, 0, 0, 0, 0, 4, 0, "A|<13>|<13>|<13>|"},
        {"table, notes at end", table, {}, 0, 0, 0, 0, 3, 0, 1, "<13>|"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scripts().clear();
        Events().clear();
        // Puts back what the row before has changed, so the rows can be reordered or run alone.
        // The exporter's name and the open choice are preferences too and must be set again after
        // it.
        SetDefaultPreferences(gPreferences);
        std::strcpy(gPreferences.docx.exporterName, "Word");
        gPreferences.docx.openAfter = kOpenNothing;
        // A kind of 0 leaves the policies at their defaults.
        if (c.kind) {
            gPreferences.subStoryModes[c.kind + 1] = c.policy;
            gPreferences.numberedLines[c.kind + 1] = c.numbered;
        }
        gPreferences.tablePolicy = c.tablePolicy;
        fWordExp.storyMask = c.mask;
        fWordExp.flagsB = (uint8_t)(0x20 | (c.tableMode << 2));
        // Read by the conversion below; it is a member of the bench and not a preference, so the
        // call that restores the defaults does not cover it.
        fNotesAtEnd = c.notesAtEnd;
        const std::string name = "p" + std::to_string(n++) + ".docx";
        ImportScript& s = Source(name);
        MainStory(s, c.main);
        for (const Story& st : c.stories) {
            ScriptStory story;
            story.kind = st.kind;
            story.chunks = {ScriptChunk(st.text)};
            s.sheets[0].stories.push_back(story);
        }
        // A conversion that fails ends the test, while a wrong result in the next line lets the
        // remaining rows run.
        ASSERT_EQ(Convert({name}), 0);
        EXPECT_EQ(Joined(MainEvents()), c.expected);
    }
    fNotesAtEnd = 0;

    // Cell ends by the cell-end mode: kept; a tab, and a paragraph end for the row's last;
    // always a paragraph end.
    CExportEngine engine(nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, -1, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr,
                         nullptr);
    struct CellCase {
        int16_t mode;
        int16_t lastOfRow;
        uint16_t unit;
    };
    for (const CellCase& c : {CellCase{0, 0, 16}, CellCase{0, 1, 16}, CellCase{1, 0, 9}, CellCase{1, 1, 13},
                              CellCase{2, 0, 13}, CellCase{2, 1, 13}}) {
        // Unit 16 is the cell end, followed by room for more units than the one in use.
        uint16_t text[4] = {16, 0, 0, 0};
        XParamBlock block;
        std::memset((void*)&block, 0, sizeof block);
        block.textBuffer = (char*)text;
        block.textLength = 1;
        // The code of the marked unit goes into the upper 16 bits, which must agree with the unit
        // in the buffer.
        block.form.txtType = (int32_t)(16u << 16 | 3);
        block.rule.lastCellOfRow = c.lastOfRow;
        engine.fCellEndMode = c.mode;
        XReplay replay;
        // The unit is replaced in the buffer itself and the length stays 1. In mode 1 a cell end
        // becomes 9, or 13 when it closes the row.
        engine.MarkedUnit(replay, &block, nullptr);
        EXPECT_EQ(block.textLength, 1) << c.mode;
        EXPECT_EQ(text[0], c.unit) << c.mode << " " << c.lastOfRow;
    }
}
