// The WordprocessingML reader: document, stories and cursors.
#include "TL_WordML_imp.h"

#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "TL_WordML_lists.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_walker.h"

CWordMLImporter::CWordMLImporter(XDescribe* describe)
    : CImporter(describe), fListDefs(nullptr), fStyles(nullptr), fPictures(nullptr),
      fTableRows(nullptr), fParagraphs(nullptr), fHeaders(nullptr), fFooters(nullptr),
      fFootnotes(nullptr), fEndnotes(nullptr), fComments(nullptr), fGraphics(nullptr),
      fFootnoteSettings(kDefaultFootnote), fEndnoteSettings(kDefaultEndnote), fRoot(nullptr),
      fBody(nullptr), fSection(nullptr), fRow(nullptr), fCell(nullptr), fParagraph(nullptr),
      fRun(nullptr), fSimpleField(nullptr), fHyperlink(nullptr), fMainDoc(nullptr),
      fTableConditions(nullptr), fPendingRowEnd(0), fPushBack(0), fLatinLanguage(nullptr),
      fEastAsianLanguage(nullptr), fBidiLanguage(nullptr), fScratch(nullptr), fScratchSize(0),
      fText(nullptr), fUnitCount(0), fEmpty(0), fLast(0)
{
    fTableConditions = new (std::nothrow) TTable;
    if (!fTableConditions) FAILED_ERR(12);
}

CWordMLImporter::~CWordMLImporter()
{
    deleteIf(fListDefs);
    deleteIf(fStyles);
    deleteIf(fPictures);
    deleteIf(fTableRows);
    deleteIf(fParagraphs);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fFootnotes);
    deleteIf(fEndnotes);
    deleteIf(fComments);
    deleteIf(fGraphics);
    deleteIf(fTableConditions);
    XFree(fLatinLanguage);
    XFree(fEastAsianLanguage);
    XFree(fBidiLanguage);
    XFree(fScratch);
    XFree(fText);
}
