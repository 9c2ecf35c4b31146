// Compound files from anywhere: opened, every named stream copied out, every directory
// entry copied to a scratch file; any may fail, none may crash.
#include <cstdint>
#include <string>

#include "BFailure.h"
#include "BFile.h"
#include "BPPS.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fixtures::TempDir& dir = fuzz::Scratch();
    dir.Write("in.doc", std::string((const char*)data, size));
    HFSUniStr255 name = fixtures::HFS("in.doc"), folder = dir.Folder();
    CPPSFile* file = nullptr;
    try {
        file = new CPPSFile(name, folder);
    } catch (CFail&) {
        return 0;
    }
    FUZZ_CHECK(file->fEntryCount >= 0);
    for (const char* stream : {"WordDocument", "EncryptionInfo", "EncryptedPackage", "Small", "Big", "Root Entry"}) {
        file->Find((uint32_t)file->fRootIndex, stream, 1);
        file->Root((uint32_t)file->fRootIndex, stream);
        try {
            CPPSStream copy(file, (uint32_t)file->fRootIndex, stream, 1);
            unsigned long eof = 0;
            copy.GetEOF(eof);
        } catch (CFail&) {
        }
    }
    for (int16_t i = 0; i < file->fEntryCount; i++) {
        try {
            CFile out(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
            FAILED_ERR(out.Create(1));
            FAILED_ERR(out.Open());
            file->Direct(&file->fEntries[i], &out, 0);
        } catch (CFail&) {
        }
    }
    delete file;
    return 0;
}
