/*
 * Drives an importer by messages: CallTranslator receives a parameter block, and its selector
 * leads to the preferences, to a file check or to one of the Handle methods, whose versions here
 * bring in no content. Failures travel as exceptions inside and become codes at that entry. The
 * source file is opened by the kSelInitAll message, kept in fFile for the messages after it, and
 * dropped when one of them fails or the importer goes. An importer can also hook itself into the
 * shared relationships table to report parts that were left out, each once per document.
 */
#include "BImporter.h"

#include <exception>
#include <new>
#include <set>
#include <string>

#include "BEngineImp.h"
#include "BFailure.h"
#include "BFile.h"
#include "BMessageWindow.h"
#include "BRelationship.h"
#include "BString.h"
#include "BUnicode.h"
#include "BTheme.h"
#include "TL_Encrypted_imp.h"
#include "TL_WinWord2003_imp.h"
#include "TL_WinWord2007_imp.h"
#include "TL_XLML_imp.h"

// The row of nulls closes the table, so a new importer goes above it.
XDescTable importDescTable[] = {
    {TL_ENCRYPTED_IMP_NEW, nullptr, &TL_ENCRYPTED_IMP},
    {TL_WINWORD2003_IMP_NEW, nullptr, &TL_WINWORD2003_IMP},
    {TL_WINWORD2007_IMP_NEW, nullptr, &TL_WINWORD2007_IMP},
    {TL_XLML_IMP_NEW, nullptr, &TL_XLML_IMP},
    {nullptr, nullptr, nullptr},
};

namespace {

enum : int16_t { kStrLeftOut = 10177 };

} // namespace

// Builds one line from the document's name, the part's path, the reason and the text numbered by
// what, then sends it to the import log, if there is one, and to the message window.
void NoteLeftOutPart(CFile* document, const char* part, const XPartTrouble& trouble, int16_t what,
                     std::set<std::string>& told)
{
    if (!document || !part || trouble.code == 0) return;
    // The parser's words were kept for this part: they are no detail of the document's.
    ClearFailureDetail();
    // A part referred to from several places is told once per document.
    if (!told.insert(CUnzipper::PartKey(part)).second) return;
    // Formatted in 16 bits, the name whole; the part and the reason are UTF-8.
    uint16_t name[256];
    // A name has at most 255 units, so 256 hold it with its closing zero.
    hfscpy(name, *document->Name());
    uint16_t lost[256];
    Bstrget(lost, what);
    // Kept in locals because Bvprint is given pointers into them.
    const std::u16string path = UTF8ToUnits(part), reason = UTF8ToUnits(PartFaultText(trouble.fault, trouble.detail));
    uint16_t line[2048];
    Bvprint(line, 2048, (int16_t)kStrLeftOut,
            {BArg((const uint16_t*)name), BArg((const uint16_t*)path.c_str()), BArg((const uint16_t*)reason.c_str()),
             BArg((const uint16_t*)lost)});
    // The log takes UTF-8, the window the 16-bit line. Printing through "%s" keeps a percent sign
    // in a name from being read as a format.
    if (gImportLog) gImportLog->Print("%s", UnitsToUTF8(line, (size_t)Bxstrlen(line)).c_str());
    CMessageWindow::Notice(line);
}

// Needs the relationships table to exist already; without one nothing is hooked. The callback
// holds this importer's pointer, which is why fTellsLeftOut is kept for the destructor. Clearing
// the told parts lets a new document report the same part again.
void CImporter::TellLeftOutParts()
{
    if (!gRelationshipsTable) return;
    fTellsLeftOut = true;
    fToldParts.clear();
    gRelationshipsTable->fLeftOut = [this](const char* part, const XPartTrouble& trouble, int16_t what) {
        NoteLeftOutPart(fFile, part, trouble, what, fToldParts);
    };
}

namespace {

CTheme* MakeTheme() { return new (std::nothrow) CTheme; }
void ReleaseTheme(CTheme* theme) { delete theme; }
const char* ThemeFont(CTheme* theme, int16_t code) { return theme->GetThemeFont(code); }

// Any failure of a message becomes its code: nothing is thrown across the entry.
template <class F>
int16_t Guard(F&& step, bool& failed)
{
    // Kept apart from the code, so a CFail that carries 0 still counts as a failure.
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

// The hooks are global: each importer built sets them again, and the destructor leaves them in
// place.
CImporter::CImporter(XDescribe* describe) : CBaseTranslator(describe), fBlock(nullptr), fFile(nullptr)
{
    // The model cannot make an office theme itself; an import is where it needs one.
    gThemeHooks = {MakeTheme, ReleaseTheme, ThemeFont};
}

CImporter::~CImporter()
{
    // The reader must not tell an importer that is gone.
    if (fTellsLeftOut && gRelationshipsTable) gRelationshipsTable->fLeftOut = nullptr;
    deleteIf(fFile);
}

int16_t CImporter::CallTranslator(XParamBlock* block)
{
    // The handlers reach the block through this member, which every message replaces.
    fBlock = block;
    bool failed;
    int16_t selector = block->selector;
    // Preferences and file checks return before the second Guard, so their failure does not drop
    // the open file.
    if (selector == kSelPreferences) return Guard([&] { ImporterPref(); }, failed);
    if (selector == kSelCheckFolder || selector == kSelCheckFile)
        return Guard([&] { ImporterChck(selector == kSelCheckFolder ? 1 : 0); }, failed);

    int16_t code = Guard(
        [&] {
            if (selector == kSelInitAll) {
                // A repeated kSelInitAll must not leak the file of the one before.
                deleteIf(fFile);
                const XFileTypeRow& row = fDescribe->fileTypes[0];
                fFile = new (std::nothrow) CFile(block->file.fName, block->file.fFolder, row.type, row.creator,
                                                 (fDescribe->flagsA & kFlagADataFork) ? 1 : 0,
                                                 (fDescribe->flagsB & kFlagBResFork) ? 1 : 0, 1, 1);
                FAILED_NIL(fFile);
                // A directory is kept as fFile but not opened, and the task still runs for it.
                if (!fFile->IsDirectory()) FAILED_ERR(fFile->Open());
            }
            ImporterTask();
        },
        failed);
    // Any message handled by this Guard drops the file when it fails, not just the opening one.
    if (failed) deleteIf(fFile);
    return code;
}

void CImporter::ImporterPref()
{
    ReadPreferencesFile();
    WritePreferencesFile();
    Preferences();
}

void CImporter::ImporterChck(int16_t isFolder)
{
    // A missing probe becomes a failure code instead of a null dereference in the next line.
    FAILED_NIL(fBlock->probe);
    CheckFile(fBlock->probe->fName, fBlock->probe->fFolder, isFolder);
}

// The numbers are the message protocol and must not be shifted. For stories 2 to 10 the closing
// message is the opening one plus 11: main is 2 and 13, graphic 10 and 21. The sheet, 1 and 22,
// and the whole document, 0 and 23, enclose them.
void CImporter::ImporterTask()
{
    switch (fBlock->selector) {
    case 0: HandleInitAll(); break;
    case 1: HandleInitSheet(); break;
    case 2: HandleInitMain(); break;
    case 3: HandleInitHeader(); break;
    case 4: HandleInitFooter(); break;
    case 5: HandleInitField(); break;
    case 6: HandleInitComment(); break;
    case 7: break; // bookmark stories are never imported
    case 8: HandleInitFootnote(); break;
    case 9: HandleInitEndnote(); break;
    case 10: HandleInitGraphic(); break;
    case 11: HandleGetPage(); break;
    case 12: HandleGetText(); break;
    case 13: HandleCloseMain(); break;
    case 14: HandleCloseHeader(); break;
    case 15: HandleCloseFooter(); break;
    case 16: HandleCloseField(); break;
    case 17: HandleCloseComment(); break;
    case 18: HandleCloseBookMark(); break;
    case 19: HandleCloseFootnote(); break;
    case 20: HandleCloseEndnote(); break;
    case 21: HandleCloseGraphic(); break;
    case 22: HandleCloseSheet(); break;
    case 23: HandleCloseAll(); break;
    // An unknown selector does nothing and so returns 0, like a success.
    default: break;
    }
}

// The block's form, rule and page get their defaults before the reply.
void CImporter::HandleInitAll()
{
    DefForm(fBlock->form);
    DefRule(fBlock->rule);
    DefPage(fBlock->page, 2);
    Reply();
}

void CImporter::HandleInitSheet() { Reply(); }
void CImporter::HandleInitMain() { Reply(); }
// Unlike the sheet and main handlers, the empty ones here send no Reply.
void CImporter::HandleInitHeader() {}
void CImporter::HandleInitFooter() {}
void CImporter::HandleInitField() {}
void CImporter::HandleInitComment() {}
void CImporter::HandleInitBookMark() {}
void CImporter::HandleInitFootnote() {}
void CImporter::HandleInitEndnote() {}
void CImporter::HandleInitGraphic() {}

void CImporter::HandleGetPage()
{
    // Zeroed so that a length left from an earlier message isn't taken for content.
    fBlock->textLength = 0;
    Reply();
}

void CImporter::HandleGetText()
{
    fBlock->textLength = 0;
    Reply();
}

// Closing messages are all answered, even for stories whose opening is not.
void CImporter::HandleCloseMain() { Reply(); }
void CImporter::HandleCloseHeader() { Reply(); }
void CImporter::HandleCloseFooter() { Reply(); }
void CImporter::HandleCloseField() { Reply(); }
void CImporter::HandleCloseComment() { Reply(); }
void CImporter::HandleCloseBookMark() { Reply(); }
void CImporter::HandleCloseFootnote() { Reply(); }
void CImporter::HandleCloseEndnote() { Reply(); }
void CImporter::HandleCloseGraphic() { Reply(); }
void CImporter::HandleCloseSheet() { Reply(); }
void CImporter::HandleCloseAll() { Reply(); }
// With these empty bodies, a preferences message returns 0 and changes nothing.
void CImporter::ReadPreferencesFile() {}
void CImporter::WritePreferencesFile() {}
void CImporter::Preferences() {}
void CImporter::CheckFile(HFSUniStr255&, HFSUniStr255&, int16_t) {}
