// An importer kept outside the import table: it recognises 8-bit plain text but reads none
// of it.
#pragma once
#include <cstdint>

#include "BImporter.h"

class CTEXTImporter : public CImporter {
public:
    explicit CTEXTImporter(XDescribe* describe);

    // Accepts a file whose bytes are all printable, tabs or line ends.
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;
};

CBaseTranslator* TL_TEXT_IMP_NEW(XDescribe* describe);
extern XDescribe TL_TEXT_IMP;
