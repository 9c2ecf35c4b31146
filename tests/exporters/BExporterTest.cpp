/*
 * Calls an exporter the way the engine does, by putting a selector in a shared parameter block and
 * handing it over, and checks the handler reached, the reply left in the block and the life of the
 * output file. A subclass of CExporter logs the calls and can fail in a handler picked by name.
 * Selector 0 starts the run, 1 opens an output file that must already exist, 22 closes it and 23
 * ends the run, so one run can cover several sheets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BExporter.h"
#include "BFailure.h"
#include "BFile.h"
#include "BTranslator.h"
#include "TranslatorFixtures.h"

namespace {

XDescribe Describe()
{
    XDescribe d;
    std::memset((void*)&d, 0, sizeof d);
    std::strcpy(d.name, "Test");
    d.flagsA = 0x3F;
    d.flagsB = 0x20;
    d.fileTypeCount = 1;
    d.fileTypes[0] = {0, BFourCC("TEXT"), BFourCC("ttxt"), "", "txt"};
    return d;
}

// The handlers log their name and then hand on to CExporter, so the replies in the block stay
// those of the base class; CheckFile alone logs without calling the base.
class Recorder : public CExporter {
public:
    using CExporter::CExporter;
    std::vector<std::string> calls;
    // Name of the handler that has to fail; empty makes none fail. HandleCloseSheet and CheckFile
    // don't look at it.
    std::string failIn;
    bool hasFile() const { return fFile != nullptr; }

protected:
// #name turns the handler's name into a string, which serves both as the log entry and as the
// match for failIn. The entry is added before the failure, so a handler that fails is still in the
// log.
#define RECORD(name)                                         \
    void name() override                                     \
    {                                                        \
        calls.push_back(#name);                              \
        if (failIn == #name) Failure(-36, __LINE__, "test"); \
        CExporter::name();                                   \
    }
    RECORD(HandleInitAll)
    RECORD(HandleInitSheet)
    RECORD(HandleOpenHeader)
    RECORD(HandleOpenFooter)
    RECORD(HandleOpenField)
    RECORD(HandleOpenComment)
    RECORD(HandleOpenBookMark)
    RECORD(HandleOpenFootnote)
    RECORD(HandleOpenEndnote)
    RECORD(HandleOpenGraphic)
    RECORD(HandleOpenMain)
    RECORD(HandleWritePage)
    RECORD(HandleWriteText)
    RECORD(HandleCloseHeader)
    RECORD(HandleCloseFooter)
    RECORD(HandleCloseField)
    RECORD(HandleCloseComment)
    RECORD(HandleCloseBookMark)
    RECORD(HandleCloseFootnote)
    RECORD(HandleCloseEndnote)
    RECORD(HandleCloseGraphic)
    RECORD(HandleCloseMain)
    RECORD(HandleCloseAll)
#undef RECORD
    // Bytes written while the sheet closes still reach the file.
    void HandleCloseSheet() override
    {
        calls.push_back("HandleCloseSheet");
        // The write comes before the base handler, while the file is still open. After a failure
        // the output is already closed when selector 22 arrives, and the null test then skips the
        // write.
        if (fFile) fFile->Write("end", 3, kFromEnd, 0);
        CExporter::HandleCloseSheet();
    }
    void CheckFile(HFSUniStr255&, HFSUniStr255&, int16_t isFolder) override
    {
        calls.push_back("CheckFile " + std::to_string(isFolder));
    }
};

class Exporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        CBaseTask::BuildBlock(nullptr, &block);
        Output("out.txt");
    }
    void TearDown() override { CBaseTask::DestroyBlock(&block); }

    // The engine creates each sheet's output before the start of the sheet.
    void Output(const std::string& name)
    {
        temp.Write(name, "");
        HFSUniStr255 n = Uni(name), folder = temp.Folder();
        block.file = CType(n, folder);
    }
    int16_t Send(CBaseTranslator& t, int16_t selector)
    {
        // The reply overwrites block.selector, so it is set anew for each call; the returned value
        // is the error code, 0 for success.
        block.selector = selector;
        return t.CallTranslator(&block);
    }

    TempFolder temp;
    XDescribe describe = Describe();
    XParamBlock block;
};

} // namespace

TEST_F(Exporter, SelectorsReachTheirHandlers)
{
    const char* handlers[] = {
        "HandleInitAll",      "HandleInitSheet",     "HandleOpenHeader",    "HandleOpenFooter",
        "HandleOpenField",    "HandleOpenComment",   "HandleOpenBookMark",  "HandleOpenFootnote",
        "HandleOpenEndnote",  "HandleOpenGraphic",   "HandleOpenMain",      "HandleWritePage",
        "HandleWriteText",    "HandleCloseHeader",   "HandleCloseFooter",   "HandleCloseField",
        "HandleCloseComment", "HandleCloseBookMark", "HandleCloseFootnote", "HandleCloseEndnote",
        "HandleCloseGraphic", "HandleCloseMain",     "HandleCloseSheet",    "HandleCloseAll",
    };
    Recorder exporter(&describe);
    for (int16_t s = 0; s <= 23; s++) {
        exporter.calls.clear();
        EXPECT_EQ(Send(exporter, s), 0) << s;
        EXPECT_EQ(exporter.calls, std::vector<std::string>{handlers[s]}) << s;
    }
    // Selectors without a handler are no error: the call returns 0 and leaves the selector as it
    // was.
    for (int16_t s : {27, 31, -1}) {
        exporter.calls.clear();
        EXPECT_EQ(Send(exporter, s), 0);
        EXPECT_TRUE(exporter.calls.empty());
        EXPECT_EQ(block.selector, s);
    }
    exporter.calls.clear();
    CType probe = block.file;
    block.probe = &probe;
    EXPECT_EQ(Send(exporter, kSelCheckFolder), 0);
    EXPECT_EQ(Send(exporter, kSelCheckFile), 0);
    // The folder check passes 1 and the file check 0, so one method serves both selectors.
    EXPECT_EQ(exporter.calls, (std::vector<std::string>{"CheckFile 1", "CheckFile 0"}));
}

TEST_F(Exporter, BaseDeclinesSubStoriesAndWritesNothing)
{
    CExporter exporter(&describe);
    block.form.txtSize = 240;
    for (int16_t s = 0; s <= 23; s++) {
        EXPECT_EQ(Send(exporter, s), 0) << s;
        // Selectors 2 to 9 offer the sub-stories, header to graphic. The base leaves the selector
        // untouched there, which means no, while the main story at 10 gets kReplyYes.
        bool declined = s >= 2 && s <= 9;
        EXPECT_EQ(block.selector, declined ? s : (int16_t)kReplyYes) << s;
    }
    EXPECT_EQ(block.form.txtSize, 100);
    EXPECT_EQ(temp.Read("out.txt"), "");
}

TEST_F(Exporter, OutputFileLivesForOneSheet)
{
    Recorder exporter(&describe);
    EXPECT_EQ(Send(exporter, 0), 0);
    EXPECT_FALSE(exporter.hasFile());
    EXPECT_EQ(Send(exporter, 1), 0);
    EXPECT_TRUE(exporter.hasFile());
    EXPECT_EQ(Send(exporter, 22), 0);
    EXPECT_FALSE(exporter.hasFile());
    EXPECT_EQ(temp.Read("out.txt"), "end");

    Output("second.txt"); // the next sheet's file
    EXPECT_EQ(Send(exporter, 1), 0);
    EXPECT_EQ(Send(exporter, 22), 0);
    EXPECT_EQ(temp.Read("second.txt"), "end");
    EXPECT_EQ(Send(exporter, 23), 0);
}

TEST_F(Exporter, FailuresCloseTheOutput)
{
    Recorder exporter(&describe);
    HFSUniStr255 n = Uni("missing.txt"), folder = temp.Folder();
    block.file = CType(n, folder);
    exporter.calls.clear();
    EXPECT_NE(Send(exporter, 1), 0); // the engine did not create it: no open, no handler
    EXPECT_TRUE(exporter.calls.empty());
    EXPECT_FALSE(exporter.hasFile());

    Output("out.txt");
    EXPECT_EQ(Send(exporter, 1), 0);
    exporter.failIn = "HandleWriteText";
    // The code given to Failure comes back as the result, and the output is closed at once,
    // without waiting for selector 22.
    EXPECT_EQ(Send(exporter, 12), -36);
    EXPECT_FALSE(exporter.hasFile());
    exporter.calls.clear();
    EXPECT_EQ(Send(exporter, 22), 0); // the engine's closing 22 still reaches the handler
    EXPECT_EQ(exporter.calls, std::vector<std::string>{"HandleCloseSheet"});
}
