// An importer kept outside the import table: it refuses every file without a message.
#pragma once
#include <cstdint>

#include "BImporter.h"

class CAppleWorksImporter : public CImporter {
public:
    explicit CAppleWorksImporter(XDescribe* describe);

    // Refuses with the silent code.
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;
};

CBaseTranslator* TL_APPLEWORKS_IMP_NEW(XDescribe* describe);
extern XDescribe TL_APPLEWORKS_IMP;
