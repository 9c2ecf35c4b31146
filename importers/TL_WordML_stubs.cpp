// Neutral bodies of the reader's operations that are not built yet, so that the library
// links. Each is removed in the change that gives the operation its real body.
#include "TL_WordML_imp.h"

// --- Word 2003 start and document properties ------------------------------------------

void CWordMLImporter::HandleInitAll() { CImporter::HandleInitAll(); }
int16_t CWordMLImporter::GetDocumentProperties() { return 0; }
void CWordMLImporter::GetDefaultLanguages() {}

// --- Property builders, styles and lists ----------------------------------------------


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
