/*
 * Checks how CPPSFile and CPPSStream read compound files, mostly ones assembled in memory so that
 * each byte's place is known. Nodes are added to a Compound and linked by index, and Build turns
 * them into sectors and records where each structure landed. A test may then overwrite chosen
 * bytes, and File writes the result to a temporary folder, where the reader opens it by name and
 * folder. OpenCode and StreamOf turn a thrown CFail into a code to compare, which separates damage
 * refused on opening from damage noticed only on copying. The last test runs the same reader over
 * real documents from a corpus.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BPPS.h"
#include "PackageFixtures.h"
#include "Corpus.h"

using fixtures::HFS;
using fixtures::TempDir;

namespace {

// kNone and kFree share a value but serve different tables: kNone means no sibling or child in a
// directory entry, kFree an unused FAT or DIFAT slot. kEnd closes a sector chain.
uint32_t const kNone = 0xFFFFFFFFu, kEnd = 0xFFFFFFFEu, kFree = 0xFFFFFFFFu, kFATSect = 0xFFFFFFFDu,
               kDIFSect = 0xFFFFFFFCu;

// One directory entry before layout. The links are indices into Compound::nodes, which become the
// entry numbers in the file, and Build writes them unchecked, so a test can link nodes in any
// shape.
struct Node {
    std::u16string name;
    uint8_t type; // 1 storage, 2 stream, 5 root
    uint32_t left = kNone, right = kNone, child = kNone;
    // Laid out for type 2 only; Build never reads it as contents for the root or a storage.
    std::string data;
};

// A compound file laid out sector by sector: FAT, DIFAT, directory, mini-FAT, mini stream,
// then the big streams. Tests damage it through the offsets it remembers.
class Compound {
public:
    std::vector<Node> nodes;
    // A floor for the FAT's size. Raising it above 109 forces a DIFAT without needing megabytes of
    // stream data; the surplus FAT slots are marked free.
    uint32_t minFATSectors = 1;
    // Makes Build drop the mini-FAT and mini stream. Use it only when all streams hold 4096 bytes
    // or more, since a smaller one would keep a start number with no bytes behind it.
    bool noMiniFAT = false;

    std::vector<uint8_t> bytes;
    std::vector<uint32_t> fatSectors, difatSectors;
    uint32_t firstDir = 0, firstMiniFAT = kEnd, miniStreamStart = kEnd;
    // The unit depends on the stream's size: a mini sector number below 4096 bytes, a file sector
    // number from 4096 up. Pair the first with MiniFATOffset and the second with FATOffset.
    // Storages, empty streams and the root keep kEnd.
    std::vector<uint32_t> streamStart; // per node

    // 0 is the root.
    Compound() { nodes.push_back({u"Root Entry", 5, kNone, kNone, kNone, ""}); }
    // The returned index is what other nodes' links must hold, so a child is added before the
    // parent that names it, or the link is set afterwards through nodes.
    uint32_t Add(Node n)
    {
        nodes.push_back(n);
        return (uint32_t)nodes.size() - 1;
    }

    // Works in two passes: first it sizes every part and assigns sector numbers, then it writes
    // the bytes. Call it after the nodes and options are set and before any damage, because it
    // fills bytes afresh and wipes earlier patches.
    void Build()
    {
        // Mini streams first: their sectors of 64 bytes, then big streams.
        std::vector<uint32_t> miniFat;
        std::string mini;
        streamStart.assign(nodes.size(), kEnd);
        std::vector<uint32_t> bigNodes;
        // Starts at 1 because the root has no stream of its own; its entry describes the mini
        // stream instead.
        for (uint32_t i = 1; i < nodes.size(); i++) {
            Node const& n = nodes[i];
            if (n.type != 2 || n.data.empty()) continue;
            // Must agree with the cutoff of 4096 written at header offset 56, from which a reader
            // learns which table a stream's start refers to.
            if (n.data.size() >= 4096) {
                bigNodes.push_back(i);
                continue;
            }
            // Exact, since mini is padded to a multiple of 64 after each stream.
            uint32_t first = (uint32_t)(mini.size() / 64);
            uint32_t count = (uint32_t)((n.data.size() + 63) / 64);
            // Each link names the next mini sector. A stream of 100 bytes starting at mini sector
            // 0 takes two, giving the links 1 and kEnd.
            for (uint32_t k = 0; k < count; k++) miniFat.push_back(k + 1 < count ? first + k + 1 : kEnd);
            mini += n.data;
            mini.resize((first + count) * 64, '\0');
            streamStart[i] = first;
        }
        if (noMiniFAT) {
            miniFat.clear();
            mini.clear();
        }
        // Directory entries take 128 bytes, four to a sector, so 7 nodes need (7 + 3) / 4 = 2
        // sectors. The counts below round up in the same way, with 128 links of 4 bytes to a
        // mini-FAT sector.
        uint32_t dirSectors = (uint32_t)((nodes.size() + 3) / 4);
        uint32_t miniFatSectors = (uint32_t)((miniFat.size() + 127) / 128);
        uint32_t miniStreamSectors = (uint32_t)((mini.size() + 511) / 512);
        uint32_t bigSectors = 0;
        for (uint32_t i : bigNodes) bigSectors += (uint32_t)((nodes[i].data.size() + 511) / 512);
        uint32_t rest = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
        uint32_t fatCount = minFATSectors, difatCount = 0;
        // The FAT also has to cover its own sectors and those of the DIFAT, so its size depends on
        // itself; it grows until everything fits. Standard() has 30 other sectors, and one FAT
        // sector suffices because 128 >= 30 + 1 + 0.
        for (;;) {
            // The header lists 109 FAT sectors, and each DIFAT sector lists 127 more, its last
            // slot being the link to the next. 112 FAT sectors give (3 + 126) / 127 = 1.
            difatCount = fatCount > 109 ? (fatCount - 109 + 126) / 127 : 0;
            if (fatCount * 128 >= rest + fatCount + difatCount) break;
            fatCount++;
        }
        uint32_t total = fatCount + difatCount + rest;
        std::vector<uint32_t> fat(fatCount * 128, kFree);
        // The next unassigned sector. Everything below advances it, so the order of the loops and
        // chain calls is the physical order in the file.
        uint32_t at = 0;
        fatSectors.clear();
        difatSectors.clear();
        for (uint32_t i = 0; i < fatCount; i++, at++) {
            fatSectors.push_back(at);
            fat[at] = kFATSect;
        }
        for (uint32_t i = 0; i < difatCount; i++, at++) {
            difatSectors.push_back(at);
            fat[at] = kDIFSect;
        }
        // Claims count consecutive sectors and links them. With at = 1 and count = 2 it sets
        // fat[1] = 2 and fat[2] = kEnd and returns 1. A count of zero claims nothing and returns
        // kEnd, which is how an absent mini-FAT or mini stream is recorded.
        auto chain = [&](uint32_t count) {
            uint32_t first = at;
            for (uint32_t k = 0; k < count; k++, at++) fat[at] = k + 1 < count ? at + 1 : kEnd;
            return count ? first : kEnd;
        };
        firstDir = chain(dirSectors);
        firstMiniFAT = chain(miniFatSectors);
        miniStreamStart = chain(miniStreamSectors);
        for (uint32_t i : bigNodes) streamStart[i] = chain((uint32_t)((nodes[i].data.size() + 511) / 512));

        // One sector more than total, for the header in front of sector 0.
        bytes.assign((size_t)(total + 1) * 512, 0);
        static uint8_t const sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(bytes.data(), sig, 8);
        Put16(24, 0x3E);
        Put16(26, 3);
        Put16(28, 0xFFFE);
        // Sizes are stored as powers of two: 1 << 9 = 512 and, in the next line, 1 << 6 = 64. They
        // must match the sizes used throughout this class.
        Put16(30, 9);
        Put16(32, 6);
        Put32(44, fatCount);
        Put32(48, firstDir);
        Put32(56, 4096);
        Put32(60, firstMiniFAT);
        Put32(64, miniFatSectors);
        Put32(68, difatCount ? difatSectors[0] : kEnd);
        Put32(72, difatCount);
        for (uint32_t i = 0; i < 109; i++) Put32(76 + 4 * i, i < fatCount ? fatSectors[i] : kFree);
        for (uint32_t d = 0; d < difatCount; d++) {
            size_t base = Sector(difatSectors[d]);
            for (uint32_t k = 0; k < 127; k++) {
                uint32_t idx = 109 + d * 127 + k;
                Put32(base + 4 * k, idx < fatCount ? fatSectors[idx] : kFree);
            }
            // The last slot of a DIFAT sector links to the next one, or ends the chain.
            Put32(base + 508, d + 1 < difatCount ? difatSectors[d + 1] : kEnd);
        }
        for (uint32_t i = 0; i < fat.size(); i++) Put32(FATOffset(i), fat[i]);
        // Finds later mini-FAT sectors by adding to the first, which holds because chain hands out
        // consecutive sectors.
        for (uint32_t i = 0; i < miniFat.size(); i++) Put32(Sector(firstMiniFAT + i / 128) + 4 * (i % 128), miniFat[i]);
        if (!mini.empty()) std::memcpy(&bytes[Sector(miniStreamStart)], mini.data(), mini.size());
        for (uint32_t i : bigNodes) std::memcpy(&bytes[Sector(streamStart[i])], nodes[i].data.data(), nodes[i].data.size());
        for (uint32_t i = 0; i < nodes.size(); i++) {
            Node const& n = nodes[i];
            size_t e = EntryOffset(i);
            // At most 31 units are copied, so the 64-byte name field always keeps a zero
            // terminator.
            for (size_t k = 0; k < n.name.size() && k < 31; k++) Put16(e + 2 * k, n.name[k]);
            // Length in bytes with the terminator counted: "Root Entry" has 10 units and gives 22.
            Put16(e + 64, (uint16_t)((n.name.size() + 1) * 2));
            bytes[e + 66] = n.type;
            bytes[e + 67] = 1;
            Put32(e + 68, n.left);
            Put32(e + 72, n.right);
            Put32(e + 76, n.child);
            if (i == 0) {
                Put32(e + 116, mini.empty() ? kEnd : miniStreamStart);
                Put32(e + 120, (uint32_t)mini.size());
            } else {
                Put32(e + 116, streamStart[i]);
                Put32(e + 120, (uint32_t)n.data.size());
            }
        }
        // Pads the last directory sector with entries of type 0. Their links need kNone, because
        // the zeros left by assign would point at entry 0, the root.
        for (uint32_t i = (uint32_t)nodes.size(); i < dirSectors * 4; i++) {
            size_t e = EntryOffset(i);
            Put32(e + 68, kNone);
            Put32(e + 72, kNone);
            Put32(e + 76, kNone);
        }
    }

    // Sector 0 begins right after the 512-byte header, hence the + 1.
    size_t Sector(uint32_t s) const { return (size_t)(s + 1) * 512; }
    // Where the FAT link of sector i is stored, not the sector itself. With the FAT in sector 0,
    // the link of sector 13 is at 512 + 4 * 13 = 564.
    size_t FATOffset(uint32_t i) const { return Sector(fatSectors[i / 128]) + 4 * (i % 128); }
    // Relies on the directory's sectors being consecutive. With firstDir = 1, entry 6 is the third
    // in sector 2: 1536 + 256 = 1792.
    size_t EntryOffset(uint32_t i) const { return Sector(firstDir + i / 4) + 128 * (i % 4); }
    size_t MiniFATOffset(uint32_t i) const { return Sector(firstMiniFAT) + 4 * i; }
    // Little-endian, as is Put32. Both write into bytes that must already exist, so they follow
    // Build.
    void Put16(size_t at, uint16_t v) { bytes[at] = (uint8_t)v; bytes[at + 1] = (uint8_t)(v >> 8); }
    void Put32(size_t at, uint32_t v)
    {
        for (int k = 0; k < 4; k++) bytes[at + k] = (uint8_t)(v >> (8 * k));
    }
    uint32_t Get32(size_t at) const
    {
        return (uint32_t)bytes[at] | ((uint32_t)bytes[at + 1] << 8) | ((uint32_t)bytes[at + 2] << 16) |
               ((uint32_t)bytes[at + 3] << 24);
    }
};

// The values repeat after 251 bytes, which is not in step with sectors of 64 or 512 bytes. In
// streams of the sizes used here, a sector copied from the wrong place therefore changes the
// result.
std::string Pattern(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = (char)(seed + i * 7 % 251);
    return s;
}

// The usual test file: the root holds a big EncryptedPackage stream, a mini stream with a
// marked name, a storage holding a stream, and streams of 4095 and 4096 bytes.
Compound Standard()
{
    Compound c;
    // The order of these calls fixes the indices 1 to 6, which the tests use as plain numbers in
    // nodes[], streamStart[] and EntryOffset(). Append new nodes at the end, or those numbers
    // shift.
    uint32_t enc = c.Add({u"EncryptedPackage", 2, kNone, kNone, kNone, Pattern(5000, 'e')});
    // The reader is expected to show the leading 0x05 as the letter f, so the tests look for
    // "fSummaryInformation".
    uint32_t info = c.Add({std::u16string(1, u'\x05') + u"SummaryInformation", 2, kNone, kNone, kNone, Pattern(100, 's')});
    uint32_t inner = c.Add({u"Inner", 2, kNone, kNone, kNone, Pattern(30, 'i')});
    uint32_t storage = c.Add({u"Storage", 1, kNone, kNone, inner, ""});
    uint32_t small = c.Add({u"Small", 2, kNone, kNone, kNone, Pattern(4095, 'a')});
    uint32_t exact = c.Add({u"Exact", 2, kNone, kNone, kNone, Pattern(4096, 'b')});
    // The root's children as a sibling tree: enc at the top, two on each side.
    c.nodes[0].child = enc;
    c.nodes[enc].left = info;
    c.nodes[enc].right = storage;
    c.nodes[info].left = small;
    c.nodes[storage].right = exact;
    return c;
}

struct File {
    TempDir dir;
    HFSUniStr255 name = HFS("doc.docx"), folder;
    explicit File(std::vector<uint8_t> const& bytes)
    {
        // The name written here must stay the same as the one in the name member, by which the
        // reader opens the file.
        dir.Write("doc.docx", std::string(bytes.begin(), bytes.end()));
        folder = dir.Folder();
    }
};

// Gives 0 when the file opens, otherwise the code of the CFail thrown by the constructor. No
// stream is copied, so damage inside a stream's chain is not looked for here.
short OpenCode(std::vector<uint8_t> const& bytes)
{
    File f(bytes);
    try {
        CPPSFile pps(f.name, f.folder);
        return 0;
    } catch (CFail& fail) {
        return fail.fError;
    }
}

// The stream's bytes, or the failure's code.
std::string StreamOf(CPPSFile& pps, char const* name, short recursive, short& code)
{
    code = 0;
    try {
        CPPSStream s(&pps, (uint32_t)pps.Root(0, nullptr), name, recursive);
        unsigned long size = 0;
        EXPECT_EQ(s.GetEOF(size), 0);
        std::string out(size, '\0');
        if (size) {
            EXPECT_EQ(s.Read(out.data(), size, 1, 0), 0);
        }
        return out;
    } catch (CFail& fail) {
        code = fail.fError;
        return "";
    }
}

} // namespace

TEST(CompoundFile, FindsAndCopiesStreams)
{
    Compound c = Standard();
    c.Build();
    File f(c.bytes);
    CPPSFile pps(f.name, f.folder);
    EXPECT_EQ(pps.Root(0, nullptr), 0);
    // Seven nodes, plus the one padding entry that fills the second directory sector.
    EXPECT_EQ(pps.fEntryCount, 8);
    uint32_t root = 0;
    // From the root without recursion: the root's own children only.
    EXPECT_EQ(pps.Find(root, "EncryptedPackage", 0), 1);
    EXPECT_EQ(pps.Find(root, "fSummaryInformation", 0), 1);
    EXPECT_EQ(pps.Find(root, "Inner", 0), 0);
    EXPECT_EQ(pps.Find(root, "Inner", 1), 1);
    EXPECT_EQ(pps.Find(root, "ENCRYPTEDPACKAGE", 0), 1); // names ignore case
    EXPECT_EQ(pps.Find(root, "EncryptedPackag", 0), 0);
    EXPECT_EQ(pps.Find(root, "Missing", 1), 0);
    EXPECT_EQ(pps.Root(root, "Storage"), 3);  // its child, the start of its list
    EXPECT_EQ(pps.Root(root, "Inner"), -1);   // a stream
    EXPECT_EQ(pps.Root(root, "Missing"), -1);

    // The sibling tree became a list: node, right subtree, left subtree.
    std::vector<std::string> order;
    // After opening, right serves as the next link of a flat list, and left is kNone in every
    // entry.
    for (uint32_t id = pps.fEntries[0].child; id != kNone; id = pps.fEntries[id].right) order.push_back(pps.fEntries[id].name);
    EXPECT_EQ(order, (std::vector<std::string>{"EncryptedPackage", "Storage", "Exact", "fSummaryInformation", "Small"}));
    for (int i = 0; i < pps.fEntryCount; i++) EXPECT_EQ(pps.fEntries[i].left, kNone);

    struct Case { char const* name; short recursive; std::string want; };
    Case cases[] = {
        {"EncryptedPackage", 0, c.nodes[1].data}, {"fSummaryInformation", 0, c.nodes[2].data},
        {"Small", 0, c.nodes[5].data},  // 4095 bytes: through the mini stream
        {"Exact", 0, c.nodes[6].data},  // 4096 bytes: through the FAT
        {"Inner", 1, c.nodes[3].data},
    };
    for (Case const& k : cases) {
        short code = 0;
        EXPECT_EQ(StreamOf(pps, k.name, k.recursive, code), k.want) << k.name;
        EXPECT_EQ(code, 0) << k.name;
    }
    short code = 0;
    // Inner lies within Storage, so a search that stays among the root's own children misses it,
    // and making the stream fails.
    StreamOf(pps, "Inner", 0, code);
    EXPECT_EQ(code, kFailNil);
}

TEST(CompoundFile, FileWithoutMiniFATOpens)
{
    Compound c;
    uint32_t enc = c.Add({u"EncryptedPackage", 2, kNone, kNone, kNone, Pattern(8000, 'x')});
    c.nodes[0].child = enc;
    c.noMiniFAT = true;
    c.Build();
    EXPECT_EQ(c.firstMiniFAT, kEnd);
    File f(c.bytes);
    CPPSFile pps(f.name, f.folder);
    short code = 0;
    EXPECT_EQ(StreamOf(pps, "EncryptedPackage", 0, code), c.nodes[1].data);
}

TEST(CompoundFile, FATBeyond109SectorsIsReadThroughTheDIFAT)
{
    Compound c = Standard();
    // 109 FAT sectors fit in the header, so the last three are listed in a single DIFAT sector.
    c.minFATSectors = 112;
    c.Build();
    ASSERT_EQ(c.difatSectors.size(), 1u);
    {
        File f(c.bytes);
        CPPSFile pps(f.name, f.folder);
        short code = 0;
        EXPECT_EQ(StreamOf(pps, "Exact", 0, code), c.nodes[6].data);
    }
    // A DIFAT chain that ends before the FAT is complete.
    Compound broken = c;
    // The header still claims 112 FAT sectors, but only the 109 it lists itself can now be found.
    broken.Put32(68, kEnd);
    EXPECT_EQ(OpenCode(broken.bytes), kPPSBadStructure);
    // A FAT said to be larger than the file.
    Compound forged = Standard();
    forged.Build();
    forged.Put32(44, 0x00FFFFFF);
    EXPECT_EQ(OpenCode(forged.bytes), kPPSBadStructure);
}

TEST(CompoundFile, DamagedFilesFailWithTheirCodes)
{
    struct Case {
        char const* what;
        // Runs on a built Compound, so it can use the recorded sector numbers and offsets.
        void (*damage)(Compound&);
        short code;
    };
    // The numbers suit Standard(): its directory has entries 0 to 7, so child 9 is outside, and
    // its single FAT sector has 128 links, so sector 5000 is too. A file cut to 300 bytes keeps
    // its signature but not the full header, and so fails with another code than one cut to 5.
    Case cases[] = {
        {"signature", [](Compound& c) { c.bytes[7] = 0; }, kPPSNotCompound},
        {"too short", [](Compound& c) { c.bytes.resize(5); }, kPPSNotCompound},
        {"header cut", [](Compound& c) { c.bytes.resize(300); }, -39},
        {"no directory", [](Compound& c) { c.Put32(48, kEnd); }, kPPSNoDirectory},
        {"directory beyond the FAT", [](Compound& c) { c.Put32(48, 5000); }, kPPSBadDirectory},
        {"directory link free", [](Compound& c) { c.Put32(c.FATOffset(c.firstDir), kFree); }, kPPSBadDirectory},
        {"directory chain loops", [](Compound& c) { c.Put32(c.FATOffset(c.firstDir + 1), c.firstDir); }, kPPSBadDirectory},
        {"mini-FAT beyond the FAT", [](Compound& c) { c.Put32(60, 0x00100000); }, kPPSBadMiniFAT},
        {"mini-FAT link marks a FAT sector", [](Compound& c) { c.Put32(c.FATOffset(c.firstMiniFAT), kFATSect); }, kPPSBadMiniFAT},
        {"mini-FAT chain loops", [](Compound& c) { c.Put32(c.FATOffset(c.firstMiniFAT), c.firstMiniFAT); }, kPPSBadMiniFAT},
        {"no root", [](Compound& c) { c.bytes[c.EntryOffset(0) + 66] = 1; }, kPPSNoRoot},
        {"child beyond the table", [](Compound& c) { c.Put32(c.EntryOffset(0) + 76, 9); }, kPPSBadStructure},
        {"right sibling is itself", [](Compound& c) { c.Put32(c.EntryOffset(4) + 72, 4); }, kPPSBadStructure},
        {"left sibling back to the top", [](Compound& c) { c.Put32(c.EntryOffset(6) + 68, 1); }, kPPSBadStructure},
        {"child is the root", [](Compound& c) { c.Put32(c.EntryOffset(4) + 76, 0); }, kPPSBadStructure},
        {"two parents share a child", [](Compound& c) { c.Put32(c.EntryOffset(6) + 76, 3); }, kPPSBadStructure},
        {"FAT sector beyond the file", [](Compound& c) { c.Put32(76, 4000); }, kPPSBadStructure},
        {"mini stream chain loops", [](Compound& c) { c.Put32(c.FATOffset(c.miniStreamStart), c.miniStreamStart); }, kPPSBadStructure},
    };
    for (Case const& k : cases) {
        Compound c = Standard();
        c.Build();
        k.damage(c);
        EXPECT_EQ(OpenCode(c.bytes), k.code) << k.what;
    }
}

// Here the damage must not prevent opening: CPPSFile is constructed outside any try block, so a
// throw there fails the test. Only the copy in StreamOf may fail.
TEST(CompoundFile, DamagedStreamChainsAreRefusedWhenCopied)
{
    struct Case {
        char const* what;
        char const* stream;
        void (*damage)(Compound&);
        short code;
        size_t size; // bytes copied when the copy ends without a failure
    };
    // Standard() has 67 mini sectors but a mini-FAT of 128 links, so link 120 is inside the table
    // yet past the mini stream. With the forged size, the 5000 bytes occupy 10 sectors and the
    // copy ends at 10 * 512 = 5120. Ending the 100-byte stream's chain after its first mini sector
    // leaves 64.
    Case cases[] = {
        {"FAT chain loops", "EncryptedPackage", [](Compound& c) { c.Put32(c.FATOffset(c.streamStart[1] + 3), c.streamStart[1]); }, kPPSBadStructure, 0},
        {"FAT chain leaves the file", "EncryptedPackage", [](Compound& c) { c.Put32(c.FATOffset(c.streamStart[1]), 100000); }, kPPSBadStructure, 0},
        {"mini chain loops", "Small", [](Compound& c) { c.Put32(c.MiniFATOffset(c.streamStart[5] + 2), c.streamStart[5]); }, kPPSBadStructure, 0},
        {"mini chain leaves the mini stream", "Small", [](Compound& c) { c.Put32(c.MiniFATOffset(c.streamStart[5]), 120); }, kPPSBadStructure, 0},
        {"mini start beyond the mini-FAT", "Inner", [](Compound& c) { c.Put32(c.EntryOffset(3) + 116, 0x7FFFFFFF); }, kPPSBadStructure, 0},
        // A forged size ends with the chain: no copy grows past what the file holds.
        {"forged size", "EncryptedPackage", [](Compound& c) { c.Put32(c.EntryOffset(1) + 120, 0xFFFFFFF0); }, 0, 5120},
        {"chain shorter than the size", "fSummaryInformation", [](Compound& c) { c.Put32(c.MiniFATOffset(c.streamStart[2]), kEnd); }, 0, 64},
    };
    for (Case const& k : cases) {
        Compound c = Standard();
        c.Build();
        k.damage(c);
        File f(c.bytes);
        CPPSFile pps(f.name, f.folder);
        short code = 0;
        std::string got = StreamOf(pps, k.stream, 1, code);
        EXPECT_EQ(code, k.code) << k.what;
        if (!k.code) {
            EXPECT_EQ(got.size(), k.size) << k.what;
        }
    }
}

namespace {

// Global because nftw passes no caller data to its callback.
std::vector<std::string> gCompound;

// Returns 0 even for files it skips or cannot open, since any other value would stop the walk.
int CollectCompound(char const* path, struct stat const* st, int type, struct FTW*)
{
    if (type != FTW_F || !S_ISREG(st->st_mode) || st->st_size < 8) return 0;
    FILE* f = std::fopen(path, "rb");
    if (!f) return 0;
    uint8_t sig[8] = {};
    size_t n = std::fread(sig, 1, 8, f);
    std::fclose(f);
    if (n == 8 && std::memcmp(sig, kPPSSignature, 8) == 0) gCompound.push_back(path);
    return 0;
}

} // namespace

TEST(CompoundFile, CorpusEncryptedPackagesAndLegacyFiles)
{
    SKIP_WITHOUT_CORPUS("");
    // The list outlives a test run, so a repeat in the same process would otherwise count files
    // twice.
    gCompound.clear();
    nftw(MARLET_CORPUS, CollectCompound, 16, FTW_PHYS);
    int encrypted = 0, legacy = 0;
    for (std::string const& path : gCompound) {
        size_t slash = path.rfind('/'), dot = path.rfind('.');
        std::string ext = dot == std::string::npos ? "" : path.substr(dot);
        // Files of these types are normally ZIP archives. One that carries the compound signature
        // is taken to be an encrypted package, so the stream must be there.
        bool package = ext == ".docx" || ext == ".xlsx";
        // The folder keeps its trailing slash: "a/b/x.doc" splits into "a/b/" and "x.doc".
        HFSUniStr255 name = HFS(path.substr(slash + 1)), folder = HFS(path.substr(0, slash + 1));
        try {
            CPPSFile pps(name, folder);
            uint32_t root = (uint32_t)pps.Root(0, nullptr);
            short found = pps.Find(root, "EncryptedPackage", 0);
            if (package) {
                EXPECT_EQ(found, 1) << path;
                CPPSStream stream(&pps, root, "EncryptedPackage", 0);
                EXPECT_GT(stream.Size(), 8u) << path;
                encrypted++;
            } else if (ext == ".doc" || ext == ".xls" || ext == ".ppt") {
                EXPECT_EQ(found, 0) << path;
                legacy++;
            }
        } catch (CFail& f) {
            // Records the failure and goes on, so one bad file does not hide the results for the
            // rest.
            ADD_FAILURE() << path << " failed with " << f.fError;
        }
    }
    // Without these minimums, a walk that found no files would pass with nothing checked.
    EXPECT_GE(encrypted, 11);
    EXPECT_GE(legacy, 6);
}
