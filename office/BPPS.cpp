/*
 * Opens an OLE2 compound file, loads its allocation tables and directory into memory, and copies
 * single streams out by name. The CPPSFile constructor does the parsing in a fixed order: header,
 * FAT, the mini-FAT and directory chains that are followed through the FAT, Order, and last the
 * mini stream that small streams are read from. Search walks the sibling lists built by Order, and
 * Root, Find and CPPSStream rest on it. CPPSStream passes the entry it finds to Direct, which
 * fills the temporary file.
 */
#include "BPPS.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"

uint8_t const kPPSSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

namespace {

enum : uint32_t {
    kSectorSize = 512,
    kMiniSectorSize = 64,
    kMiniStreamCutoff = 4096,
    kHeaderFATSectors = 109,
    kEntriesPerSector = kSectorSize / 4,
    kEntrySize = 128,
    kEntriesPerDirSector = kSectorSize / kEntrySize,
    // INT16_MAX / 4 gives 8191 sectors, or 32764 entries, so an index still fits the int16_t of
    // fEntryCount and fRootIndex.
    kMaxDirSectors = INT16_MAX / kEntriesPerDirSector, // the entry count is 16-bit
};

// Header words, by byte offset / 4.
enum { kWordFATCount = 11, kWordFirstDir = 12, kWordFirstMiniFAT = 15, kWordFirstDIFAT = 17, kWordFATSectors = 19 };

uint16_t LE16(uint8_t const* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
// Each byte is widened before the shift, because p[3] << 24 on a plain int could run into the sign
// bit. Reading by bytes also makes host byte order and alignment irrelevant.
uint32_t LE32(uint8_t const* p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24); }

// Sector offsets are computed in 64 bits, so no sector number can wrap them.
long Offset(uint64_t offset)
{
    if (offset > (uint64_t)INT64_MAX) Failure(kPPSBadStructure, __LINE__, __FILE__);
    return (long)offset;
}

} // namespace

CPPSFile::CPPSFile(HFSUniStr255& name, HFSUniStr255& folder)
    : fEntries(nullptr), fFile(nullptr), fMiniStream(nullptr), fEntryCount(0), fRootIndex(-1), fFAT(nullptr),
      fMiniFAT(nullptr), fDirectory(nullptr), fMiniFATChain(nullptr), fDirectoryChain(nullptr), fListTail(nullptr),
      fSectorCount(0), fFATEntries(0), fMiniFATEntries(0), fMiniStreamSize(0)
{
    std::memset(fHeader, 0, sizeof fHeader);
    try {
        try {
            fFile = new CFile(name, folder, kUnknownFileType, kUnknownFileType, 1, 0, kPermRead, kPermRead);
            FAILED_ERR(fFile->Open());
            unsigned long eof = 0;
            FAILED_ERR(fFile->GetEOF(eof));

            uint8_t raw[kSectorSize];
            if (eof < sizeof kPPSSignature) Failure(kPPSNotCompound, __LINE__, __FILE__);
            // The signature is read by itself first, so a foreign file is reported as
            // kPPSNotCompound before a whole header is asked for.
            FAILED_ERR(fFile->Read(raw, sizeof kPPSSignature, kFromStart, 0));
            if (std::memcmp(raw, kPPSSignature, sizeof kPPSSignature) != 0) Failure(kPPSNotCompound, __LINE__, __FILE__);
            FAILED_ERR(fFile->Read(raw, kSectorSize, kFromStart, 0));
            for (int i = 0; i < 128; i++) fHeader[i] = LE32(raw + 4 * i);
            // The header is left out and a partial last sector counts as one: 1025 bytes give
            // (1025 - 512 + 511) / 512 = 2.
            uint64_t sectors = ((uint64_t)eof - kSectorSize + kSectorSize - 1) / kSectorSize;
            // Beyond this every number would be a mark of the chains.
            fSectorCount = sectors < kPPSDIFATSect ? (uint32_t)sectors : kPPSDIFATSect;

            // FAT: its sectors are listed by the header, and beyond 109 of them by the DIFAT
            // chain. A FAT larger than the file is forged.
            uint32_t fatCount = fHeader[kWordFATCount];
            if (fatCount > fSectorCount) Failure(kPPSBadStructure, __LINE__, __FILE__);
            std::vector<uint32_t> fatSectors(fatCount);
            uint32_t got = 0;
            // The header's list runs from word 19 to word 127, its last, which is where the 109
            // comes from.
            for (; got < fatCount && got < kHeaderFATSectors; got++) fatSectors[got] = fHeader[kWordFATSectors + got];
            uint32_t difat = fHeader[kWordFirstDIFAT];
            for (uint32_t steps = 0; got < fatCount; steps++) {
                if (difat >= fSectorCount || steps >= fSectorCount) Failure(kPPSBadStructure, __LINE__, __FILE__);
                ReadSector(difat, raw);
                // A DIFAT sector holds 127 FAT sector numbers, and its last word is the number of
                // the next DIFAT sector. With 300 FAT sectors, 109 come from the header, 127 from
                // the first DIFAT sector and 64 from the second.
                for (uint32_t k = 0; k < kEntriesPerSector - 1 && got < fatCount; k++) fatSectors[got++] = LE32(raw + 4 * k);
                difat = LE32(raw + kSectorSize - 4);
            }
            fFAT = (uint8_t*)XAlloc((unsigned long)fatCount * kSectorSize);
            FAILED_NIL(fFAT);
            for (uint32_t i = 0; i < fatCount; i++) {
                if (fatSectors[i] >= fSectorCount) Failure(kPPSBadStructure, __LINE__, __FILE__);
                ReadSector(fatSectors[i], fFAT + (size_t)i * kSectorSize);
            }
            // Chain bounds its walk by this count, so it must be set before the calls below; while
            // it is 0, Chain refuses every first sector but the end mark.
            fFATEntries = fatCount * kEntriesPerSector;

            // Mini-FAT.
            uint32_t count = 0;
            fMiniFATChain = Chain(fHeader[kWordFirstMiniFAT], kPPSBadMiniFAT, count);
            fMiniFAT = (uint8_t*)XAlloc((unsigned long)count * kSectorSize);
            FAILED_NIL(fMiniFAT);
            for (uint32_t i = 0; i < count; i++) ReadSector(fMiniFATChain[i], fMiniFAT + (size_t)i * kSectorSize);
            fMiniFATEntries = count * kEntriesPerSector;

            // Directory.
            fDirectoryChain = Chain(fHeader[kWordFirstDir], kPPSBadDirectory, count);
            if (count == 0) Failure(kPPSNoDirectory, __LINE__, __FILE__);
            if (count > kMaxDirSectors) Failure(kPPSBadDirectory, __LINE__, __FILE__);
            fDirectory = (uint8_t*)XAlloc((unsigned long)count * kSectorSize);
            FAILED_NIL(fDirectory);
            for (uint32_t i = 0; i < count; i++) ReadSector(fDirectoryChain[i], fDirectory + (size_t)i * kSectorSize);

            fEntryCount = (int16_t)(count * kEntriesPerDirSector);
            fEntries = (PPS_BLOCK*)XAlloc((unsigned long)fEntryCount * sizeof(PPS_BLOCK));
            FAILED_NIL(fEntries);
            for (int16_t i = 0; i < fEntryCount; i++) {
                uint8_t const* src = fDirectory + (size_t)i * kEntrySize;
                PPS_BLOCK& e = fEntries[i];
                // The raw copy brings over the byte-sized fields; the numbers and the name are
                // then rewritten in the form the rest of the class expects.
                std::memcpy(&e, src, kEntrySize);
                e.nameLength = LE16(src + 64);
                e.left = LE32(src + 68);
                e.right = LE32(src + 72);
                e.child = LE32(src + 76);
                e.start = LE32(src + 116);
                e.size = LE32(src + 120);
                e.sizeHigh = LE32(src + 124);
                // Units 1 to 31 (the marks before names such as SummaryInformation) become
                // 'a' + unit; any other unit keeps its low byte.
                uint32_t units = e.nameLength / 2;
                if (units > 32) units = 32;
                // At most 32 of the 64 bytes are filled below, so the name stays zero-terminated
                // even when the stored length is too large.
                std::memset(e.name, 0, sizeof e.name);
                for (uint32_t k = 0; k < units; k++) {
                    uint16_t u = LE16(src + 2 * k);
                    // Callers must search by the converted spelling: a name stored as unit 5 and
                    // "SummaryInformation" is found as "fSummaryInformation", since 97 + 5 is 'f'.
                    e.name[k] = (char)(u >= 1 && u <= 31 ? 97 + u : u & 0xFF);
                }
                if (e.type == 5) fRootIndex = i;
            }
            if (fRootIndex < 0) Failure(kPPSNoRoot, __LINE__, __FILE__);

            Order(&fEntries[fRootIndex], 0);

            // The root's stream is the mini stream.
            fMiniStream = new CFile(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
            FAILED_ERR(fMiniStream->Create(1));
            FAILED_ERR(fMiniStream->Open());
            // The 1 forces normal sectors whatever the size. A root stream of 640 bytes would
            // otherwise count as small and be looked for in the mini stream, which is the very
            // file being filled here.
            Direct(&fEntries[fRootIndex], fMiniStream, 1);
            unsigned long size = 0;
            FAILED_ERR(fMiniStream->GetEOF(size));
            fMiniStreamSize = size < 0xFFFFFFFFul ? (uint32_t)size : 0xFFFFFFFFu;
        } catch (std::bad_alloc&) {
            // Turns a failed vector allocation into the same failure as a null XAlloc, so that the
            // handler below, which catches CFail, also cleans up in this case.
            FAILED_NIL(nullptr);
        }
    } catch (CFail& f) {
        f.Hook();
        // The destructor does not run for an object whose constructor throws, so what was acquired
        // so far is released here.
        Release();
        throw;
    }
}

CPPSFile::~CPPSFile()
{
    Release();
}

// Shared by the destructor and the constructor's failure path. In the latter, members not yet
// reached still hold the null they were initialised with.
void CPPSFile::Release()
{
    XFree(fEntries);
    XFree(fFAT);
    XFree(fMiniFAT);
    XFree(fDirectory);
    XFree(fMiniFATChain);
    XFree(fDirectoryChain);
    // It can point into fEntries, which has just been freed.
    fListTail = nullptr;
    deleteIf(fFile);
    deleteIf(fMiniStream); // a temporary file goes with its object
}

// The tables stay in file byte order and are decoded at each lookup. The index is not checked
// here: Chain and Direct compare it with their limit first.
uint32_t CPPSFile::FATEntry(uint8_t const* table, uint32_t index) const
{
    return LE32(table + (size_t)index * 4);
}

void CPPSFile::ReadSector(uint32_t sector, void* buffer)
{
    if (sector >= fSectorCount) Failure(kPPSBadStructure, __LINE__, __FILE__);
    // The header takes the place of one sector, so sector 0 begins at byte 512 and sector 3 at
    // byte 2048.
    FAILED_ERR(fFile->Read(buffer, kSectorSize, kFromStart, Offset(((uint64_t)sector + 1) * kSectorSize)));
}

// Follows a chain through the FAT and returns its sector numbers in an array the caller must free.
// The array ends with kPPSEndOfChain, which count leaves out, so an empty chain gives count 0 and
// just the mark. Failures carry the given code, which tells a bad mini-FAT from a bad directory.
uint32_t* CPPSFile::Chain(uint32_t first, int16_t code, uint32_t& count)
{
    // Each sector may appear once: a chain that comes back to a sector loops.
    count = 0;
    uint32_t limit = fFATEntries < fSectorCount ? fFATEntries : fSectorCount;
    std::vector<bool> seen(limit);
    uint32_t capacity = 32;
    uint32_t* chain = (uint32_t*)XAlloc(capacity * sizeof(uint32_t));
    FAILED_NIL(chain);
    try {
        uint32_t s = first;
        for (;;) {
            // Tested before the store so that the end mark has room too: a chain of 32 sectors
            // grows the array to 64 to hold its 33rd value.
            if (count == capacity) {
                capacity *= 2;
                chain = (uint32_t*)XRealloc(chain, capacity * sizeof(uint32_t));
                FAILED_NIL(chain);
            }
            chain[count] = s;
            if (s == kPPSEndOfChain) break;
            count++;
            // The range test must come first, as it guards the index into seen. It also refuses
            // the special marks, since limit cannot exceed kPPSDIFATSect, the lowest of them.
            if (s >= limit || seen[s]) Failure(code, __LINE__, __FILE__);
            seen[s] = true;
            uint32_t next = FATEntry(fFAT, s);
            if (next == kPPSFreeSect || next == kPPSFATSect) Failure(code, __LINE__, __FILE__);
            s = next;
        }
    } catch (...) {
        XFree(chain);
        throw;
    }
    return chain;
}

// The entry must point into fEntries, because its id is computed from its position there. The
// lists are built in place, and Search and Verbose depend on them, as they follow right and child
// but ignore left.
void CPPSFile::Order(PPS_BLOCK* entry, uint32_t)
{
    // The sibling tree of every storage becomes a list through the right ids: a node, then
    // the list of its right subtree, then that of its left. Walked with explicit stacks,
    // and every id is checked and taken at most once, so neither a forged id nor a loop
    // can lead astray.
    if (!entry || !fEntries) return;
    std::vector<uint8_t> taken((size_t)fEntryCount);
    auto take = [&](uint32_t id) {
        if (id >= (uint32_t)fEntryCount || taken[id]) Failure(kPPSBadStructure, __LINE__, __FILE__);
        taken[id] = 1;
    };
    uint32_t first = (uint32_t)(entry - fEntries);
    take(first);
    std::vector<uint32_t> trees{first};
    std::vector<uint32_t> stack;
    while (!trees.empty()) {
        uint32_t t = trees.back();
        trees.pop_back();
        stack.assign(1, t);
        fListTail = nullptr;
        while (!stack.empty()) {
            uint32_t id = stack.back();
            stack.pop_back();
            // Links the previous node to this one by overwriting its right id, which was already
            // read and pushed when that node was visited.
            if (fListTail) *fListTail = id;
            PPS_BLOCK& e = fEntries[id];
            uint32_t left = e.left, right = e.right;
            e.left = kPPSNoStream;
            fListTail = &e.right;
            if (left != kPPSNoStream) {
                take(left);
                stack.push_back(left);
            }
            if (right != kPPSNoStream) {
                take(right);
                // Pushed after left and so popped before it. A node A with left B and right C
                // gives the list A, C, B.
                stack.push_back(right);
            }
            if (e.child != kPPSNoStream) {
                take(e.child);
                // The child tree is set aside to become a list of its own. That list starts with
                // the tree's top node, so the parent's child id remains valid as its head.
                trees.push_back(e.child);
            }
        }
        if (fListTail) *fListTail = kPPSNoStream;
    }
    fListTail = nullptr;
}

// Appends the entry's stream to out at its current mark. Size picks the source unless big is 1:
// 4096 bytes come from 8 normal sectors through the FAT, 4095 bytes from 64 mini sectors through
// the mini-FAT. Copying stops when the size is used up or the chain ends, whichever is first.
void CPPSFile::Direct(PPS_BLOCK* entry, CFile* out, short big)
{
    if (!entry || !out) return;
    uint32_t remaining = entry->size;
    uint32_t sector = entry->start;
    bool useBig = remaining >= kMiniStreamCutoff || big == 1;
    uint32_t sectorSize = useBig ? kSectorSize : kMiniSectorSize;
    uint8_t const* table = useBig ? fFAT : fMiniFAT;
    // A sector beyond the table or beyond the data it addresses is refused, as is a chain
    // that loops; so no copy grows larger than the file.
    uint32_t limit;
    if (useBig) limit = fFATEntries < fSectorCount ? fFATEntries : fSectorCount;
    else {
        // Rounded up, so 100 bytes of mini stream make 2 addressable mini sectors.
        uint32_t sectors = (uint32_t)(((uint64_t)fMiniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize);
        limit = fMiniFATEntries < sectors ? fMiniFATEntries : sectors;
    }
    CFile* source = useBig ? fFile : fMiniStream;
    std::vector<bool> seen;
    try {
        seen.resize(limit);
    } catch (std::bad_alloc&) {
        // CPPSStream also gets here, outside the constructor's bad_alloc handler, and it catches
        // just CFail.
        FAILED_NIL(nullptr);
    }
    uint8_t buffer[kSectorSize];
    while (sector != kPPSEndOfChain && remaining > 0) {
        if (sector >= limit || seen[sector] || !source) Failure(kPPSBadStructure, __LINE__, __FILE__);
        seen[sector] = true;
        // The last piece may be shorter: 100 bytes in mini sectors are copied as 64 and 36.
        uint32_t piece = remaining < sectorSize ? remaining : sectorSize;
        // Normal sectors lie behind the header, while mini sectors count from the start of the
        // mini stream: number 3 is at byte 2048 in the one case and 192 in the other.
        uint64_t offset = useBig ? ((uint64_t)sector + 1) * kSectorSize : (uint64_t)sector * kMiniSectorSize;
        FAILED_ERR(source->Read(buffer, piece, kFromStart, Offset(offset)));
        FAILED_ERR(out->Write(buffer, piece, kAtMark, 0));
        remaining -= piece;
        sector = FATEntry(table, sector);
    }
}

// Looks through the list beginning at start, going into an entry's children before its next
// sibling, and returns the first match or null. The result points into fEntries, so it is valid
// only as long as this object.
PPS_BLOCK* CPPSFile::Search(uint32_t start, char const* name, short recursive)
{
    if (!name || !fEntries) return nullptr;
    struct Frame {
        uint32_t id;
        uint32_t listStart;
    };
    std::vector<Frame> stack{{start, start}};
    // After Order every entry lies in one list; the bound also holds for a start outside them.
    int32_t steps = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        // Once the step bound is passed, the remaining frames are popped one by one and the search
        // ends with null. Reaching the end of a list costs no step.
        if (f.id == kPPSNoStream || f.id >= (uint32_t)fEntryCount || steps++ > fEntryCount) {
            stack.pop_back();
            continue;
        }
        PPS_BLOCK* e = &fEntries[f.id];
        uint32_t listStart = f.listStart;
        // The frame moves on before the push below, which may reallocate the stack and leave f
        // dangling; listStart is copied out for the same reason.
        f.id = e->right;
        // Names in a compound file are compared without regard to case; some writers store
        // them in capitals.
        if (strcasecmp(e->name, name) == 0) return e;
        // Without recursion, children are entered only from the list that starts at the root
        // entry. A search from the root thus covers its direct children, and one from elsewhere
        // just the list it was given.
        if (e->type != 2 && e->child != kPPSNoStream && (recursive == 1 || listStart == (uint32_t)fRootIndex))
            stack.push_back({e->child, e->child});
    }
    return nullptr;
}

// Gives a start id for Search, Find or Verbose: the root entry itself for a null name, otherwise
// the head of the named storage's child list. An empty storage yields -1 like a missing one, as
// kPPSNoStream narrows to -1; passed on as a start, -1 becomes kPPSNoStream again and matches
// nothing.
int16_t CPPSFile::Root(uint32_t start, char const* name)
{
    if (!name) return fRootIndex;
    PPS_BLOCK* e = Search(start, name, 1);
    if (!e || e->type == 2) return -1;
    return (int16_t)e->child;
}

short CPPSFile::Find(uint32_t start, char const* name, short recursive)
{
    return Search(start, name, recursive) ? 1 : 0;
}

// Prints one name per line, four spaces per level, with an entry's children directly below it. It
// uses the same walk and step bound as Search.
void CPPSFile::Verbose(uint32_t start, short level)
{
    if (!fEntries) return;
    struct Frame {
        uint32_t id;
        short level;
    };
    std::vector<Frame> stack{{start, level}};
    int32_t steps = 0;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.id == kPPSNoStream || f.id >= (uint32_t)fEntryCount || steps++ > fEntryCount) {
            stack.pop_back();
            continue;
        }
        PPS_BLOCK* e = &fEntries[f.id];
        short at = f.level;
        f.id = e->right;
        for (short i = 0; i < at; i++) std::fputs("    ", stdout);
        std::printf("%s\n", e->name);
        if (e->type != 2 && e->child != kPPSNoStream) stack.push_back({e->child, (short)(at + 1)});
    }
}

CPPSStream::CPPSStream(CPPSFile* file, uint32_t start, char const* name, short recursive)
    : CFile(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite)
{
    try {
        PPS_BLOCK* entry = file ? file->Search(start, name, recursive) : nullptr;
        // A null file and a name that is not found both fail here, before a temporary file is
        // created.
        FAILED_NIL(entry);
        FAILED_ERR(Create(1));
        FAILED_ERR(Open());
        // With 0 for big, the entry's size decides between normal and mini sectors.
        file->Direct(entry, this, 0);
    } catch (CFail& f) {
        f.Hook();
        // The CFile base is already constructed, so its destructor runs as the exception leaves,
        // and nothing needs releasing by hand.
        throw;
    }
}
