// The recogniser of password-protected Office documents: a compound file that holds the
// encrypted package in its stream "EncryptedPackage". Such a document is refused with a
// message of its own; nothing of it is decrypted.
#pragma once
#include <cstdint>

#include "BImporter.h"

class CEncryptedImporter : public CImporter {
public:
    explicit CEncryptedImporter(XDescribe* describe);

    // Shows the message and fails the document with the silent code.
    void HandleInitAll() override;
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;
};

CBaseTranslator* TL_ENCRYPTED_IMP_NEW(XDescribe* describe);
extern XDescribe TL_ENCRYPTED_IMP;
