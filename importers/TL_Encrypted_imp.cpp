/*
 * Recognises a compound file by one named stream in its root storage, and ends the import of such
 * a document as soon as it begins. CheckFile only probes: a normal return accepts the file, and an
 * exception refuses it. HandleInitAll shows a note and then raises, so it never replies to its
 * message.
 */
#include "TL_Encrypted_imp.h"

#include <new>

#include "BComplain.h"
#include "BFailure.h"
#include "BFile.h"
#include "BMessageWindow.h"
#include "BPPS.h"

namespace {

enum : int16_t { kStrEncrypted = 10118 };
const char kFileName[] = "TL_Encrypted_imp.cpp";

} // namespace

XDescribe TL_ENCRYPTED_IMP = {
    "Office 2007 Encrypted Document",
    "RTF",
    0,
    20,
    0x7F,
    0x00,
    0x58,
    0,
    1,
    {{kTestAnyFile, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    1,
    {{8, 0, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}}, {0, 0, {0}}},
    {0, 0, "", ""},
    nullptr,
};

CBaseTranslator* TL_ENCRYPTED_IMP_NEW(XDescribe* describe) { return new (std::nothrow) CEncryptedImporter(describe); }

CEncryptedImporter::CEncryptedImporter(XDescribe* describe) : CImporter(describe) {}

void CEncryptedImporter::CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t)
{
    // Both start null so that the catch block can delete them however far the try block got;
    // deleting null does nothing.
    CPPSFile* file = nullptr;
    CPPSStream* stream = nullptr;
    try {
        file = new (std::nothrow) CPPSFile(name, folder);
        FAILED_NIL(file);
        int16_t root = file->Root(0, nullptr);
        // Tested while still signed: the cast below would turn -1 into entry 4294967295.
        if (root < 0) Failure(kPPSNoRoot, __LINE__, kFileName);
        // Only the root storage's own entries count: a stream of that name deeper down is
        // not an encrypted package.
        stream = new (std::nothrow) CPPSStream(file, (uint32_t)root, "EncryptedPackage", 0);
        FAILED_NIL(stream);
    } catch (...) {
        // The stream was built on the file, so it is deleted first, here and on the normal way
        // out.
        delete stream;
        delete file;
        throw;
    }
    delete stream;
    delete file;
}

void CEncryptedImporter::HandleInitAll()
{
    // The message names the document, so that it can be told apart in a batch.
    HFSUniStr255 none{};
    CComplain::Complain(nullptr, kStrEncrypted, kMessageNoteIcon, fFile ? *fFile->Name() : none);
    Failure(kFailSilent, __LINE__, kFileName);
}
