// Job entries: one file or folder the system handles, with what the file system
// says about it and what the engine says about it; and the owned lists of them.
#pragma once
#include <cstdint>

#include "BArray.h"
#include "BFile.h"

constexpr uint32_t kFolderType = BFourCC("****");
// Kinds of an entry (the top bits of fKindCmnd).
enum : uint32_t { kEntryFile = 0, kEntryFolder = 3 };
constexpr uint32_t kCommandMask = 0x03FFFFFF;
constexpr uint32_t kFirstCommand = BFourCC("doit") + 1;

// A plain record: copied member-wise, ordered by name.
class CType {
public:
    CType() = default;
    CType(const HFSUniStr255& name, const HFSUniStr255& folder);
    // A full path, split at its last "/".
    explicit CType(const uint16_t* path);

    // Fills the entry from the file system; a missing item leaves it partly filled. Answers 0.
    short Build(const HFSUniStr255& name, const HFSUniStr255& folder);
    // Label from the Finder flags: (flags & 0x000E) x 128.
    void AddLabel();
    void AddIcon();
    // Folder then name, in a shared static buffer of 512 units.
    uint16_t* Full() const;

    uint32_t Kind() const { return fKindCmnd >> 27; }
    uint32_t Command() const { return fKindCmnd & kCommandMask; }
    void SetKind(uint32_t kind) { fKindCmnd = (fKindCmnd & kCommandMask) | kind << 27; }
    void SetCommand(uint32_t command) { fKindCmnd = (fKindCmnd & ~kCommandMask) | (command & kCommandMask); }

    HFSUniStr255 fName{};
    HFSUniStr255 fFolder{};      // ends in "/"
    uint32_t fType = 0;          // '****' for a folder
    uint32_t fCreator = 0;
    FSRef fFolderRef{};
    int16_t fDocKind = 0;        // of a result: 24 word processing, 5 spreadsheet
    int16_t fCode = 0;           // -1 while processed, 0 imported, else the failure
    int16_t fCode2 = 0;
    int16_t fInvisible = 0;
    int16_t fLabel = 0;
    IconRef fIcon = nullptr;
    uint32_t fSize = 0;          // both forks; 0 for a folder
    uint16_t fFlags = 0;         // Finder flags
    uint32_t fCrDate = 0;        // seconds since 1904
    uint32_t fMdDate = 0;
    uint32_t fKindCmnd = 0;      // kind in the 5 top bits, command in the 26 low bits
    char fMessage[256]{};
};

struct CTask {
    CType fFirst; // orders task lists
    CType fSecond;
};

// Elements are pointers to memory blocks holding copies of entries; the list owns them.
class CTypeArray : public CArray {
public:
    CTypeArray();
    ~CTypeArray() override;

    void DeleteAll() override;
    int16_t CompareElements(const void* item, const void* element) override;

    // Adds a copy: in name order when sorted is 1, else at the end. Answers its
    // position; fails with 12 when memory runs out.
    virtual int32_t AddType(const CType& entry, short sorted);
    // Removes the entry with the same name and folder; its position, or 0.
    virtual int32_t DelType(const CType& entry);
    // Position of the entry with the same name and folder, or 0.
    virtual int32_t GetType(const CType& entry);
    virtual CType* GetType(int32_t index);
    virtual CType* GetTypeByCmnd(int32_t command);
    virtual int32_t UniqueCmnd();

    static int16_t AddTypeTest(int32_t index, const void* entry, CArray* array);
    static int16_t FindTypeTest(int32_t index, const void* entry, CArray* array);

private:
    bool fOrdered = true; // every entry went in by name
};

class CTaskArray : public CArray {
public:
    CTaskArray();
    ~CTaskArray() override;

    void DeleteAll() override;
    int16_t CompareElements(const void* item, const void* element) override;

    virtual int32_t AddTask(const CTask& task, short sorted);
    virtual int32_t DelTask(const CTask& task);
    virtual CTask* GetTask(int32_t index);

private:
    bool fOrdered = true;
};
