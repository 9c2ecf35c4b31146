/*
 * Carries out the messages sent to an exporter: CallTranslator takes a parameter block, and
 * ExporterTask turns its selector into a call of one handler. The output file is opened when a
 * sheet begins and deleted as an object when the sheet closes or a document message fails, so it
 * lives for one sheet. Guard wraps every message and turns exceptions into the returned code, zero
 * meaning success. The handlers here mostly just reply, leaving the real output to format-specific
 * exporters such as those in the table.
 */
#include "BExporter.h"

#include <exception>
#include <new>

#include "BFailure.h"
#include "BFile.h"
#include "TL_CSV_exp.h"
#include "TL_RTF_exp.h"

// The row of nulls marks the end, so new exporters go before it.
XDescTable exportDescTable[] = {
    {TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP},
    {TL_RTF_EXP_NEW, nullptr, &TL_RTF_EXP},
    {nullptr, nullptr, nullptr},
};

namespace {

// Any failure of a message becomes its code: nothing is thrown across the entry.
template <class F>
int16_t Guard(F&& step, bool& failed)
{
    // The flag is kept apart from the code, so the caller can drop the file after an exception
    // without interpreting the number returned.
    failed = false;
    try {
        step();
        return 0;
    } catch (CFail& f) {
        f.Hook();
        failed = true;
        return f.fError;
    } catch (std::bad_alloc&) {
        failed = true;
        return kFailNil;
    } catch (...) {
        failed = true;
        return kFailNot;
    }
}

} // namespace

// The file pointer starts null because the destructor, and the first sheet, apply deleteIf to it
// before any file has been opened.
CExporter::CExporter(XDescribe* describe) : CBaseTranslator(describe), fBlock(nullptr), fFile(nullptr) {}

CExporter::~CExporter() { deleteIf(fFile); }

int16_t CExporter::CallTranslator(XParamBlock* block)
{
    fBlock = block;
    bool failed;
    int16_t selector = block->selector;
    // Preferences and file checks return early: they need no output file, and a failure in them
    // leaves an open one alone.
    if (selector == kSelPreferences) return Guard([&] { ExporterPref(); }, failed);
    if (selector == kSelCheckFolder || selector == kSelCheckFile)
        return Guard([&] { ExporterChck(selector == kSelCheckFolder ? 1 : 0); }, failed);

    int16_t code = Guard(
        [&] {
            if (selector == kSelInitSheet) {
                // A file left from an earlier sheet goes first. The nothrow form yields null when
                // memory runs out, which FAILED_NIL then tests. Opening comes before ExporterTask,
                // so the sheet's first handler already has a file.
                deleteIf(fFile);
                const XFileTypeRow& row = fDescribe->fileTypes[0];
                fFile = new (std::nothrow) CFile(block->file.fName, block->file.fFolder, row.type, row.creator,
                                                 (fDescribe->flagsA & kFlagADataFork) ? 1 : 0,
                                                 (fDescribe->flagsB & kFlagBResFork) ? 1 : 0, 3, 3);
                FAILED_NIL(fFile);
                FAILED_ERR(fFile->Open());
            }
            ExporterTask();
            // The file is released only after the closing handler has run, so that handler can
            // still write its ending.
            if (selector == kSelCloseSheet) deleteIf(fFile);
        },
        failed);
    // After a failure the file is given up, and the next sheet start makes a new one.
    if (failed) deleteIf(fFile);
    return code;
}

void CExporter::ExporterPref()
{
    ReadPreferencesFile();
    WritePreferencesFile();
    Preferences();
}

void CExporter::ExporterChck(int16_t isFolder)
{
    // The probe is dereferenced on the next line, so it must be checked first.
    FAILED_NIL(fBlock->probe);
    CheckFile(fBlock->probe->fName, fBlock->probe->fFolder, isFolder);
}

void CExporter::ExporterTask()
{
    // Openings and closings pair up from the outside in, the two numbers adding to 23 for the
    // document (0, 23) and the sheet (1, 22). For the inner parts the closing is the opening plus
    // 11: header 2 and 13, main text 10 and 21. An unknown selector does nothing and returns
    // success.
    switch (fBlock->selector) {
    case 0: HandleInitAll(); break;
    case 1: HandleInitSheet(); break;
    case 2: HandleOpenHeader(); break;
    case 3: HandleOpenFooter(); break;
    case 4: HandleOpenField(); break;
    case 5: HandleOpenComment(); break;
    case 6: HandleOpenBookMark(); break;
    case 7: HandleOpenFootnote(); break;
    case 8: HandleOpenEndnote(); break;
    case 9: HandleOpenGraphic(); break;
    case 10: HandleOpenMain(); break;
    case 11: HandleWritePage(); break;
    case 12: HandleWriteText(); break;
    case 13: HandleCloseHeader(); break;
    case 14: HandleCloseFooter(); break;
    case 15: HandleCloseField(); break;
    case 16: HandleCloseComment(); break;
    case 17: HandleCloseBookMark(); break;
    case 18: HandleCloseFootnote(); break;
    case 19: HandleCloseEndnote(); break;
    case 20: HandleCloseGraphic(); break;
    case 21: HandleCloseMain(); break;
    case 22: HandleCloseSheet(); break;
    case 23: HandleCloseAll(); break;
    default: break;
    }
}

void CExporter::HandleInitAll()
{
    DefForm(fBlock->form);
    DefRule(fBlock->rule);
    DefPage(fBlock->page, 2);
    Reply();
}

void CExporter::HandleInitSheet() { Reply(); }
// The openings from header to graphic leave out the Reply that their closings make.
void CExporter::HandleOpenHeader() {}
void CExporter::HandleOpenFooter() {}
void CExporter::HandleOpenField() {}
void CExporter::HandleOpenComment() {}
void CExporter::HandleOpenBookMark() {}
void CExporter::HandleOpenFootnote() {}
void CExporter::HandleOpenEndnote() {}
void CExporter::HandleOpenGraphic() {}
void CExporter::HandleOpenMain() { Reply(); }
void CExporter::HandleWritePage() { Reply(); }
void CExporter::HandleWriteText() { Reply(); }
void CExporter::HandleCloseHeader() { Reply(); }
void CExporter::HandleCloseFooter() { Reply(); }
void CExporter::HandleCloseField() { Reply(); }
void CExporter::HandleCloseComment() { Reply(); }
void CExporter::HandleCloseBookMark() { Reply(); }
void CExporter::HandleCloseFootnote() { Reply(); }
void CExporter::HandleCloseEndnote() { Reply(); }
void CExporter::HandleCloseGraphic() { Reply(); }
void CExporter::HandleCloseMain() { Reply(); }
void CExporter::HandleCloseSheet() { Reply(); }
void CExporter::HandleCloseAll() { Reply(); }
// These steps are empty here, so a preferences message simply succeeds.
void CExporter::ReadPreferencesFile() {}
void CExporter::WritePreferencesFile() {}
void CExporter::Preferences() {}
void CExporter::CheckFile(HFSUniStr255&, HFSUniStr255&, int16_t) {}
