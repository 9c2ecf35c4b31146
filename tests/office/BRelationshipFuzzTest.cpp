// Packages from anywhere: mutated zips and mutated relationships parts, read through the
// package reader as the importers read them; any part may fail to load, none may crash.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "BUnzip.h"
#include "Mutator.h"
#include "PackageFixtures.h"

using fixtures::HFS;
using fixtures::TempDir;
using fixtures::ZipBuilder;

namespace {

// The five targets take different ways to a part: beside the source, in a subfolder, up and over,
// external, and from the root with "." and ".." steps.
const char kRels[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>"
    "<Relationship Id=\"rId2\" Type=\"t\" Target=\"media/image1.png\"/>"
    "<Relationship Id=\"rId3\" Type=\"t\" Target=\"../customXml/item1.xml\"/>"
    "<Relationship Id=\"rId4\" Type=\"t\" Target=\"http://example.invalid/\" TargetMode=\"External\"/>"
    "<Relationship Id=\"rId5\" Type=\"t\" Target=\"/word/./media/../styles.xml\"/>"
    "</Relationships>";
const char kDocument[] = "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p/></w:body></w:document>";

// A file that cannot be opened gives an empty string, which the caller's ASSERT_FALSE catches.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads what an importer reads: the relationships of the main part and every part they name.
void ReadPackage(CRelationshipsTable& table)
{
    table.UpdateRelationship("document.xml", 1);
    // rId6 is not in kRels, so a lookup that finds nothing is tried too. What FindRelation loaded
    // belongs to the caller and is released only when it reports success.
    for (const char* id : {"rId1", "rId2", "rId3", "rId4", "rId5", "rId6"}) {
        short internal = 0;
        char* target = nullptr;
        char* data = nullptr;
        uint32_t length = 0;
        if (table.FindRelation(id, internal, target, data, length)) XFree(data);
        xmlDoc* doc = nullptr;
        xmlNode* root = nullptr;
        if (table.FindRelation(id, internal, target, doc, root)) xmlFreeDoc(doc);
    }
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    if (table.LoadAsXML("word/document.xml", doc, root) == 0) xmlFreeDoc(doc);
    CRelationshipsTable* other = table.CreateTemporaryRelationship("word/_rels/document.xml.rels");
    delete other;
}

} // namespace

TEST(PackageFuzz, MutatedZipsReadSafely)
{
    TempDir dir;
    {
        // The inner block destroys the builder before the file is read back.
        ZipBuilder zip(dir / "valid.docx");
        ASSERT_TRUE(zip.Ok());
        zip.Add("[Content_Types].xml", "<Types/>", 0);
        zip.Add("word/document.xml", kDocument);
        zip.Add("word/_rels/document.xml.rels", kRels, 0);
        zip.Add("word/styles.xml", "<styles/>");
        zip.Add("word/media/image1.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(64, 'x'), 0);
    }
    std::string valid = ReadFile(dir / "valid.docx");
    ASSERT_FALSE(valid.empty());
    CMutator m(0x504B0304);
    for (int i = 0; i < 500; i++) {
        SCOPED_TRACE(i);
        dir.Write("in.docx", m.Mutate(valid));
        HFSUniStr255 name = HFS("in.docx"), folder = dir.Folder();
        CRelationshipsTable table(nullptr);
        try {
            table.UpdateUnzipper(&name, &folder, "word", 0);
        } catch (CFail&) {
            // A mutation may keep the zip from opening at all, which is a proper outcome and
            // leaves nothing to read.
            continue;
        }
        ReadPackage(table);
    }
}

TEST(PackageFuzz, MutatedRelationshipsOfAFolderReadSafely)
{
    TempDir dir;
    dir.Write("pkg/word/document.xml", kDocument);
    dir.Write("pkg/word/styles.xml", "<styles/>");
    dir.Write("pkg/word/media/image1.png", "\x89PNG");
    dir.Write("pkg/customXml/item1.xml", "<item/>");
    CMutator m(0x72656C73);
    for (int i = 0; i < 600; i++) {
        SCOPED_TRACE(i);
        dir.Write("pkg/word/_rels/document.xml.rels", m.Mutate(kRels));
        HFSUniStr255 name = HFS("pkg"), folder = dir.Folder();
        CRelationshipsTable table(nullptr);
        // There is no catch here: only the relationships part is mutated and the folder stays
        // whole, so a CFail from opening or reading it fails the test.
        table.UpdateUnzipper(&name, &folder, "word", 1);
        ReadPackage(table);
    }
}

TEST(PackageFuzz, LongAndClimbingTargets)
{
    TempDir dir;
    dir.Write("pkg/word/document.xml", kDocument);
    std::string deep;
    for (int i = 0; i < 200; i++) deep += "../";
    // The lengths lie around the longest part path, 255 characters. The 255 letters "b" exceed it
    // once "word/" is put in front, while the rooted path with 254 stays within it.
    std::string targets[] = {
        std::string(300, 'a'),
        std::string(255, 'b'),
        deep + "etc/passwd",
        Nested("x/", "", 200, "y"),
        std::string("/") + std::string(254, 'c'),
        "",
        "/",
        "media/",
        "%2e%2e/%2e%2e/x",
    };
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        // The target goes in unescaped, so an entry added above must not contain a double quote,
        // "&" or "<".
        std::string rels = "<Relationships><Relationship Id=\"rId1\" Target=\"" + target + "\"/></Relationships>";
        dir.Write("pkg/word/_rels/document.xml.rels", rels);
        HFSUniStr255 name = HFS("pkg"), folder = dir.Folder();
        CRelationshipsTable table(nullptr);
        table.UpdateUnzipper(&name, &folder, "word", 1);
        // ReadPackage makes no checks of its own; a target passes when the call returns.
        ReadPackage(table);
        char out[kPartPathSize];
        // Starting in word/, the second of the 200 steps up already leaves the package, so the
        // answer is no whichever relationships were loaded. out needs kPartPathSize characters.
        EXPECT_FALSE(table.ResolveTarget((deep + "x").c_str(), out));
    }
}
