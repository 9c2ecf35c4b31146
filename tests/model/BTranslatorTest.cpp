/*
 * Tests how a registry of translators picks an importer or exporter for an item, loads it, passes
 * calls to it and releases it. Fakes take the place of real translators: when called, each looks
 * up the answer stored for its descriptor in gAnswers, and file and folder probes are logged in
 * gProbes. The items are mostly real files and folders in a temporary directory, so the default
 * answers read actual bytes. Descriptors, answers and log are globals shared by the tests, so
 * SetUp resets the answers and the log, and a test that edits a descriptor's flags puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BTranslator.h"
#include "TranslatorFixtures.h"

namespace {

// Probe answers per descriptor, and a record of every probe sent.
struct Probe {
    const XDescribe* describe;
    int16_t selector;
    // gLooking as it stood during the probe; it has to be copied here because the flag is 0 again
    // once the search has returned.
    int16_t looking;
};
// Filled in call order, so comparing it with a list also checks the order in which importers were
// probed.
std::vector<Probe> gProbes;
// Keyed by descriptor address. A descriptor without an entry answers 0, which in a probe means
// acceptance.
std::map<const XDescribe*, std::function<int16_t(XParamBlock*)>> gAnswers;
// Number of fakes alive, so a translator that is leaked or deleted too early shows as a wrong
// count.
int gLive = 0;

class FakeTranslator : public CBaseTranslator {
public:
    explicit FakeTranslator(XDescribe* d) : CBaseTranslator(d) { gLive++; }
    ~FakeTranslator() override { gLive--; }
    int16_t CallTranslator(XParamBlock* block) override
    {
        if (block->selector == kSelCheckFolder || block->selector == kSelCheckFile)
            gProbes.push_back({fDescribe, block->selector, gLooking});
        // Uses find because operator[] would insert an empty function for an unknown descriptor,
        // and calling that throws.
        auto it = gAnswers.find(fDescribe);
        return it == gAnswers.end() ? 0 : it->second(block);
    }
};

CBaseTranslator* NewFake(XDescribe* d) { return new FakeTranslator(d); }
// A factory that yields no object, for the failure paths of loading and probing.
CBaseTranslator* NewNothing(XDescribe*) { return nullptr; }

// The signature comes with its length because it is raw bytes, not text; length 0 leaves
// signatureCount at 0, so the descriptor has no signature to match.
XDescribe Describe(const char* name, uint8_t a, uint8_t c, const char* signature, uint32_t length)
{
    XDescribe d;
    std::memset((void*)&d, 0, sizeof d);
    std::strcpy(d.name, name);
    d.flagsA = a;
    d.flagsC = c;
    d.fileTypeCount = 1;
    d.fileTypes[0].tests = kTestAnyFile;
    if (length) {
        d.signatureCount = 1;
        d.signatures[0].length = length;
        std::memcpy(d.signatures[0].bytes, signature, length);
    }
    return d;
}

// The four registered importers' shapes: encrypted (OLE2 signature), Word 2003 (no
// signature), Word 2007 and Excel 2007 ("PK", folders too); all probe with 25/26.
XDescribe gEncrypted = Describe("Office 2007 Encrypted Document", 0x7F, 0x58, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
XDescribe gWord2003 = Describe("Word2003", 0xBF, 0x58, "", 0);
// 0x78 is 0x58 plus bit 0x20; the two rows that have this bit are the ones a folder is expected to
// reach.
XDescribe gWord2007 = Describe("Word2007", 0xBF, 0x78, "PK", 2);
XDescribe gExcel = Describe("Excel2007", 0x9F, 0x78, "PK", 2);

// The tests expect these positions back as row numbers: 0 encrypted, 1 Word 2003, 2 Word 2007, 3
// Excel 2007. The row of null pointers marks the end.
XDescTable gImports[] = {
    {NewFake, nullptr, &gEncrypted}, {NewFake, nullptr, &gWord2003}, {NewFake, nullptr, &gWord2007},
    {NewFake, nullptr, &gExcel},     {nullptr, nullptr, nullptr},
};

// Answers 0 (accept) when the probed file's bytes start with the given text.
std::function<int16_t(XParamBlock*)> AcceptsStart(const std::string& start)
{
    // Captures start by value, since the function is kept in gAnswers after the caller's string is
    // gone.
    return [start](XParamBlock* block) -> int16_t {
        // Joined without a separator, so the folder name must already end in a slash.
        std::string path = Narrow(block->probe->fFolder) + Narrow(block->probe->fName);
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return kFailRefused;
        char buffer[64] = {};
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        std::fclose(f);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Building the string with n keeps zero bytes in the file from cutting it short.
        return std::string(buffer, n).rfind(start, 0) == 0 ? 0 : kFailRefused;
    };
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        gProbes.clear();
        gAnswers.clear();
        // The package answers are stricter than the signatures: rows 2 and 3 share "PK", and only
        // "PKword" or "PKxl" tells them apart.
        gAnswers[&gEncrypted] = AcceptsStart("\xD0\xCF");
        gAnswers[&gWord2003] = AcceptsStart("<?xml");
        gAnswers[&gWord2007] = AcceptsStart("PKword");
        gAnswers[&gExcel] = AcceptsStart("PKxl");
        folder = temp.Folder();
    }

    // asked is the row to favour in a tie; -1 favours none.
    int32_t Find(const std::string& name, int32_t asked = -1)
    {
        CTranslator registry(gImports);
        HFSUniStr255 n = Uni(name);
        return registry.FindTranslator(asked, 1, n, folder);
    }

    TempFolder temp;
    HFSUniStr255 folder;
};

} // namespace

// Exporters are taken by index without a look at the item.
XDescribe gRTF = Describe("RTF", 0xBF, 0x10, "", 0);
// 0x3F has bits 6 and 7 clear, while 0xBF of gRTF has bit 7 set, so the two exporters take
// different paths when asked for by index.
XDescribe gPlain = Describe("Plain", 0x3F, 0x10, "", 0);
XDescTable exportDescTable[] = {
    {NewFake, nullptr, &gRTF},
    {NewFake, nullptr, &gPlain},
    {nullptr, nullptr, nullptr},
};

TEST_F(Registry, ChoosesByRowsSignaturesAndProbes)
{
    struct Case {
        const char* what;
        std::string bytes;
        int32_t row;
    };
    const Case cases[] = {
        {"zip of a document", "PKword/document.xml", 2},
        {"zip of a workbook", "PKxl/workbook.xml", 3},
        {"compound file", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12), 0},
        {"XML without signature", "<?xml version", 1},
        // Too short for the eight signature bytes: that read fails and only the encrypted
        // document is refused; the search itself goes on.
        {"three bytes", "PKw", 2},
    };
    // Shortened from "PKword" so that the three-byte file is accepted too; "PKword/document.xml"
    // still starts with it and "PKxl" does not.
    gAnswers[&gWord2007] = AcceptsStart("PKw");
    for (const Case& c : cases) {
        temp.Write("item", c.bytes);
        EXPECT_EQ(Find("item"), c.row) << c.what;
        EXPECT_EQ(gLooking, 0) << c.what;
    }
}

TEST_F(Registry, ProbesOnlyCandidatesThatPassTheirRows)
{
    temp.Write("doc", "PKword");
    EXPECT_EQ(Find("doc"), 2);
    // The encrypted document's signature does not match, so it is never probed; the
    // probes that run see gLooking set and the file selector.
    std::vector<const XDescribe*> probed;
    for (const Probe& p : gProbes) {
        probed.push_back(p.describe);
        EXPECT_EQ(p.selector, kSelCheckFile);
        EXPECT_EQ(p.looking, 1);
    }
    // Word 2003 is probed although the file is not XML, because it has no signature to rule it
    // out. Excel passes on "PK" and is then refused by its own probe.
    EXPECT_EQ(probed, (std::vector<const XDescribe*>{&gWord2003, &gWord2007, &gExcel}));
    EXPECT_EQ(gEncrypted.matched, 0);
    EXPECT_EQ(gWord2007.matched, 1);
}

TEST_F(Registry, FolderGoesOnlyToPackageReaders)
{
    temp.MakeFolder("unpacked");
    // Replaced because AcceptsStart would refuse a folder, which yields no bytes to compare.
    gAnswers[&gWord2007] = [](XParamBlock*) -> int16_t { return 0; };
    gAnswers[&gExcel] = [](XParamBlock*) -> int16_t { return kFailRefused; };
    EXPECT_EQ(Find("unpacked"), 2);
    // An assertion, because the indexing below would run past the end of a shorter record.
    ASSERT_EQ(gProbes.size(), 2u);
    EXPECT_EQ(gProbes[0].describe, &gWord2007);
    EXPECT_EQ(gProbes[1].describe, &gExcel);
    EXPECT_EQ(gProbes[0].selector, kSelCheckFolder);
}

TEST_F(Registry, TiesGoToTheAskedRowOrTheLastPreferred)
{
    // "PKboth" passes the signature of rows 2 and 3, fails that of row 0 and is refused by the
    // probe of row 1, so exactly two importers match.
    temp.Write("both", "PKboth");
    auto yes = [](XParamBlock*) -> int16_t { return 0; };
    gAnswers[&gWord2007] = yes;
    gAnswers[&gExcel] = yes;
    EXPECT_EQ(Find("both"), 3);     // both preferred (flags A 0x08): the later one
    EXPECT_EQ(Find("both", 2), 2);  // the importer of the previous document wins
    EXPECT_EQ(Find("both", 1), 3);  // an asked row that does not accept changes nothing
    EXPECT_EQ(Find("both", 9), 3);  // no row there: the last match
    // 0x9F less bit 0x08 is 0x97. Row 2 is now the only preferred match and wins although row 3
    // comes later.
    gExcel.flagsA = 0x97;           // without the preferred flag
    EXPECT_EQ(Find("both"), 2);
    // 0xBF less bit 0x08 is 0xB7. An undecided tie returns -1, whereas no match at all throws.
    gWord2007.flagsA = 0xB7;
    EXPECT_EQ(Find("both"), -1);    // several matches, none preferred
    // Other tests use the same descriptors, so the flags go back; the checks above are EXPECTs, so
    // a failed one still reaches these lines.
    gExcel.flagsA = 0x9F;
    gWord2007.flagsA = 0xBF;
}

TEST_F(Registry, FailuresLeaveLookingClear)
{
    temp.Write("plain", "nothing of ours");
    try {
        Find("plain");
        FAIL() << "no importer takes plain text";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, kFailNoTranslator);
    }
    EXPECT_EQ(gLooking, 0);
    // A missing item also leaves the search by an exception, and the flag must be cleared on that
    // way out too.
    EXPECT_THROW(Find("missing"), CFail);
    EXPECT_EQ(gLooking, 0);
}

TEST_F(Registry, ExporterAskedByIndexIsNotExamined)
{
    CTranslator registry(exportDescTable);
    HFSUniStr255 name = Uni("does not exist");
    EXPECT_EQ(registry.FindTranslator(0, 1, name, folder), 0);
    EXPECT_EQ(gLooking, 0);
    EXPECT_TRUE(gProbes.empty());
    // Flags A without bits 6 and 7: the item is examined (and here it is missing).
    EXPECT_THROW(registry.FindTranslator(1, 1, name, folder), CFail);
}

TEST_F(Registry, NamesAreExactOrIgnoreCase)
{
    CTranslator registry(exportDescTable);
    // 7 is no row of this table, so finding it unchanged shows that a failed lookup does not write
    // index.
    int32_t index = 7;
    EXPECT_EQ(registry.GetTranslator("rtf", index), nullptr);
    EXPECT_EQ(index, 7);
    EXPECT_EQ(registry.GetTranslator("RTF", index), &gRTF);
    EXPECT_EQ(index, 0);
    // The spelling that GetTranslator refused is found here, because this lookup ignores case.
    EXPECT_EQ(registry.FindTranslator("rtf"), 0);
    EXPECT_EQ(registry.FindTranslator("Word"), -1);
    EXPECT_EQ(registry.GetSize(), 2);
    // 2 is the position of the closing null row, one past the last exporter.
    EXPECT_EQ(registry.GetTranslator(2), nullptr);
    EXPECT_EQ(registry.GetTranslator(-1), nullptr);
}

TEST_F(Registry, LoadCallRelease)
{
    temp.Write("doc", "PKword");
    CTranslator registry(gImports);
    XParamBlock block;
    CBaseTask::BuildBlock(nullptr, &block);
    EXPECT_EQ(registry.CallTranslator(12, &block), 2); // nothing loaded
    EXPECT_EQ(registry.ReleaseTranslator(), 2);

    int32_t index = -1;
    XDescribe* d = nullptr;
    HFSUniStr255 name = Uni("doc");
    // With index -1 the row is searched for by name and folder, and both the row and its
    // descriptor are written back.
    ASSERT_EQ(registry.LoadTranslator(index, d, &name, &folder), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(d, &gWord2007);
    EXPECT_EQ(gLive, 1); // the probes' objects are gone, the loaded one lives
    // Replaced only after loading, which needed the answer that reads the file. The fake looks its
    // answer up on each call, so the loaded object follows the change; 0 and 5 are distinct from
    // the 2 given when nothing is loaded.
    gAnswers[&gWord2007] = [](XParamBlock* b) -> int16_t { return b->selector == 12 ? 0 : 5; };
    EXPECT_EQ(registry.CallTranslator(12, &block), 0);
    EXPECT_EQ(block.selector, 12);
    EXPECT_EQ(registry.CallTranslator(3, &block), 5);
    // A probe on the loaded row leaves the loaded translator in place.
    CType entry(name, folder);
    EXPECT_EQ(registry.RunTranslator(2, kSelCheckFile, &entry), 5);
    EXPECT_EQ(registry.CallTranslator(12, &block), 0);
    EXPECT_EQ(registry.ReleaseTranslator(), 0);
    EXPECT_EQ(gLive, 0);
    // The table row refers to the loaded object, so a release must clear that pointer as well as
    // delete the object.
    EXPECT_EQ(gImports[2].instance, nullptr);

    // Row 4 is the closing null row, so there is nothing to create.
    index = 4;
    EXPECT_EQ(registry.LoadTranslator(index, d, nullptr, nullptr), 2);
    XDescTable broken[] = {{NewNothing, nullptr, &gWord2003}, {nullptr, nullptr, nullptr}};
    CTranslator none(broken);
    index = 0;
    EXPECT_EQ(none.LoadTranslator(index, d, nullptr, nullptr), kFailNil);
    EXPECT_EQ(none.RunTranslator(0, kSelCheckFile, &entry), 2);
    CBaseTask::DestroyBlock(&block);
}

TEST_F(Registry, ApproveChecksTheChosenImporter)
{
    temp.Write("doc", "PKword");
    temp.Write("text", "plain");
    temp.MakeFolder("unpacked");
    CTranslator registry(gImports);
    HFSUniStr255 doc = Uni("doc"), text = Uni("text"), unpacked = Uni("unpacked");
    // -1 names no importer to check against, so even text that no importer takes is approved.
    EXPECT_EQ(registry.Approve(-1, text, folder), 1);
    EXPECT_EQ(registry.Approve(2, doc, folder), 1);
    EXPECT_EQ(registry.Approve(2, text, folder), 0); // no "PK"
    EXPECT_EQ(registry.Approve(3, doc, folder), 0);  // the Excel probe refuses
    EXPECT_EQ(registry.Approve(9, text, folder), 1); // no such row
    // Without a row, one accepting importer is enough: Excel still refuses the folder here. When
    // both package readers refuse, the answer is 0 and not an exception.
    gAnswers[&gWord2007] = [](XParamBlock*) -> int16_t { return 0; };
    EXPECT_EQ(registry.Approve(unpacked, folder), 1);
    EXPECT_EQ(gLooking, 0);
    gAnswers[&gWord2007] = [](XParamBlock*) -> int16_t { return kFailRefused; };
    gAnswers[&gExcel] = [](XParamBlock*) -> int16_t { return kFailRefused; };
    EXPECT_EQ(registry.Approve(unpacked, folder), 0);
}

TEST(Translator, BaseAnswersOne)
{
    XDescribe d = Describe("Base", 0, 0, "", 0);
    // The base answers 1 to each selector tried, so a translator that leaves a probe to it does
    // not accept the item, which would take a 0.
    CBaseTranslator base(&d);
    XParamBlock block;
    CBaseTask::BuildBlock(nullptr, &block);
    for (int16_t s : {0, 12, 23, 26}) {
        block.selector = s;
        EXPECT_EQ(base.CallTranslator(&block), 1);
    }
    CBaseTask::DestroyBlock(&block);
}
