/*
 * Picks the descriptor row that fits a file or folder and runs the translator behind it.
 * FindTranslator narrows the rows by file type, by signature bytes and, where the descriptor asks
 * for it, by a probe that RunTranslator sends to a temporary object. LoadTranslator then creates
 * the working object, CallTranslator passes messages to it and ReleaseTranslator deletes it. That
 * object sits in the shared table row, while fCurrent remembers the row for one registry, so
 * loading must come before calling.
 */
#include "BTranslator.h"

#include <cstring>

#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BMatch.h"

int16_t gLooking = 0;

namespace {

// gLooking is 1 for the life of this object, and 0 again however the search ends.
struct Looking {
    // The flag is not a count: a second object inside the life of a first would clear it too
    // early.
    Looking() { gLooking = 1; }
    ~Looking() { gLooking = 0; }
};

// What the registry learns of one item before it asks the rows.
struct Item {
    Item(HFSUniStr255& name, HFSUniStr255& folder) : file(name, folder, kUnknownFileType, kUnknownFileType, 1, 0, 1, 1)
    {
        std::memset(name8, 0, sizeof name8);
        std::memset(extension, 0, sizeof extension);
    }

    // Folder test and catalog information; failures are raised.
    void Examine(bool wantFolder)
    {
        // Approve with an index passes false, since it puts its item through the file tests only.
        if (wantFolder) {
            int16_t data = 0, res = 0, dir = 0, items = 0;
            FAILED_ERR(file.Query(data, res, dir, items));
            isFolder = dir != 0;
        }
        FAILED_ERR(file.GetInfo(type, creator, name8, extension));
    }

    // Reads length bytes at offset from the start of the data fork; false when that fails.
    bool ReadAt(uint32_t offset, uint32_t length, uint8_t* out)
    {
        // The file is opened at the first read, so descriptors without signatures do not cause an
        // open here. A failed open is tried again at the next read.
        if (!opened) {
            if (file.Open() != 0) return false;
            opened = true;
        }
        return file.Read(out, length, 1, (long)offset) == 0;
    }

    CFile file;
    bool isFolder = false;
    bool opened = false;
    unsigned long type = 0;
    unsigned long creator = 0;
    char name8[1024];
    char extension[256];
};

// All tests named by the bits have to hold: a value of 9 asks for both the type and the extension.
bool RowHolds(const XFileTypeRow& row, Item& item)
{
    if (row.tests == kTestAnyFile) return true;
    if ((row.tests & kTestType) && row.type != item.type) return false;
    if ((row.tests & kTestCreator) && row.creator != item.creator) return false;
    if (row.tests & kTestPattern) {
        // The field may fill all 8 bytes with no 0 at its end, so it is copied and closed before
        // it is used as a string. The extension below is treated the same way.
        char pattern[sizeof row.pattern + 1];
        std::memcpy(pattern, row.pattern, sizeof row.pattern);
        pattern[sizeof row.pattern] = 0;
        if (matche(pattern, item.name8) != 1) return false;
    }
    if (row.tests & kTestExtension) {
        char extension[sizeof row.extension + 1];
        std::memcpy(extension, row.extension, sizeof row.extension);
        extension[sizeof row.extension] = 0;
        if (std::strcmp(extension, item.extension) != 0) return false;
    }
    return true;
}

// One row that holds is enough. A row with no test bits is passed over, because RowHolds would
// accept any item for it.
bool FileTypesPass(const XDescribe* d, Item& item)
{
    int16_t n = d->fileTypeCount < 0 ? 0 : (d->fileTypeCount > 4 ? 4 : d->fileTypeCount);
    for (int16_t i = 0; i < n; i++)
        if (d->fileTypes[i].tests != 0 && RowHolds(d->fileTypes[i], item)) return true;
    return false;
}

bool SignaturesPass(const XDescribe* d, Item& item)
{
    int16_t n = d->signatureCount < 0 ? 0 : (d->signatureCount > 2 ? 2 : d->signatureCount);
    bool any = false;
    for (int16_t i = 0; i < n; i++) {
        const XSignatureRow& row = d->signatures[i];
        if (row.length == 0) continue;
        any = true;
        uint32_t length = row.length > sizeof row.bytes ? (uint32_t)sizeof row.bytes : row.length;
        uint8_t read[sizeof row.bytes];
        // A file too short for the signature cannot be read that far: this row refuses.
        if (!item.ReadAt(row.offset, length, read)) return false;
        if (std::memcmp(read, row.bytes, length) == 0) return true;
    }
    // With no row in use there is nothing to contradict the item; rows in use that all differ
    // refuse it.
    return !any;
}

} // namespace

CTranslator::CTranslator(XDescTable* table) : fTable(table), fSize(0), fCurrent(-1)
{
    if (fTable)
        while (fTable[fSize].entry) fSize++;
}

XDescTable* CTranslator::GetDescTable(int32_t index, XDescTable*& row)
{
    // An index of -1 gives a null row, which is how calls made while nothing is loaded are turned
    // away with 2.
    row = (index < 0 || index >= fSize) ? nullptr : &fTable[index];
    return row;
}

XDescribe* CTranslator::GetTranslator(int32_t index)
{
    XDescTable* row;
    return GetDescTable(index, row) ? row->describe : nullptr;
}

XDescribe* CTranslator::GetTranslator(const char* name, int32_t& index)
{
    if (!name) return nullptr;
    for (int32_t i = 0; i < fSize; i++) {
        XDescribe* d = fTable[i].describe;
        // A name of 40 characters or more could agree with a full field on its first 40, so the
        // length test rejects it. index is written only on a match.
        if (d && std::strncmp(d->name, name, sizeof d->name) == 0 && std::strlen(name) < sizeof d->name) {
            index = i;
            return d;
        }
    }
    return nullptr;
}

int32_t CTranslator::FindTranslator(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < fSize; i++) {
        XDescribe* d = fTable[i].describe;
        if (d && Bstrcmp(d->name, name, 0) == 0) return i;
    }
    return -1;
}

int32_t CTranslator::GetSize() { return fSize; }

int32_t CTranslator::FindTranslator(int32_t asked, int16_t chooseOne, HFSUniStr255& name, HFSUniStr255& folder)
{
    Looking looking;
    bool askedPreferred = false;
    if (asked >= 0) {
        XDescribe* d = GetTranslator(asked);
        // In the export table an asked row with a checked bit is returned before the item is
        // looked at. In another table asked is only a wish, granted when several rows match and it
        // is among them.
        if (fTable == exportDescTable && d && (d->flagsA & kFlagAChecked)) return asked;
        if (fTable != exportDescTable) askedPreferred = true;
    }

    Item item(name, folder);
    item.Examine(true);

    int32_t result = -1, count = 0;
    for (int32_t row = 0; row < fSize; row++) {
        XDescribe* d = fTable[row].describe;
        if (!d) continue;
        d->matched = 0;
        bool pass;
        if (item.isFolder) {
            pass = (d->flagsC & kFlagCFolder) != 0;
            // A probe comes after the descriptor's own tests because it creates and runs a
            // translator; an answer of 0 accepts the item.
            if (pass && (d->flagsC & kFlagCProbe)) {
                CType entry(name, folder);
                pass = RunTranslator(row, kSelCheckFolder, &entry) == 0;
            }
        } else {
            pass = FileTypesPass(d, item) && SignaturesPass(d, item);
            if (pass && (d->flagsC & kFlagCProbe)) {
                CType entry(name, folder);
                pass = RunTranslator(row, kSelCheckFile, &entry) == 0;
            }
        }
        if (!pass) continue;
        d->matched = 1;
        result = row;
        count++;
        if (!chooseOne) break;
    }

    if (count == 0) Failure(kFailNoTranslator, __LINE__, __FILE__);
    if (chooseOne && count > 1) {
        if (askedPreferred) {
            XDescribe* d = GetTranslator(asked);
            if (!d) return result;
            if (d->matched) return asked;
            askedPreferred = false;
        }
        // The last matching row with the preferred bit wins. If no match has it the answer stays
        // -1, for which LoadTranslator returns 2.
        int32_t preferred = -1;
        for (int32_t row = 0; row < fSize; row++) {
            XDescribe* d = fTable[row].describe;
            if (d && d->matched && (d->flagsA & kFlagAPreferred)) preferred = row;
        }
        return preferred;
    }
    return result;
}

// 0 only when a checked descriptor's file tests or probe refuse the item; a negative index, an
// unknown row or an unchecked descriptor gives 1. For any other index the catalog information is
// read first, and a failure there is raised.
int16_t CTranslator::Approve(int32_t index, HFSUniStr255& name, HFSUniStr255& folder)
{
    if (index < 0) return 1;
    Item item(name, folder);
    item.Examine(false);
    XDescribe* d = GetTranslator(index);
    if (!d || !(d->flagsA & kFlagAChecked)) return 1;
    if (!FileTypesPass(d, item) || !SignaturesPass(d, item)) return 0;
    if (d->flagsC & kFlagCProbe) {
        CType entry(name, folder);
        if (RunTranslator(index, kSelCheckFile, &entry) != 0) return 0;
    }
    return 1;
}

int16_t CTranslator::Approve(HFSUniStr255& name, HFSUniStr255& folder)
{
    Looking looking;
    for (int32_t row = 0; row < fSize; row++) {
        XDescribe* d = fTable[row].describe;
        if (!d || !(d->flagsC & kFlagCFolder)) continue;
        // A folder descriptor without a probe has nothing further to ask, so the search ends here.
        if (!(d->flagsC & kFlagCProbe)) return 1;
        CType entry(name, folder);
        if (RunTranslator(row, kSelCheckFolder, &entry) == 0) return 1;
    }
    return 0;
}

int16_t CTranslator::RunTranslator(int32_t index, int16_t selector, void* data)
{
    // A probe gets a fresh object of its own: a translator this registry (or another
    // over the same table) has loaded for a document stays untouched.
    XDescTable* row;
    if (!GetDescTable(index, row) || !row->entry) return 2;
    CBaseTranslator* probe = nullptr;
    try {
        // The block is not built yet, so a failure here can return at once. A CFail from the call
        // further down instead becomes the answer and passes through the release of block and
        // probe.
        probe = row->entry(row->describe);
    } catch (CFail& f) {
        f.Hook();
        return 2;
    } catch (...) {
        return 2;
    }
    if (!probe) return 2;
    XParamBlock block;
    int16_t answer;
    try {
        CBaseTask::BuildBlock(nullptr, &block);
        block.selector = selector;
        block.probe = (CType*)data;
        answer = probe->CallTranslator(&block);
    } catch (CFail& f) {
        f.Hook();
        answer = f.fError;
    }
    CBaseTask::DestroyBlock(&block);
    deleteIf(probe);
    return answer;
}

int16_t CTranslator::LoadTranslator(int32_t& index, XDescribe*& describe, HFSUniStr255* name, HFSUniStr255* folder)
{
    // Failures of the search are raised to the caller, while those of creating the object below
    // come back as a code.
    if (name && folder) index = FindTranslator(index, 1, *name, *folder);
    XDescTable* row;
    if (!GetDescTable(index, row)) return 2;
    if (fCurrent >= 0) ReleaseTranslator(); // one translator per registry at a time
    try {
        describe = row->describe;
        CBaseTranslator* instance = row->entry(describe);
        FailedNIL(instance, __LINE__, __FILE__);
        row->instance = instance;
        // Set only once the object exists, so a failed creation leaves the registry with none
        // loaded.
        fCurrent = index;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    } catch (...) {
        return kFailNil;
    }
    return 0;
}

int16_t CTranslator::ReleaseTranslator()
{
    XDescTable* row;
    if (!GetDescTable(fCurrent, row)) return 2;
    deleteIf(row->instance);
    fCurrent = -1;
    return 0;
}

int16_t CTranslator::CallTranslator(int16_t selector, XParamBlock* block)
{
    XDescTable* row;
    if (!GetDescTable(fCurrent, row) || !row->instance) return 2;
    block->selector = selector;
    return row->instance->CallTranslator(block);
}
