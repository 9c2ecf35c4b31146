// The base of every importer: turns the engine's selectors into handler operations and
// answers each message as an importer without text or sub-stories would.
#pragma once
#include <cstdint>
#include <set>
#include <string>

#include "BEngine.h"
#include "BTranslator.h"

class CFile;
struct XPartTrouble;

class CImporter : public CBaseTranslator {
public:
    explicit CImporter(XDescribe* describe);
    ~CImporter() override;

    int16_t CallTranslator(XParamBlock* block) override;

    virtual void ImporterPref();
    virtual void ImporterChck(int16_t isFolder);
    virtual void ImporterTask();
    virtual void HandleInitAll();
    virtual void HandleInitSheet();
    virtual void HandleInitMain();
    virtual void HandleInitHeader();
    virtual void HandleInitFooter();
    virtual void HandleInitField();
    virtual void HandleInitComment();
    virtual void HandleInitBookMark();
    virtual void HandleInitFootnote();
    virtual void HandleInitEndnote();
    virtual void HandleInitGraphic();
    virtual void HandleGetPage();
    virtual void HandleGetText();
    virtual void HandleCloseMain();
    virtual void HandleCloseHeader();
    virtual void HandleCloseFooter();
    virtual void HandleCloseField();
    virtual void HandleCloseComment();
    virtual void HandleCloseBookMark();
    virtual void HandleCloseFootnote();
    virtual void HandleCloseEndnote();
    virtual void HandleCloseGraphic();
    virtual void HandleCloseSheet();
    virtual void HandleCloseAll();
    virtual void ReadPreferencesFile();
    virtual void WritePreferencesFile();
    virtual void Preferences();
    // Returns to accept the file or folder; raises (32003: not this format) to refuse it.
    virtual void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder);

protected:
    void Reply() { fBlock->selector = kReplyYes; }
    // Has the shared package reader tell, through NoteLeftOutPart, which optional parts of
    // this document are left out.
    void TellLeftOutParts();

    XParamBlock* fBlock; // the block of the current message; not owned
    CFile* fFile;        // the source document, from selector 0 on
    bool fTellsLeftOut = false;
    std::set<std::string> fToldParts; // the parts of this document told as left out
};

// Says once per part of told, in the log and on stderr, that the document converts without
// a part: its name, what is wrong with it, and what is lost (localized string what).
void NoteLeftOutPart(CFile* document, const char* part, const XPartTrouble& trouble, int16_t what,
                     std::set<std::string>& told);

// The import registry's table: encrypted document, Word 2003, Word 2007, Excel 2007 as
// each comes to exist, then the all-zero end row.
extern XDescTable importDescTable[];
