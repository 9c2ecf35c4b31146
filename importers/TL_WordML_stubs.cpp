// Neutral bodies of the reader's operations that are not built yet, so that the library
// links. Each is removed in the change that gives the operation its real body.
#include "TL_WordML_imp.h"

// --- Word 2003 start and document properties ------------------------------------------

void CWordMLImporter::HandleInitAll() { CImporter::HandleInitAll(); }
int16_t CWordMLImporter::GetDocumentProperties() { return 0; }
void CWordMLImporter::GetDefaultLanguages() {}
