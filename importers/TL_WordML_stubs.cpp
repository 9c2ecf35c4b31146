// Neutral bodies of the reader's operations that are not built yet, so that the library
// links. Each is removed in the change that gives the operation its real body.
#include "TL_WordML_imp.h"

// --- Word 2003 start and document properties ------------------------------------------

void CWordMLImporter::HandleInitAll() { CImporter::HandleInitAll(); }
int16_t CWordMLImporter::GetDocumentProperties() { return 0; }
void CWordMLImporter::GetDefaultLanguages() {}

// --- Property builders, styles and lists ----------------------------------------------

void CWordMLImporter::BuildListLevel(xmlNode*, XListLevel*) {}
void CWordMLImporter::BuildListDef(xmlNode*) {}
void CWordMLImporter::BuildListOvr(xmlNode*) {}
void CWordMLImporter::BuildListPic(xmlNode*) {}
void CWordMLImporter::BuildListDefsTable(xmlNode*) {}
void CWordMLImporter::CopyStyles(XStyle*, TStyle*) {}
void CWordMLImporter::BuildStyle(xmlNode*, TStyle*) {}
void CWordMLImporter::BuildStylesTable(xmlNode*) {}
void CWordMLImporter::UpdateStylesTable() {}
void CWordMLImporter::BuildNote(xmlNode*, XFootnote&) {}
void CWordMLImporter::BuildSection(xmlNode*, XPage&, TStyle*, short) {}
void CWordMLImporter::BuildParagraph(xmlNode*, XPage&, XRule&, XForm&, TStyle*, short) {}
void CWordMLImporter::BuildRun(xmlNode*, XForm&, TStyle*, short) {}
char* CWordMLImporter::BuildTable(xmlNode*, XRule&, XForm&, XRows&) { return nullptr; }
void CWordMLImporter::BuildTableRow(xmlNode*, short& rowConditions, XRows&) { rowConditions = 0; }
void CWordMLImporter::BuildTableCell(const char*, short, short, xmlNode*, XRows&, short) {}
void CWordMLImporter::ApplySectionStyle(const char*, XPage&, short) {}
void CWordMLImporter::ApplyParagraphStyle(const char*, XPage&, XRule&, XForm&, short) {}
void CWordMLImporter::ApplyRunStyle(const char*, XForm&, short) {}
void CWordMLImporter::ApplyTableStyle(const char*, XRule&, XForm&, XRows&, short) {}
void CWordMLImporter::ApplyRowStyle(const char*, XRows&, short) {}
void CWordMLImporter::ApplyRowSubStyles(const char*, short, XRows&, short) {}
void CWordMLImporter::ApplySectionChanges(XPage&, XPage&) {}
void CWordMLImporter::ApplyParagraphChanges(XRule&, XRule&) {}
void CWordMLImporter::ApplyRunChanges(XForm&, XForm&) {}
void CWordMLImporter::ApplyTableChanges(XRows&, XRows&) {}
void CWordMLImporter::ApplyRowChanges(uint64_t, XRow&, XRow&) {}
