// An importer kept outside the import table: it reads no text, so an RTF document would
// become an empty one.
#pragma once
#include <cstdint>

#include "BImporter.h"

class CRTFImporter : public CImporter {
public:
    explicit CRTFImporter(XDescribe* describe);
};

CBaseTranslator* TL_RTF_IMP_NEW(XDescribe* describe);
extern XDescribe TL_RTF_IMP;
