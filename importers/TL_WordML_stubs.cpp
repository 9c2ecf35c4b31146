// Neutral bodies of the reader's operations that are not built yet, so that the library
// links. Each is removed in the change that gives the operation its real body.
#include "TL_WordML_imp.h"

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

// --- Reader -----------------------------------------------------------------------------

void CWordMLImporter::HandleInitMain() { Reply(); }
void CWordMLImporter::HandleInitHeader() {}
void CWordMLImporter::HandleInitFooter() {}
void CWordMLImporter::HandleInitComment() {}
void CWordMLImporter::HandleInitFootnote() {}
void CWordMLImporter::HandleInitEndnote() {}
void CWordMLImporter::HandleInitGraphic() {}
void CWordMLImporter::HandleGetText() { CImporter::HandleGetText(); }
void CWordMLImporter::HandleCloseMain() { Reply(); }
void CWordMLImporter::HandleCloseAll() { Reply(); }
void CWordMLImporter::HandleInitStory(TNode*) {}
int16_t CWordMLImporter::GetNextRun(int32_t&, int32_t&, xmlNode*&, xmlNode*&, xmlNode*&, xmlNode*&,
                                    xmlNode*&)
{
    return 0;
}
xmlNode* CWordMLImporter::FindSection(xmlNode*) { return nullptr; }
void CWordMLImporter::BaseSection() {}
void CWordMLImporter::BaseParagraph() {}
void CWordMLImporter::BaseRun() {}
int32_t CWordMLImporter::ComputeRTFDate(char*) { return 0; }
void CWordMLImporter::FillRevisionMark(xmlNode*, XRevisionMark&, short) {}
void CWordMLImporter::FillffData(xmlNode*) {}
void CWordMLImporter::FillField(xmlNode*) {}
short CWordMLImporter::FindFont(char*) { return 0; }
short CWordMLImporter::BuildFont(char*) { return 0; }
short CWordMLImporter::BuildFont(xmlNode*) { return 0; }
void CWordMLImporter::BuildFontsTable(xmlNode*) {}
void CWordMLImporter::BuildPicturesTable(xmlNode*) {}
void CWordMLImporter::BuildAuthorsTable(xmlNode*) {}
void CWordMLImporter::BuildBackground(xmlNode*, xmlNode*) {}
void CWordMLImporter::UpdateSection(xmlNode*) {}
void CWordMLImporter::UpdateParagraph(xmlNode*) {}
void CWordMLImporter::UpdateRun(xmlNode*) {}
int16_t CWordMLImporter::CheckSectionBreak(xmlNode*) { return 13; }
int16_t CWordMLImporter::CheckParagraphRelevancy(xmlNode*) { return 1; }
int16_t CWordMLImporter::CheckRunRelevancy(xmlNode*) { return 1; }
int16_t CWordMLImporter::CheckParents(xmlNode*) { return 1; }
char* CWordMLImporter::CheckSpecials(xmlNode*, short& contentFlag)
{
    contentFlag = 1;
    return nullptr;
}
void CWordMLImporter::CheckPicture(xmlNode*) {}
