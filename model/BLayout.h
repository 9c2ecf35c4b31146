// The fixed layout of the intermediate document: the root with its sheet count, one
// element per sheet holding its stories and their counts, and the document element with
// the document-wide tables.
#pragma once
#include <cstdint>
#include <string>

#include "BString.h"

class CStream;
struct XParamBlock;
struct XStyle;
struct XListLevel;

// Story kinds 1 to 8 counted per sheet in its "XSize" element.
enum { kSubStoryKinds = 8 };

// The intermediate document of a source: its name cut at the last "." plus ".xml".
void IntermediateName(const HFSUniStr255& source, HFSUniStr255& out);

// An advisory lock on a name in a folder, held through the file "<name>.lock" beside it
// for as long as the object lives: runs at the same time never share a locked name.
class CNameLock {
public:
    CNameLock() = default;
    ~CNameLock() { Release(); }
    CNameLock(const CNameLock&) = delete;
    CNameLock& operator=(const CNameLock&) = delete;

    // Locks folder + name; false when another live run holds it. A lock that cannot be
    // made at all (no folder, no permission) answers true without holding anything.
    bool Claim(const HFSUniStr255& folder, const HFSUniStr255& name);
    void Release();
    bool Held() const { return fFd >= 0; }

private:
    int fFd = -1;
    std::string fPath;
};

// The intermediate name of source in folder, claimed for this run: the usual name, or
// name1, name2 ... while another live run holds it. Fails with -48 after 10000 names.
void ClaimIntermediateName(const HFSUniStr255& source, const HFSUniStr255& folder, HFSUniStr255& out,
                           CNameLock& lock);

// "SHEETS" on the root.
void WriteSheetCount(CStream* root, int32_t sheets);
// A new "SHEET_%d" under the root; the caller deletes the handle.
CStream* NewSheet(CStream* root, int32_t index);
// "sheetName": the UTF-16 name as UTF-8 of at most 255 bytes, cut at a character boundary.
void WriteSheetName(CStream* sheet, const uint16_t* name, int32_t count);
// "XSize", the last child of the sheet: the number of stories of kinds 1 to 8.
void WriteStoryCounts(CStream* sheet, const int32_t counts[kSubStoryKinds]);

// "Quenby" after the last sheet: version and header, fonts (renumbered first), styles,
// lists, colours, authors, background and theme, in that order.
void WriteDocument(CStream* root, XParamBlock* block);
// One "STYLE%03d" with its three records, its attributes and its sub-styles.
void WriteOneStyle(CStream* parent, int16_t i, XStyle* style, XParamBlock* block);
// One "LEVEL%03d" with its attributes, its level text and its two records.
void WriteOneListLevel(CStream* parent, int16_t i, XListLevel* level, XParamBlock* block);
