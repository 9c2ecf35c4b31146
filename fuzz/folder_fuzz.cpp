// Unpacked packages from anywhere: the input becomes a small folder tree (see FolderTree.h)
// read through the package reader as the importers read a folder.
#include <cstdint>
#include <string>

#include "BFailure.h"
#include "BRelationship.h"
#include "FolderTree.h"
#include "FuzzSupport.h"
#include "PackageRead.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fixtures::TempDir& dir = fuzz::Scratch();
    std::vector<fuzz::Member> members = fuzz::Members(data, size);
    std::string main = "word";
    for (const fuzz::Member& m : members)
        if (m.path.rfind("xl/", 0) == 0) main = "xl";
    fuzz::WriteTree(dir / "pkg", members);
    HFSUniStr255 name = fixtures::HFS("pkg"), folder = dir.Folder();
    CRelationshipsTable table(nullptr);
    try {
        table.UpdateUnzipper(&name, &folder, main.c_str(), 1);
    } catch (CFail&) {
        return 0;
    }
    fuzz::ReadPackage(table, main);
    return 0;
}
