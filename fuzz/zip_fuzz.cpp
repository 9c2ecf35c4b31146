// Zipped packages from anywhere, read through the package reader as the importers read
// them: the relationships of the main part and every part they name, as bytes and as XML.
#include <cstdint>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "FuzzSupport.h"
#include "PackageRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fixtures::TempDir& dir = fuzz::Scratch();
    dir.Write("in.docx", std::string((const char*)data, size));
    HFSUniStr255 name = fixtures::HFS("in.docx"), folder = dir.Folder();
    CRelationshipsTable table(nullptr);
    try {
        table.UpdateUnzipper(&name, &folder, "word", 0);
    } catch (CFail&) {
        return 0;
    }
    fuzz::ReadPackage(table, "word");
    return 0;
}
