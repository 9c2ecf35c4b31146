// Reading OLE2 compound files far enough to find a stream by name and copy it out.
#pragma once
#include <cstdint>

#include "BBase.h"
#include "BFile.h"
#include "BString.h"

// The first 8 bytes of every compound file.
extern uint8_t const kPPSSignature[8];

enum : int16_t {
    kPPSNotCompound = -15000,  // the signature is missing
    kPPSBadMiniFAT = -14999,   // the mini-FAT chain leaves the FAT or loops
    kPPSBadStructure = -14998, // FAT location, a stream chain or the directory tree is damaged
    kPPSBadDirectory = -14997, // the directory chain leaves the FAT or loops
    kPPSNoDirectory = -14996,  // the directory chain is empty
    kPPSNoRoot = -14995,       // no root entry
};

enum : uint32_t {
    kPPSFreeSect = 0xFFFFFFFFu,
    kPPSEndOfChain = 0xFFFFFFFEu,
    kPPSFATSect = 0xFFFFFFFDu,
    kPPSDIFATSect = 0xFFFFFFFCu,
    kPPSNoStream = 0xFFFFFFFFu, // an absent sibling or child id
};

// One directory entry as the file lays it out (128 bytes); numbers in machine order and the
// name narrowed to 8 bits once read.
struct PPS_BLOCK {
    char name[64];
    uint16_t nameLength;
    uint8_t type; // 0 empty, 1 storage, 2 stream, 5 root storage
    uint8_t color;
    uint32_t left;
    uint32_t right; // after Order, the link of the sibling list
    uint32_t child;
    uint8_t classId[16];
    uint32_t state;
    uint8_t created[8];
    uint8_t modified[8];
    uint32_t start;
    uint32_t size;
    uint32_t sizeHigh;
};
static_assert(sizeof(PPS_BLOCK) == 128, "a directory entry is 128 bytes");

class CPPSFile : public CBase {
public:
    CPPSFile(HFSUniStr255& name, HFSUniStr255& folder);
    ~CPPSFile() override;

    virtual int16_t Root(uint32_t start, char const* name);
    virtual short Find(uint32_t start, char const* name, short recursive);
    virtual void Order(PPS_BLOCK* entry, uint32_t depth);
    virtual void Direct(PPS_BLOCK* entry, CFile* out, short big);
    virtual void Verbose(uint32_t start, short level);
    virtual PPS_BLOCK* Search(uint32_t start, char const* name, short recursive);

    uint32_t fHeader[128];
    PPS_BLOCK* fEntries;
    CFile* fFile;
    CFile* fMiniStream;
    int16_t fEntryCount;
    int16_t fRootIndex;
    uint8_t* fFAT;
    uint8_t* fMiniFAT;
    uint8_t* fDirectory;
    uint32_t* fMiniFATChain;
    uint32_t* fDirectoryChain;
    uint32_t* fListTail;

private:
    void Release();
    void ReadSector(uint32_t sector, void* buffer);
    uint32_t* Chain(uint32_t first, int16_t code, uint32_t& count);
    uint32_t FATEntry(uint8_t const* table, uint32_t index) const;

    uint32_t fSectorCount;     // sectors the file holds after its header
    uint32_t fFATEntries;      // entries of the FAT as read
    uint32_t fMiniFATEntries;  // entries of the mini-FAT as read
    uint32_t fMiniStreamSize;  // bytes copied into the mini stream
};

// A temporary file holding the whole content of one stream; it goes with its object.
class CPPSStream : public CFile {
public:
    CPPSStream(CPPSFile* file, uint32_t start, char const* name, short recursive);
};
