/*
 * Fills job entries from the file system and keeps them, singly or in pairs, in lists that know
 * whether they are in name order. A list slot holds a pointer to a block the list allocated for
 * its copy, and positions run from 1. While fOrdered holds, lookups use bisection; an append that
 * breaks the name order clears it, and lookups scan until DeleteAll empties the list. The launch
 * functions at the end take something else: one memory block with entries side by side, which are
 * turned into paths and started together.
 */
#include "BArrays.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"

namespace {
CType* EntryAt(CArray* array, int32_t index)
{
    void* slot = array->ComputeAddress(index);
    return slot ? *(CType**)slot : nullptr;
}

short NameOrder(const CType& a, const CType& b)
{
    return Bstrcmp(a.fName, b.fName, 0);
}

short EntryOrder(const CType& a, const CType& b)
{
    short r = Bstrcmp(a.fName, b.fName, 0);
    return r ? r : Bstrcmp(a.fFolder, b.fFolder, 0);
}

bool SameEntry(const CType& a, const CType& b)
{
    return EntryOrder(a, b) == 0;
}

// The position of the entry with the same name and folder. In a list kept by
// name, the bisection finds the name and the neighbours of equal name are
// looked at for the folder; any other list is scanned.
int32_t Locate(CArray* array, const CType& entry, bool ordered)
{
    if (!ordered) {
        for (int32_t i = 1; i <= array->GetSize(); i++)
            if (SameEntry(*EntryAt(array, i), entry)) return i;
        return 0;
    }
    int32_t index = 0;
    if (!array->DoSearchElement(CTypeArray::AddTypeTest, &entry, &index)) return 0;
    // The bisection may land on any entry of that name, so both directions are walked. With names
    // a, b, b, b, c and a hit at 3, this loop looks at 3 and 2 and stops at a; the next one looks
    // at 4 and stops at c.
    for (int32_t i = index; i >= 1 && NameOrder(*EntryAt(array, i), entry) == 0; i--)
        if (SameEntry(*EntryAt(array, i), entry)) return i;
    for (int32_t i = index + 1; i <= array->GetSize() && NameOrder(*EntryAt(array, i), entry) == 0; i++)
        if (SameEntry(*EntryAt(array, i), entry)) return i;
    return 0;
}
} // namespace

CType::CType(const HFSUniStr255& name, const HFSUniStr255& folder)
{
    Build(name, folder);
}

CType::CType(const uint16_t* path)
{
    HFSUniStr255 name, folder;
    SplitPath(path, name, folder, 0);
    Build(name, folder);
}

short CType::Build(const HFSUniStr255& name, const HFSUniStr255& folder)
{
    fName = name;
    fFolder = folder;
    if (fName.length < 255) fName.unicode[fName.length] = 0;
    if (fFolder.length < 255) fFolder.unicode[fFolder.length] = 0;
    // From here on a missing folder or item ends the filling early. The name and folder are
    // already stored, so such an entry can still be listed and compared.
    if (CFile::PathToFSRef(fFolder, fFolderRef)) return 0;
    FSRef item;
    if (CFile::FullToFSRef(fName, fFolder, item)) return 0;
    FSCatalogInfo info;
    // Following symbolic links gives a link the target's information under its own name.
    if (platform::GetCatalogInfo(item.path, info)) return 0;
    // The flags are two bytes with the high one first: 0x40 and 0x00 give 0x4000, the bit that
    // makes the entry invisible on the next line.
    fFlags = (uint16_t)(info.finderInfo[8] << 8 | info.finderInfo[9]);
    fInvisible = (fFlags & 0x4000) || fName.unicode[0] == '.';
    fCrDate = UTC2secs(info.createDate);
    fMdDate = UTC2secs(info.contentModDate);
    if (info.nodeFlags & 0x10) {
        fSize = 0;
        SetKind(kEntryFolder);
        fType = fCreator = kFolderType;
    } else {
        // The forks are added in 64 bits and then held at the largest 32-bit value, so a file
        // beyond 4 GB shows as 0xFFFFFFFF and not as a small remainder.
        const uint64_t size = info.dataLogicalSize + info.rsrcLogicalSize;
        fSize = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
        SetKind(kEntryFile);
        fType = (uint32_t)info.finderInfo[0] << 24 | (uint32_t)info.finderInfo[1] << 16 |
                (uint32_t)info.finderInfo[2] << 8 | info.finderInfo[3];
        fCreator = (uint32_t)info.finderInfo[4] << 24 | (uint32_t)info.finderInfo[5] << 16 |
                   (uint32_t)info.finderInfo[6] << 8 | info.finderInfo[7];
    }
    AddLabel();
    AddIcon();
    return 0;
}

void CType::AddLabel()
{
    // Moves bits 1 to 3 up by seven places: flags of 0x0004 give 512, and the largest result is 14
    // x 128 = 1792.
    fLabel = (int16_t)((fFlags & 0x000E) * 128);
}

void CType::AddIcon()
{
    fIcon = nullptr; // this desktop keeps no icons for the engine
}

uint16_t* CType::Full() const
{
    static uint16_t theBuff[512];
    // Each part is held at 255 units, so both and the closing zero take at most 511 of the 512.
    // The next call overwrites the text, so copy it to keep it.
    const int f = fFolder.length > 255 ? 255 : fFolder.length, n = fName.length > 255 ? 255 : fName.length;
    std::memcpy(theBuff, fFolder.unicode, (size_t)f * 2);
    std::memcpy(theBuff + f, fName.unicode, (size_t)n * 2);
    theBuff[f + n] = 0;
    return theBuff;
}

// ---------------------------------------------------------------------------

CTypeArray::CTypeArray() : CArray(0, (int16_t)sizeof(CType*)) {}

CTypeArray::~CTypeArray()
{
    DeleteAll();
}

void CTypeArray::DeleteAll()
{
    for (int32_t i = 1; i <= fCount; i++) {
        CType* e = EntryAt(this, i);
        XFree(e);
    }
    CArray::DeleteAll();
    // An empty list is in order again, so bisection may be used from here on.
    fOrdered = true;
}

int16_t CTypeArray::CompareElements(const void* item, const void* element)
{
    return NameOrder(**(CType* const*)item, **(CType* const*)element);
}

int16_t CTypeArray::AddTypeTest(int32_t index, const void* entry, CArray* array)
{
    return NameOrder(*(const CType*)entry, *EntryAt(array, index));
}

int16_t CTypeArray::FindTypeTest(int32_t index, const void* entry, CArray* array)
{
    return EntryOrder(*(const CType*)entry, *EntryAt(array, index));
}

int32_t CTypeArray::AddType(const CType& entry, short sorted)
{
    void* block = XAlloc(sizeof(CType));
    FailedNIL(block, __LINE__, "BArrays");
    CType* copy = new (block) CType(entry);
    int32_t index = fCount + 1;
    if (sorted == 1) {
        DoSearchElement(AddTypeTest, copy, &index);
        // The search sets index to the place for the new entry; if it gives none, the entry goes
        // to the end.
        if (index < 1) index = fCount + 1;
    } else if (fCount > 0 && NameOrder(*EntryAt(this, fCount), entry) > 0) {
        // Comparing with the last entry is enough while the list is in order; equal names do not
        // break it. If the insertion then fails, the flag only costs speed, because a scan works
        // on any list.
        fOrdered = false;
    }
    try {
        InsertElementsBefore(index, &copy, 1);
    } catch (...) {
        XFree(copy);
        throw;
    }
    return index;
}

int32_t CTypeArray::DelType(const CType& entry)
{
    int32_t index = Locate(this, entry, fOrdered);
    if (index) {
        CType* e = EntryAt(this, index);
        // The pointer was fetched before its slot goes away, and the block is freed last. Taking
        // out an entry cannot disturb the name order, so fOrdered stays as it is.
        DeleteElementsAt(index, 1);
        XFree(e);
    }
    return index;
}

int32_t CTypeArray::GetType(const CType& entry)
{
    return Locate(this, entry, fOrdered);
}

CType* CTypeArray::GetType(int32_t index)
{
    return index < 1 || index > fCount ? nullptr : EntryAt(this, index);
}

CType* CTypeArray::GetTypeByCmnd(int32_t command)
{
    for (int32_t i = 1; i <= fCount; i++) {
        CType* e = EntryAt(this, i);
        if (e->Command() == (uint32_t)command) return e;
    }
    return nullptr;
}

int32_t CTypeArray::UniqueCmnd()
{
    std::unordered_set<uint32_t> taken;
    for (int32_t i = 1; i <= fCount; i++) taken.insert(EntryAt(this, i)->Command());
    // Candidates are compared by their low 26 bits, because an entry stores no more than that. The
    // number is not reserved: until an entry in the list carries it, another call answers the same
    // one.
    uint32_t candidate = kFirstCommand;
    while (taken.count(candidate & kCommandMask)) candidate++;
    return (int32_t)candidate;
}

// ---------------------------------------------------------------------------

namespace {
CTask* TaskAt(CArray* array, int32_t index)
{
    void* slot = array->ComputeAddress(index);
    return slot ? *(CTask**)slot : nullptr;
}

int16_t AddTaskTest(int32_t index, const void* task, CArray* array)
{
    return NameOrder(((const CTask*)task)->fFirst, TaskAt(array, index)->fFirst);
}
} // namespace

CTaskArray::CTaskArray() : CArray(0, (int16_t)sizeof(CTask*)) {}

CTaskArray::~CTaskArray()
{
    DeleteAll();
}

void CTaskArray::DeleteAll()
{
    for (int32_t i = 1; i <= fCount; i++) {
        CTask* t = TaskAt(this, i);
        XFree(t);
    }
    CArray::DeleteAll();
    fOrdered = true;
}

int16_t CTaskArray::CompareElements(const void* item, const void* element)
{
    return NameOrder((*(CTask* const*)item)->fFirst, (*(CTask* const*)element)->fFirst);
}

int32_t CTaskArray::AddTask(const CTask& task, short sorted)
{
    void* block = XAlloc(sizeof(CTask));
    FailedNIL(block, __LINE__, "BArrays");
    CTask* copy = new (block) CTask(task);
    int32_t index = fCount + 1;
    if (sorted == 1) {
        DoSearchElement(AddTaskTest, copy, &index);
        if (index < 1) index = fCount + 1;
    } else if (fCount > 0 && NameOrder(TaskAt(this, fCount)->fFirst, task.fFirst) > 0) {
        fOrdered = false;
    }
    try {
        InsertElementsBefore(index, &copy, 1);
    } catch (...) {
        XFree(copy);
        throw;
    }
    return index;
}

int32_t CTaskArray::DelTask(const CTask& task)
{
    int32_t index = 0;
    if (fOrdered) {
        // A failed search can leave an insertion position in index, which would delete the wrong
        // task. Only the name of fFirst counts, so among tasks of equal name the one the search
        // hits is removed.
        if (!DoSearchElement(AddTaskTest, &task, &index)) index = 0;
    } else {
        for (int32_t i = 1; i <= fCount && !index; i++)
            if (NameOrder(TaskAt(this, i)->fFirst, task.fFirst) == 0) index = i;
    }
    if (index) {
        CTask* t = TaskAt(this, index);
        DeleteElementsAt(index, 1);
        XFree(t);
    }
    return index;
}

CTask* CTaskArray::GetTask(int32_t index)
{
    return index < 1 || index > fCount ? nullptr : TaskAt(this, index);
}

// ---------------------------------------------------------------------------
// Launching job entries belongs to the file object; it lives here, beside the
// entries it reads.

namespace {
short LaunchEntries(const std::string& app, CType* entries)
{
    if (!entries) return kParamErr;
    // The number of entries comes from the size of the memory block, so entries must point to the
    // start of an allocated block and not to an entry inside it.
    const long size = low_getsize(entries);
    if (size < 0) return kParamErr;
    const long count = size / (long)sizeof(CType);
    try {
        std::vector<std::string> paths;
        for (long i = 0; i < count; i++) {
            FSRef ref;
            // All paths are resolved before anything is started, so one missing item means that no
            // document is launched.
            if (short err = CFile::FullToFSRef(entries[i].fName, entries[i].fFolder, ref)) return err;
            paths.push_back(ref.path);
        }
        if (paths.empty()) return 0;
        return CFile::LaunchPaths(paths.data(), (long)paths.size(), app);
    } catch (std::bad_alloc&) {
        return kMemFullErr;
    }
}
} // namespace

short CFile::LaunchDocuments(CType* entries)
{
    return LaunchEntries("", entries);
}

short CFile::LaunchDocumentsWithApp(const HFSUniStr255& appName, const HFSUniStr255& appFolder, CType* entries)
{
    FSRef app;
    if (short err = FullToFSRef(appName, appFolder, app)) return err;
    return LaunchEntries(app.path, entries);
}
