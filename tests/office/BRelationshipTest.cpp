/*
 * Checks how CRelationshipsTable and CUnzipper find, bound and load the parts of a package, kept
 * either as a zip or as an unpacked folder. A test opens a package with UpdateUnzipper, fills the
 * table with UpdateRelationship, and then looks up ids or loads parts by path; the order matters,
 * because nothing can be read before a package is open. Loaded bytes go back through XFree and
 * parsed documents through xmlFreeDoc, both by the caller. Further tests use zips with false sizes
 * and checksums, links and FIFOs in a folder, and a corpus of real packages.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ftw.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "BXMLUtilities.h"
#include "PackageFixtures.h"
#include "Corpus.h"

using fixtures::HFS;
using fixtures::TempDir;
using fixtures::ZipBuilder;

namespace {

// Kept in the table (the attribute buffer holds it) but too long for a part path.
std::string const kLongTarget(2000, 'a');
// Beyond the attribute buffer: read as absent.
std::string const kHugeTarget(3000, 'b');

// One small package, written as a zip and as an unpacked folder.
std::map<std::string, std::string> PackageParts()
{
    std::string rel = "<Relationship Id=\"";
    // Of the 15 relationships of document.xml 11 are kept: RID1 repeats rId1, rId13 is too long to
    // be read, one has no Id and rId10 has no Target. The size check in the first test rests on
    // this count, so a new entry changes it.
    return {
        {"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml", "<w:document xmlns:w=\"urn:w\"><w:body/></w:document>"},
        {"word/_rels/document.xml.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Target=\"styles.xml\"/>"
         "<Relationship Id=\"RID1\" Target=\"other.xml\"/>"
         "<Relationship Id=\"rId2\" Target=\"../media/image1.png\"/>"
         "<Relationship Id=\"rId3\" Target=\"http://example.com/\" TargetMode=\"external\"/>"
         "<Relationship Id=\"rId4\" Target=\"styles.xml\" TargetMode=\"EXTERNAL\"/>"
         "<Relationship Id=\"rId5\" Target=\"../../secret.xml\"/>"
         "<Relationship Id=\"rId6\" Target=\"/word/styles.xml\"/>"
         "<Relationship Id=\"rId7\" Target=\"media/empty.bin\"/>"
         "<Relationship Id=\"rId8\" Target=\"" + kLongTarget + "\"/>"
         "<Relationship Id=\"rId13\" Target=\"" + kHugeTarget + "\"/>"
         "<Relationship Target=\"noid.xml\"/><Relationship Id=\"rId10\"/>"
         "<Relationship Id=\"rId9\" Target=\"header1.xml\"/>"
         "<Relationship Id=\"rId11\" Target=\"./sub/../styles.xml\"/>"
         "<Relationship Id=\"rId12\" Target=\"broken.xml\"/>"
         "</Relationships>"},
        {"word/styles.xml", "<w:styles xmlns:w=\"urn:w\"/>"},
        {"word/broken.xml", "<w:styles xmlns:w=\"urn:w\">"},
        {"word/header1.xml", "<w:hdr xmlns:w=\"urn:w\"/>"},
        {"word/_rels/header1.xml.rels", "<Relationships><Relationship Id=\"rIdH\" Target=\"media/logo.png\"/></Relationships>"},
        {"word/media/logo.png", "LOGO"},
        {"word/media/empty.bin", ""},
        {"media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0", 10)},
        {"xl/worksheets/sheet1.xml", "<worksheet/>"},
        {"xl/worksheets/_rels/sheet1.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Target=\"../tables/table1.xml\"/></Relationships>"},
        {"xl/tables/table1.xml", "<table id=\"1\"/>"},
        {"notrels/_rels/x.xml.rels", "<NotRelationships/>"},
    };
}

// dir, name and folder are members so that the files, and the names passed on by pointer, last as
// long as the Package. Declare it before the table that reads from it, so that it is destroyed
// after it.
struct Package {
    TempDir dir;
    HFSUniStr255 name, folder;
    bool isFolder;
    explicit Package(bool unpacked) : isFolder(unpacked)
    {
        auto parts = PackageParts();
        if (unpacked) {
            for (auto const& [n, d] : parts) dir.Write("pkg/" + n, d);
            // Something outside the package that a target must not reach.
            dir.Write("secret.xml", "<secret/>");
        } else {
            ZipBuilder zip(dir / "pkg.docx");
            for (auto const& [n, d] : parts) zip.Add(n, d);
        }
        name = HFS(unpacked ? "pkg" : "pkg.docx");
        folder = dir.Folder();
    }
    // The last argument tells UpdateUnzipper how to take name: 1 for a folder, 0 for a zip.
    void Open(CRelationshipsTable& t, char const* root = "word") { t.UpdateUnzipper(&name, &folder, root, isFolder ? 1 : 0); }
};

// libxml2 keeps the prefix apart, so "w:document" gives "document". A null root gives an empty
// string and thus a failed comparison instead of a crash.
std::string RootName(xmlNode* root) { return root ? (char const*)root->name : ""; }

// The parameter is true for the unpacked folder and false for the zip, so each TEST_P states what
// must hold for both forms, or branches where they differ.
class Modes : public ::testing::TestWithParam<bool> {};

} // namespace

TEST_P(Modes, RelationshipsOfTheMainPart)
{
    Package pkg(GetParam());
    CRelationshipsTable t(nullptr);
    pkg.Open(t);
    EXPECT_EQ(t.fMode, GetParam() ? kPackageFolder : kPackageZip);
    EXPECT_STREQ(t.fPartFolder, "word/");
    t.UpdateRelationship("document.xml", 1);
    // rId1 and RID1 are one id: the first wins; entries without Id or Target are skipped.
    EXPECT_EQ(t.GetSize(), 11);
    short internal = -1;
    char* target = nullptr;
    ASSERT_EQ(t.FindRelation("rid1", internal, target), 1);
    EXPECT_STREQ(target, "styles.xml");
    EXPECT_EQ(internal, 1);
    EXPECT_EQ(t.FindRelation("rId3", internal, target), 1);
    EXPECT_EQ(internal, 0);
    EXPECT_STREQ(target, "http://example.com/");
    EXPECT_EQ(t.FindRelation("rId4", internal, target), 1);
    EXPECT_EQ(internal, 0);
    EXPECT_EQ(t.FindRelation("nope", internal, target), 0);
    // A lookup that asks only for the target returns it at the full length kept in the table.
    // Making a part path of it is a separate step, and that is where 2000 characters fail.
    EXPECT_EQ(t.FindRelation("rId8", internal, target), 1);
    EXPECT_EQ(std::strlen(target), kLongTarget.size());
    EXPECT_EQ(t.FindRelation("rId13", internal, target), 0);

    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    EXPECT_EQ(t.LoadAsXML("word/document.xml", doc, root), 0);
    EXPECT_EQ(RootName(root), "document");
    xmlFreeDoc(doc);
}

TEST_P(Modes, TargetsResolveInsideThePackageOnly)
{
    Package pkg(GetParam());
    CRelationshipsTable t(nullptr);
    pkg.Open(t);
    t.UpdateRelationship("document.xml", 1);
    struct Case { char const* id; short loads; char const* bytes; };
    // The expected bytes are only the start of the part. rId2 goes from word/ up to the root and
    // down to media/image1.png; rId5 takes one more step up and so leaves the package.
    Case cases[] = {
        {"rId1", 1, "<w:styles"},                        // relative to the source part's folder
        {"rId2", 1, "\x89PNG"},                          // "../" from word/ reaches the root
        {"rId6", 1, "<w:styles"},                        // written from the package root
        {"rId11", 1, "<w:styles"},                       // "." and ".." steps
        {"rId3", 0, nullptr},                            // external: never loaded
        {"rId4", 0, nullptr},                            // external, although the part exists
        {"rId5", 0, nullptr},                            // climbs out of the package
        {"rId8", 0, nullptr},                            // a 2000-byte target names no part
        {"rId13", 0, nullptr},                           // a 3000-byte target is no target
        {"rId12", 1, "<w:styles"},                       // loads as bytes, not as XML
        {"missing", 0, nullptr},
    };
    for (Case const& c : cases) {
        short internal = 0;
        char* target = nullptr;
        char* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(t.FindRelation(c.id, internal, target, data, length), c.loads) << c.id;
        if (c.loads) {
            ASSERT_NE(data, nullptr) << c.id;
            EXPECT_EQ(std::string(data, length).rfind(c.bytes, 0), 0u) << c.id;
        } else {
            EXPECT_EQ(data, nullptr) << c.id;
            EXPECT_EQ(length, 0u) << c.id;
        }
        XFree(data);
    }
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    short internal = 0;
    char* target = nullptr;
    EXPECT_EQ(t.FindRelation("rId9", internal, target, doc, root), 1);
    EXPECT_EQ(RootName(root), "hdr");
    xmlFreeDoc(doc);
    // broken.xml has no end tag, so the parse fails. doc still has the freed pointer of the read
    // before, so the null below proves that the failed call cleared it.
    EXPECT_EQ(t.FindRelation("rId12", internal, target, doc, root), 0);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(t.FindRelation("rId3", internal, target, doc, root), 0);

    // Direct loads are kept inside too.
    char* data = nullptr;
    uint32_t length = 0;
    // In folder mode secret.xml does lie beside pkg, so kFailNot shows that the path was refused
    // and not that the file was absent.
    EXPECT_EQ(t.LoadFile("../secret.xml", data, length), kFailNot);
    EXPECT_EQ(t.LoadFile("word/../../secret.xml", data, length), kFailNot);
    EXPECT_EQ(t.LoadFile((std::string("word/") + kLongTarget).c_str(), data, length), kFailNot);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(t.LoadAsBin("/word//styles.xml", data, length), 0);
    EXPECT_EQ(length, std::strlen("<w:styles xmlns:w=\"urn:w\"/>"));
    XFree(data);
}

TEST_P(Modes, PartRelationshipsAndTemporaryTables)
{
    Package pkg(GetParam());
    CRelationshipsTable t(nullptr);
    pkg.Open(t);
    // A story's part: its relationships replace those of the main part.
    t.UpdateRelationship("header1.xml", 1);
    EXPECT_EQ(t.GetSize(), 1);
    char* data = nullptr;
    uint32_t length = 0;
    short internal = 0;
    char* target = nullptr;
    EXPECT_EQ(t.FindRelation("rIdH", internal, target, data, length), 1);
    EXPECT_EQ(std::string(data, length), "LOGO");
    XFree(data);

    // No relationships part, or one whose root is not Relationships: an empty table.
    t.UpdateRelationship("styles.xml", 1);
    EXPECT_EQ(t.GetSize(), 0);
    t.UpdateRelationship("notrels/_rels/x.xml.rels", 0);
    EXPECT_EQ(t.GetSize(), 0);
    t.UpdateRelationship(nullptr, 1);
    EXPECT_EQ(t.GetSize(), 0);

    // A sheet's table reads its targets relative to the sheet.
    CRelationshipsTable* sheet = t.CreateTemporaryRelationship("xl/worksheets/_rels/sheet1.xml.rels");
    ASSERT_NE(sheet, nullptr);
    // In a zip the temporary table borrows the unzipper of t, so deleting the table must leave it
    // open, or the last read of this test would fail. In folder mode none is handed over.
    EXPECT_EQ(sheet->fUnzipperGiven, GetParam() ? 0 : 1);
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    EXPECT_EQ(sheet->FindRelation("rId1", internal, target, doc, root), 1);
    EXPECT_EQ(RootName(root), "table");
    xmlFreeDoc(doc);
    delete sheet;
    // A missing relationships part still gives a table, so callers must go by its size and not by
    // the pointer.
    CRelationshipsTable* none = t.CreateTemporaryRelationship("xl/worksheets/_rels/missing.xml.rels");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetSize(), 0);
    delete none;

    // The package still reads after the temporary tables are gone.
    EXPECT_EQ(t.LoadAsXML("word/styles.xml", doc, root), 0);
    xmlFreeDoc(doc);
}

TEST_P(Modes, EmptyPartsAndCase)
{
    Package pkg(GetParam());
    CRelationshipsTable t(nullptr);
    pkg.Open(t);
    char* data = nullptr;
    uint32_t length = 7;
    short code = t.LoadFile("word/media/empty.bin", data, length);
    if (GetParam()) {
        EXPECT_EQ(code, 0);
        EXPECT_NE(data, nullptr);
        EXPECT_EQ(length, 0u);
    } else {
        EXPECT_EQ(code, kFailNot); // an empty member reads as nothing
        EXPECT_EQ(data, nullptr);
    }
    XFree(data);
    if (GetParam()) {
        // An unpacked folder has the file system's names.
        EXPECT_NE(t.LoadFile("Word/Document.xml", data, length), 0);
        EXPECT_EQ(data, nullptr);
    } else {
        // Zip members are found as part names are compared: ASCII case ignored, "\" as "/".
        for (const char* name : {"Word/Document.xml", "WORD\\document.XML"}) {
            EXPECT_EQ(t.LoadFile(name, data, length), 0) << name;
            EXPECT_NE(data, nullptr);
            XFree(data);
            // Cleared so that the next round cannot pass on the old pointer.
            data = nullptr;
        }
        // A missing member has a code of its own, apart from kFailNot; LoadMainPart relies on the
        // difference.
        EXPECT_EQ(t.LoadFile("word/missing.xml", data, length), UNZ_END_OF_LIST_OF_FILE);
    }
}

TEST_P(Modes, NoPackageFails)
{
    Package pkg(GetParam());
    CRelationshipsTable t(nullptr);
    char* data = nullptr;
    uint32_t length = 0;
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    EXPECT_EQ(t.LoadAsXML("word/document.xml", doc, root), kFailNot);
    pkg.Open(t);
    EXPECT_EQ(t.LoadFile("word/document.xml", data, length), 0);
    XFree(data);
    // Closing the package leaves nothing to read from, in either mode.
    t.UpdateUnzipper(nullptr, nullptr, "word", 0);
    EXPECT_EQ(t.fMode, kPackageNone);
    EXPECT_EQ(t.fUnzipper, nullptr);
    EXPECT_EQ(t.LoadFile("word/document.xml", data, length), kFailNot);
    pkg.Open(t);
    t.UpdateRelationship("document.xml", 1);
    // CleanRelationship drops both the entries and the open package, so the table needs another
    // UpdateUnzipper before it can read again.
    t.CleanRelationship();
    EXPECT_EQ(t.GetSize(), 0);
    EXPECT_EQ(t.LoadFile("word/document.xml", data, length), kFailNot);
}

// The lambda turns the parameter into the last part of the test name. Such names must be unique
// and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Package, Modes, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "Folder" : "Zip"; });

TEST(Package, UnpackedFolderNeverLeadsOutside)
{
    Package pkg(true);
    std::string base = pkg.dir / "pkg/word/";
    // Both links lead to something that exists, so the loads through them fail only if links are
    // checked.
    ASSERT_EQ(symlink((pkg.dir / "secret.xml").c_str(), (base + "link.xml").c_str()), 0);
    ASSERT_EQ(symlink(pkg.dir.Path().c_str(), (base + "up").c_str()), 0);
    // Nobody writes to the FIFO, so a plain blocking open for reading would hang the test instead
    // of failing it.
    ASSERT_EQ(mkfifo((base + "fifo.xml").c_str(), 0600), 0);
    pkg.dir.Write("pkg/word/_rels/document.xml.rels",
                  "<Relationships><Relationship Id=\"a\" Target=\"link.xml\"/>"
                  "<Relationship Id=\"b\" Target=\"up/secret.xml\"/>"
                  "<Relationship Id=\"c\" Target=\"../../secret.xml\"/>"
                  "<Relationship Id=\"d\" Target=\"fifo.xml\"/>"
                  "<Relationship Id=\"e\" Target=\"media\"/></Relationships>");
    CRelationshipsTable t(nullptr);
    pkg.Open(t);
    t.UpdateRelationship("document.xml", 1);
    // All five must be in the table, or the zeros below would only mean that the ids were not
    // found.
    ASSERT_EQ(t.GetSize(), 5);
    for (char const* id : {"a", "b", "c", "d", "e"}) {
        short internal = 0;
        char* target = nullptr;
        char* data = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(t.FindRelation(id, internal, target, data, length), 0) << id;
        EXPECT_EQ(data, nullptr);
    }
    char* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(t.LoadFile("word/link.xml", data, length), kFailNot);
    EXPECT_EQ(t.LoadFile("word/fifo.xml", data, length), kFailNot);
    // An absent file gives -43, a refused one kFailNot.
    EXPECT_EQ(t.LoadFile("word/missing.xml", data, length), -43);
}

TEST(Package, ZipMembersAreBoundedAndChecked)
{
    TempDir dir;
    std::string big(200000, 'A');
    {
        ZipBuilder zip(dir / "hostile.xlsx");
        zip.Add("ok.xml", "<ok/>");
        // The central record says 1000 bytes; the stream holds 200000.
        zip.AddLying("shorter.xml", big, 1000, ZipBuilder::Crc(big));
        // It says 5000 and holds 1000.
        zip.AddLying("longer.xml", big.substr(0, 1000), 5000, ZipBuilder::Crc(big.substr(0, 1000)));
        // Size right, checksum wrong.
        zip.AddLying("crc.xml", big, (uint32_t)big.size(), 12345);
        // A declared size beyond the cap is refused before anything is allocated.
        zip.AddLying("huge.xml", "<x/>", 300u * 1024 * 1024, 0);
        zip.Add("bomb.xml", std::string(4u * 1024 * 1024, '\0'), 9);
        // Compressed data that do not inflate, and an empty member.
        zip.AddRaw("noinflate.xml", std::string(64, '\xff'), 100, 0);
        zip.Add("empty.xml", "");
    }
    HFSUniStr255 name = HFS("hostile.xlsx"), folder = dir.Folder();
    CUnzipper unzipper(name, folder);
    // Each failure also records what was wrong, for the words a user reads.
    struct Case { char const* member; short code; XPartFault fault; };
    // For shorter.xml only the declared 1000 bytes count, and they do not give the checksum of all
    // 200000, so the false size shows up as a checksum error. longer.xml runs dry at 1000 of 5000
    // bytes. The 300 MiB of huge.xml are above the cap in force, the 4 MiB of bomb.xml below it.
    Case cases[] = {
        {"ok.xml", 0, kFaultNone},
        {"shorter.xml", UNZ_CRCERROR, kFaultChecksum},
        {"longer.xml", kFailNot, kFaultShort},
        {"crc.xml", UNZ_CRCERROR, kFaultChecksum},
        {"huge.xml", kFailNot, kFaultTooLarge},
        {"missing.xml", UNZ_END_OF_LIST_OF_FILE, kFaultMissing},
        {"noinflate.xml", kFailNot, kFaultInflate},
        {"empty.xml", kFailNot, kFaultEmpty},
    };
    for (Case const& c : cases) {
        char* data = nullptr;
        uint32_t length = 99;
        EXPECT_EQ(unzipper.LoadFile(c.member, data, length), c.code) << c.member;
        // fFault tells of the latest load, so it has to be read before the next one.
        EXPECT_EQ(unzipper.fFault, c.fault) << c.member;
        if (c.code) {
            EXPECT_EQ(data, nullptr) << c.member;
            EXPECT_EQ(length, 0u) << c.member;
        }
        XFree(data);
    }
    // The cap is a setting.
    char* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(unzipper.LoadFile("bomb.xml", data, length), 0);
    EXPECT_EQ(length, 4u * 1024 * 1024);
    XFree(data);
    // The cap is global, so it must go back before the next load and before other tests run. Keep
    // to EXPECT in between, since a failed ASSERT would return with the cap still at 1 MiB.
    uint32_t saved = gMaxPartSize;
    gMaxPartSize = 1024 * 1024;
    EXPECT_EQ(unzipper.LoadFile("bomb.xml", data, length), kFailNot);
    gMaxPartSize = saved;
    // A failed member leaves the zip usable.
    EXPECT_EQ(unzipper.LoadFile("ok.xml", data, length), 0);
    EXPECT_EQ(std::string(data, length), "<ok/>");
    XFree(data);
}

// A probe reads a part only up to its root's start tag, yet fails as LoadFile fails for
// whatever it read on the way there.
TEST(Package, PartRootsAreReadUpToTheirStartTag)
{
    TempDir dir;
    std::string const root = "<?xml version=\"1.0\"?>\n<w:document xmlns:w=\"urn:w\">";
    // 2 MiB of blanks part the root's start tag from the end of the member, where the checksum is
    // compared. A probe that stops at the start tag never gets there.
    std::string const late = root + std::string(2u * 1024 * 1024, ' ') + "</w:document>";
    // Without an element the probe has to read on to the end, so it meets the short data or the
    // wrong checksum just as LoadFile would.
    std::string const blank(1000, ' ');
    {
        ZipBuilder zip(dir / "probe.docx");
        zip.Add("ok.xml", root + "<w:body/></w:document>");
        zip.Add("unclosed.xml", root + "<w:body><w:p>");
        zip.Add("plain.xml", "<document/>");
        zip.Add("empty.xml", "");
        zip.Add("broken.xml", "\x01\x02 not xml");
        // Declared 5000 bytes, holds 1000 with no element in them.
        zip.AddLying("short.xml", blank, 5000, ZipBuilder::Crc(blank));
        // No element before a checksum that fails at the end.
        zip.AddLying("crc.xml", blank, (uint32_t)blank.size(), ZipBuilder::Crc(blank) ^ 1);
        // The root comes long before the failing checksum: only the import sees it.
        zip.AddLying("late.xml", late, (uint32_t)late.size(), ZipBuilder::Crc(late) ^ 1);
        zip.AddLying("huge.xml", "<x/>", 300u * 1024 * 1024, 0);
    }
    HFSUniStr255 name = HFS("probe.docx"), folder = dir.Folder();
    CRelationshipsTable t(nullptr);
    t.UpdateUnzipper(&name, &folder, "word", 0);
    struct Case { char const* part; short code; char const* uri; char const* local; };
    // A root without a namespace gives an empty uri and still succeeds, so an empty uri alone does
    // not mean failure. "/Unclosed.XML" finds unclosed.xml because the leading slash is dropped
    // and case is ignored; its missing end tags do not matter to the probe.
    Case const cases[] = {
        {"ok.xml", 0, "urn:w", "document"},
        {"/Unclosed.XML", 0, "urn:w", "document"},
        {"plain.xml", 0, "", "document"},
        {"late.xml", 0, "urn:w", "document"},
        {"empty.xml", kFailNot, "", ""},
        {"broken.xml", kFailSilent, "", ""},
        {"short.xml", kFailNot, "", ""},
        {"crc.xml", UNZ_CRCERROR, "", ""},
        {"huge.xml", kFailNot, "", ""},
        {"missing.xml", UNZ_END_OF_LIST_OF_FILE, "", ""},
        {"../ok.xml", kFailNot, "", ""},
    };
    for (Case const& c : cases) {
        // Set to "x" so that a failing probe has to empty both strings itself.
        std::string uri = "x", local = "x";
        EXPECT_EQ(t.ReadPartRoot(c.part, uri, local), c.code) << c.part;
        EXPECT_EQ(uri, c.uri) << c.part;
        EXPECT_EQ(local, c.local) << c.part;
    }
    // A member left after its start tag leaves the zip usable, and the whole read still
    // checks the sum.
    char* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(t.LoadFile("late.xml", data, length), UNZ_CRCERROR);
    EXPECT_EQ(t.LoadFile("ok.xml", data, length), 0);
    XFree(data);

    // An unpacked folder answers as its LoadFile does.
    dir.Write("pkg/word/document.xml", root);
    dir.Write("pkg/word/empty.xml", "");
    name = HFS("pkg");
    t.UpdateUnzipper(&name, &folder, "word", 1);
    std::string uri, local;
    EXPECT_EQ(t.ReadPartRoot("word/document.xml", uri, local), 0);
    EXPECT_EQ(uri + " " + local, "urn:w document");
    // An empty file has no root to report, so the probe fails here, while LoadFile in a folder
    // returns 0 for an empty file.
    EXPECT_EQ(t.ReadPartRoot("word/empty.xml", uri, local), kFailNot);
    EXPECT_EQ(t.ReadPartRoot("word/missing.xml", uri, local), -43);
    t.UpdateUnzipper(nullptr, nullptr, "word", 0);
    EXPECT_EQ(t.ReadPartRoot("word/document.xml", uri, local), kFailNot);
}

TEST(Package, OnlyReadableZipsOpen)
{
    TempDir dir;
    dir.Write("text.docx", "this is no zip at all");
    // Opening a FIFO without a writer could block, so it has to be turned down before that.
    ASSERT_EQ(mkfifo((dir / "fifo.docx").c_str(), 0600), 0);
    mkdir((dir / "folder.docx").c_str(), 0700);
    HFSUniStr255 folder = dir.Folder();
    for (char const* n : {"text.docx", "fifo.docx", "missing.docx", "folder.docx"}) {
        HFSUniStr255 name = HFS(n);
        CRelationshipsTable t(nullptr);
        try {
            t.UpdateUnzipper(&name, &folder, "word", 0);
            ADD_FAILURE() << n;
        } catch (CFail& f) {
            EXPECT_EQ(f.fError, kFailNil) << n;
        }
        // A failed open leaves the table closed, with no mode or unzipper half set.
        EXPECT_EQ(t.fUnzipper, nullptr);
        EXPECT_EQ(t.fMode, kPackageNone);
    }
}

TEST(Package, PathsAreNormalized)
{
    struct Case { char const* in; char const* out; };
    // Empty and "." steps are dropped, and ".." takes away the last step kept:
    // word//media/../x.xml keeps word, then media, loses media again and ends as word/x.xml.
    Case ok[] = {{"word/document.xml", "word/document.xml"}, {"/word/./x.xml", "word/x.xml"},
                 {"word//media/../x.xml", "word/x.xml"}, {"a/b/../../c", "c"}, {"[Content_Types].xml", "[Content_Types].xml"}};
    char out[kPartPathSize];
    for (Case const& c : ok) {
        EXPECT_TRUE(NormalizePartPath(c.in, out)) << c.in;
        EXPECT_STREQ(out, c.out);
    }
    // "a/.." ends at the root and "word/" at a folder, and neither names a part. The cast gives
    // the list one element type.
    for (char const* bad : {"..", "../x", "a/../../x", "", "/", "word/", "a/..", (char const*)nullptr}) {
        EXPECT_FALSE(NormalizePartPath(bad, out)) << (bad ? bad : "null");
        // out held a good path from the loop before, so a refusal must empty it.
        EXPECT_STREQ(out, "");
    }
    std::string fits(255, 'x'), over(256, 'x');
    EXPECT_TRUE(NormalizePartPath(fits.c_str(), out));
    EXPECT_FALSE(NormalizePartPath(over.c_str(), out));
}

namespace {

// Global because nftw hands no argument of the caller's on to its callback.
std::vector<std::string> gFound;

int Collect(char const* path, struct stat const* st, int type, struct FTW*)
{
    // Returning 0 lets the walk go on; another value would end it. FTW_F also stands for FIFOs and
    // devices, which S_ISREG leaves out.
    if (type != FTW_F || !S_ISREG(st->st_mode)) return 0;
    std::string p(path);
    // The size test comes first because the subtraction would wrap for a path shorter than the
    // ending.
    auto ends = [&](char const* ext) { return p.size() > std::strlen(ext) && p.compare(p.size() - std::strlen(ext), std::string::npos, ext) == 0; };
    if (ends(".docx") || ends(".xlsx")) gFound.push_back(p);
    return 0;
}

bool IsZip(std::string const& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char sig[4] = {};
    size_t n = std::fread(sig, 1, 4, f);
    std::fclose(f);
    return n == 4 && std::memcmp(sig, "PK\3\4", 4) == 0;
}

// The main part by its fixed name, else by the package's own relationships.
short LoadMainPart(CRelationshipsTable& t, char const* fixed, char const* rootName, xmlDoc*& doc, xmlNode*& root)
{
    // Only a missing member leads to the search through _rels/.rels. A main part that is there but
    // does not load is reported with its own code.
    short code = t.LoadAsXML(fixed, doc, root);
    if (code != UNZ_END_OF_LIST_OF_FILE) return code;
    CRelationshipsTable* pkg = t.CreateTemporaryRelationship("_rels/.rels");
    if (!pkg) return code;
    // Elements are numbered from 1. Targets are loaded as XML one after another until one has the
    // wanted root name.
    for (int32_t i = 1; i <= pkg->GetSize(); i++) {
        CRelationship* r = nullptr;
        pkg->GetElementsAt(i, &r, 1);
        short internal = 0;
        char* target = nullptr;
        if (pkg->FindRelation(r->fId, internal, target, doc, root) && VerifyNode(root, nullptr, rootName)) {
            code = 0;
            // Leaves before the free below, so the matching document goes to the caller, who must
            // free it.
            break;
        }
        // Other documents are freed and the pointers cleared; when none matches, the caller gets
        // null and the missing-member code.
        if (doc) xmlFreeDoc(doc);
        doc = nullptr;
        root = nullptr;
    }
    delete pkg;
    return code;
}

} // namespace

TEST(Package, EveryCorpusPackageOpensAndItsMainPartParses)
{
    SKIP_WITHOUT_CORPUS("");
    gFound.clear();
    // FTW_PHYS keeps the walk from following links; at most 16 directories are held open at once.
    nftw(MARLET_CORPUS, Collect, 16, FTW_PHYS);
    // Without a lower bound an empty corpus would pass, as the loop would have nothing to check.
    ASSERT_GT(gFound.size(), 300u);
    // The corpus's own broken package: cut short. (issue_530.xlsx names its members with "\",
    // which is read as "/".)
    std::map<std::string, short> known = {{"testWORD_truncated.docx", kFailNil}};
    int opened = 0;
    for (std::string const& path : gFound) {
        if (!IsZip(path)) continue; // compound files: the encrypted packages
        size_t slash = path.rfind('/');
        std::string base = path.substr(slash + 1);
        HFSUniStr255 name = HFS(base), folder = HFS(path.substr(0, slash + 1));
        // Collect lets in only paths ending in ".docx" or ".xlsx", so base has at least five
        // characters and the subtraction cannot wrap.
        bool word = base.compare(base.size() - 5, 5, ".docx") == 0;
        CRelationshipsTable t(nullptr);
        short code = 0;
        xmlDoc* doc = nullptr;
        xmlNode* root = nullptr;
        try {
            t.UpdateUnzipper(&name, &folder, word ? "word" : "xl", 0);
            t.UpdateRelationship(word ? "document.xml" : "workbook.xml", 1);
            code = LoadMainPart(t, word ? "word/document.xml" : "xl/workbook.xml", word ? "document" : "workbook", doc, root);
        } catch (CFail& f) {
            // A throw from opening and a code from loading end in the same variable, so known can
            // list either.
            code = f.fError;
        }
        auto k = known.find(base);
        if (k != known.end()) {
            EXPECT_EQ(code, k->second) << path;
        } else {
            EXPECT_EQ(code, 0) << path;
            EXPECT_TRUE(VerifyNode(root, nullptr, word ? "document" : "workbook")) << path;
            opened++;
        }
        // Freed only after the check above, since root points into doc.
        if (doc) xmlFreeDoc(doc);
    }
    // Guards against IsZip passing over so many files that little was tested.
    EXPECT_GT(opened, 290);
}

TEST(Package, CorpusUnpackedFolder)
{
    SKIP_WITHOUT_CORPUS("python-docx/tests/test_files/expanded_docx");
    std::string base = std::string(MARLET_CORPUS) + "/python-docx/tests/test_files/";
    HFSUniStr255 name = HFS("expanded_docx"), folder = HFS(base);
    CRelationshipsTable t(nullptr);
    t.UpdateUnzipper(&name, &folder, "word", 1);
    t.UpdateRelationship("document.xml", 1);
    EXPECT_GT(t.GetSize(), 0);
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    ASSERT_EQ(t.LoadAsXML("word/document.xml", doc, root), 0);
    EXPECT_TRUE(VerifyNode(root, "w", "document"));
    xmlFreeDoc(doc);
    ASSERT_EQ(t.LoadAsXML("word/styles.xml", doc, root), 0);
    xmlFreeDoc(doc);
}
