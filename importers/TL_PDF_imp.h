// An importer kept outside the import table: it reads no text, so a PDF document would
// become an empty one.
#pragma once
#include <cstdint>

#include "BImporter.h"

class CPDFImporter : public CImporter {
public:
    explicit CPDFImporter(XDescribe* describe);
};

CBaseTranslator* TL_PDF_IMP_NEW(XDescribe* describe);
extern XDescribe TL_PDF_IMP;
