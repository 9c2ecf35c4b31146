// The base of every exporter: opens the output file at the start of each sheet, turns the
// engine's selectors into handler operations and closes the file at the end of the sheet.
#pragma once
#include <cstdint>

#include "BEngine.h"
#include "BTranslator.h"

class CFile;

class CExporter : public CBaseTranslator {
public:
    explicit CExporter(XDescribe* describe);
    ~CExporter() override;

    int16_t CallTranslator(XParamBlock* block) override;

    virtual void ExporterPref();
    virtual void ExporterChck(int16_t isFolder);
    virtual void ExporterTask();
    virtual void HandleInitAll();
    virtual void HandleInitSheet();
    virtual void HandleOpenHeader();
    virtual void HandleOpenFooter();
    virtual void HandleOpenField();
    virtual void HandleOpenComment();
    virtual void HandleOpenBookMark();
    virtual void HandleOpenFootnote();
    virtual void HandleOpenEndnote();
    virtual void HandleOpenGraphic();
    virtual void HandleOpenMain();
    virtual void HandleWritePage();
    virtual void HandleWriteText();
    virtual void HandleCloseHeader();
    virtual void HandleCloseFooter();
    virtual void HandleCloseField();
    virtual void HandleCloseComment();
    virtual void HandleCloseBookMark();
    virtual void HandleCloseFootnote();
    virtual void HandleCloseEndnote();
    virtual void HandleCloseGraphic();
    virtual void HandleCloseMain();
    virtual void HandleCloseSheet();
    virtual void HandleCloseAll();
    virtual void ReadPreferencesFile();
    virtual void WritePreferencesFile();
    virtual void Preferences();
    // Returns to accept the entry; raises to refuse it.
    virtual void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder);

protected:
    void Reply() { fBlock->selector = kReplyYes; }

    XParamBlock* fBlock; // the block of the current message; not owned
    CFile* fFile;        // the output file of the current sheet
};

// The export registry's table: CSV, RTF, Text, Unicode as each comes to exist, then the
// all-zero end row. The token dump has a descriptor but no row.
extern XDescTable exportDescTable[];
