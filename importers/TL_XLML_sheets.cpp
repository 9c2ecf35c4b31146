/*
 * Holds what the importer works from: sheets with their relationships and tables, the parsed
 * shared strings, and queue entries that carry a chunk's text and style. A sheet reads its
 * relationships when it is made, and LoadTables must run after that to follow the ids in the
 * worksheet to the table parts. Shared strings stay nodes of their document, which must live as
 * long as the array. Queue entries collect text as UTF-16 and turn it back into numbers
 * independently of the user's locale.
 */
#include "TL_XLML_sheets.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "BString.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"
#include "TL_XLML_imp.h"
#include "TL_XLML_styles.h"
#include "TL_XLML_tables.h"

namespace {

locale_t CNumbers()
{
    // Made on the first call and kept for the rest of the run, so number reading expects '.' as
    // the decimal point whatever the process locale says.
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

char* DupOrNull(const char* s)
{
    if (!s) return nullptr;
    char* copy = XStrDup(s);
    FAILED_NIL(copy);
    return copy;
}

} // namespace

// ---------------------------------------------------------------------------
// Sheets

CSheet::CSheet(const char* id, const char* name, const char* sheetId, const char* state, const char* target)
    : fId(nullptr), fName(nullptr), fSheetId(nullptr), fState(kSheetVisible), fRelationships(nullptr),
      fTables(nullptr)
{
    // The destructor does not run for an object whose constructor throws, so both handlers release
    // what was made so far. The pointers start out null for the same reason.
    try {
        fId = DupOrNull(id);
        fName = DupOrNull(name);
        fSheetId = DupOrNull(sheetId);
        // A state that matches none of the three words leaves the sheet visible, as does a missing
        // one.
        if (state) {
            if (Compare(state, "visible") == 0) fState = kSheetVisible;
            else if (Compare(state, "hidden") == 0) fState = kSheetHidden;
            else if (Compare(state, "veryHidden") == 0) fState = kSheetVeryHidden;
        }
        // A target that does not fit the part name gets no relationships.
        char resolved[kPartPathSize];
        if (target && gRelationshipsTable && gRelationshipsTable->ResolveTarget(target, resolved)) {
            // "<folder>/_rels/<name>.rels" beside the sheet part.
            char folder[kPartPathSize], last[kPartPathSize];
            CRelationshipsTable::SplitPartPath(resolved, folder, last);
            char part[2 * kPartPathSize + 16];
            // Folder "xl/worksheets" and name "sheet1.xml" give
            // "xl/worksheets/_rels/sheet1.xml.rels"; an empty folder drops the slash.
            std::snprintf(part, sizeof part, "%s%s_rels/%s.rels", folder, *folder ? "/" : "", last);
            fRelationships = gRelationshipsTable->CreateTemporaryRelationship(part);
        }
        fTables = new CXLTableArray;
    } catch (std::bad_alloc&) {
        Release();
        FAILED_NIL(nullptr);
    } catch (...) {
        Release();
        throw;
    }
}

CSheet::~CSheet() { Release(); }

void CSheet::Release()
{
    XFree(fId);
    XFree(fName);
    XFree(fSheetId);
    delete fRelationships;
    fRelationships = nullptr;
    delete fTables;
    fTables = nullptr;
}

// Looks exactly two levels down, under whatever element wraps the parts. A part without a usable
// id, or whose id finds no relationship, is passed over and the others still load.
void CSheet::LoadTables(xmlNode* worksheet)
{
    if (!worksheet || !fRelationships) return;
    for (xmlNode* child = worksheet->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        for (xmlNode* part = child->children; part; part = part->next) {
            if (!VerifyNode(part, nullptr, "tablePart")) continue;
            short found = 0;
            char* value = GetPropAsChar(part, "id", found);
            if (!value) continue;
            char id[kPartPathSize];
            std::snprintf(id, sizeof id, "%s", value);
            short internal = 0;
            char* target = nullptr;
            xmlDoc* doc = nullptr;
            xmlNode* root = nullptr;
            if (fRelationships->FindRelation(id, internal, target, doc, root)) fTables->AddXLTable(doc, root);
        }
    }
}

void CSheet::ApplyXLTable(int32_t col, int32_t row, XCellStyle& style)
{
    if (fTables) fTables->ApplyXLTable(col, row, style);
}

void CSheetsArray::AddSheet(const char* id, const char* name, const char* sheetId, const char* state,
                            const char* target)
{
    CSheet* sheet = new CSheet(id, name, sheetId, state, target);
    Append(sheet);
}

// ---------------------------------------------------------------------------
// Shared strings

CStringsArray::CStringsArray() : CArray(64, (int16_t)sizeof(xmlNode*)), fDoc(nullptr), fRoot(nullptr)
{
    // No part, or no "sst" root, means no strings.
    if (!gRelationshipsTable) return;
    fPart = PartOfWorkbook("sharedStrings", "sharedStrings.xml");
    short code = gRelationshipsTable->LoadAsXML(fPart.c_str(), fDoc, fRoot);
    FailDamagedPart(code, fPart.c_str()); // damaged strings would empty their cells
    if (code != 0) {
        // FailDamagedPart has already raised for a damaged part, so a code still set here means a
        // missing one. It is recorded instead of raised, because a workbook without shared strings
        // can still be read.
        fTrouble = gRelationshipsTable->Trouble(code);
        fTrouble.fault = kFaultMissing;
        return;
    }
    if (!VerifyNode(fRoot, nullptr, "sst")) {
        fTrouble.code = kFailDamaged;
        fTrouble.fault = kFaultWrongKind;
        return;
    }
    try {
        for (xmlNode* child = fRoot->children; child; child = child->next) {
            if (!VerifyNode(child, nullptr, "si")) continue;
            // Array positions count from 1, so size + 1 appends. The element stored is the node
            // pointer itself, not a copy of the node.
            InsertElementsBefore(GetSize() + 1, &child, 1);
        }
    } catch (...) {
        // A throw here skips this class's destructor, which would otherwise free the document.
        xmlFreeDoc(fDoc);
        fDoc = nullptr;
        throw;
    }
}

CStringsArray::~CStringsArray()
{
    if (fDoc) xmlFreeDoc(fDoc);
}

// Takes the index counted from 0, as cells give it, and shifts it to the array's count from 1. An
// index outside the table gives null, which callers must expect.
xmlNode* CStringsArray::GetString(int32_t index)
{
    if (index < 0 || index >= GetSize()) return nullptr;
    xmlNode* node = nullptr;
    std::memcpy(&node, ComputeAddress(index + 1), sizeof node);
    return node;
}

// ---------------------------------------------------------------------------
// Queue entries

CQueue::CQueue(CStyleSheet* sheet, int16_t type)
    : fCellStyle(kDefaultCellStyle), fStyle(nullptr), fSource(nullptr), fFresh(false), fType(type), fSeparator(0),
      fLength(0)
{
    fText[0] = 0;
    if (sheet && sheet->GetStyle()) fStyle = sheet->GetStyle()->GetCopy();
    else {
        fStyle = new (std::nothrow) CStyle;
        FAILED_NIL(fStyle);
    }
    fSource = sheet ? sheet->GetStyle() : nullptr;
    fFresh = fSource != nullptr;
}

CQueue::~CQueue() { delete fStyle; }

void CQueue::Reuse(CStyleSheet* sheet, int16_t type)
{
    fCellStyle = kDefaultCellStyle;
    CStyle* current = sheet ? sheet->GetStyle() : nullptr;
    // The copy is skipped only when the entry still holds an untouched copy of this very style.
    // Code that changes fStyle must therefore clear fFresh, or the change leaks into the next
    // chunk.
    if (!current || current != fSource || !fFresh) {
        // Cleared before copying, so that a copy that throws halfway leaves the entry marked
        // stale.
        fFresh = false;
        if (current) fStyle->CopyFrom(current);
        else fStyle->Reset();
        fFresh = current != nullptr;
    }
    fSource = current;
    fType = type;
    fSeparator = 0;
    fLength = 0;
    fText[0] = 0;
}

CNumFmt* CQueue::GetQueueNumFmt() { return fStyle->GetStyleNumFmt(); }
CFont* CQueue::GetQueueFont() { return fStyle->GetStyleFont(); }
CFill* CQueue::GetQueueFill() { return fStyle->GetStyleFill(); }
CBorder* CQueue::GetQueueBorder() { return fStyle->GetStyleBorder(); }

char* CQueue::ConvertToAscii(char* buffer)
{
    // Goes in as the room of the buffer and comes back as the bytes written. The count is then
    // held to 255 to leave a byte for the closing 0.
    unsigned long outBytes = 256;
    unsigned long inBytes = (unsigned long)fLength * sizeof(uint16_t);
    long written = 0;
    if (fLength > 0) {
        CUnicode::UTF16ToUTF8(buffer, &outBytes, fText, &inBytes);
        written = (long)outBytes;
    }
    if (written > 255) written = 255;
    // Never end inside a character.
    written = (long)Bcut8(buffer, (size_t)written, 255);
    buffer[written] = 0;
    return buffer;
}

// Base 0 reads "0x1F" as 31 and "010" as 8. Reading stops at the first character that does not
// fit, so "12.7" gives 12 and text without a number gives 0; values beyond 32 bits are clamped.
int32_t CQueue::ConvertToLong()
{
    char text[256];
    ConvertToAscii(text);
    long long v = strtoll_l(text, nullptr, 0, CNumbers());
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return (int32_t)v;
}

namespace {

// The usual decimal form of a value ("-12.5", "3E-7"), read straight from the units; both
// readings round to the nearest double, so they agree. False for anything else.
bool PlainNumber(const uint16_t* units, int32_t length, double& value)
{
    char text[64];
    if (length <= 0 || length > (int32_t)sizeof text) return false;
    static const double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // Without an exponent and with at most 15 digits, the digits as a whole number and the
    // power of ten of the places are exact doubles: their quotient is the nearest double
    // to the text, as from_chars reads it.
    {
        // "-12.5" gives whole 125 and places 1, so 125 / 10 = 12.5, then the sign. Leading zeros
        // are not significant: "0.05" is 5 / 100 with one significant digit.
        const bool minus = units[0] == '-';
        uint64_t whole = 0;
        int32_t significant = 0, before = 0, places = 0;
        bool point = false;
        int32_t k = minus ? 1 : 0;
        for (; k < length; k++) {
            const uint16_t u = units[k];
            if (u >= '0' && u <= '9') {
                if (whole || u != '0') significant++;
                whole = whole * 10 + (u - '0');
                if (point) places++;
                else before++;
            } else if (u == '.' && !point) {
                point = true;
            } else {
                break;
            }
        }
        // A long run of digits may wrap whole, but then significant is past 15 and the value is
        // dropped. The limit of 22 places is the end of kPowers, the last power of ten a double
        // holds exactly.
        if (k == length && before > 0 && (!point || places > 0) && significant <= 15 && places <= 22) {
            const double v = (double)whole / kPowers[places];
            value = minus ? -v : v;
            return true;
        }
    }
    // The second pass checks the form before from_chars sees it, which would also accept words
    // such as "inf" and "nan". Since every unit is then known to be ASCII, narrowing to char loses
    // nothing.
    int32_t i = 0;
    auto digits = [&]() {
        int32_t from = i;
        while (i < length && units[i] >= '0' && units[i] <= '9') i++;
        return i > from;
    };
    if (units[0] == '-') i++;
    if (!digits()) return false;
    if (i < length && units[i] == '.') {
        i++;
        if (!digits()) return false;
    }
    if (i < length && (units[i] == 'e' || units[i] == 'E')) {
        i++;
        if (i < length && (units[i] == '-' || units[i] == '+')) i++;
        if (!digits()) return false;
    }
    if (i != length) return false;
    for (int32_t k = 0; k < length; k++) text[k] = (char)units[k];
    double v = 0;
    auto r = std::from_chars(text, text + length, v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != text + length) return false; // out of range: as strtod has it
    value = v;
    return true;
}

} // namespace

// What PlainNumber refuses goes to strtod, which takes the leading number of the text: "12 kg"
// gives 12, and no number gives 0. Only the first 255 bytes are looked at on this path.
double CQueue::ConvertToDouble()
{
    double quick = 0;
    if (PlainNumber(fText, fLength, quick)) return quick;
    char text[256];
    ConvertToAscii(text);
    return strtod_l(text, nullptr, CNumbers());
}

void CQueue::AppendUTF8(const char* utf8, size_t length)
{
    if (!utf8 || length == 0) return;
    // With 3000 units already held, 1096 remain; an empty entry is still limited to 2048 per call.
    // Text beyond the room is dropped without a failure.
    int32_t room = kQueueTextUnits - fLength;
    if (room > kCellTextUnits) room = kCellTextUnits;
    if (room <= 0) return;
    // 7-bit text (numbers, most strings) is widened as it stands.
    size_t plain = 0;
    const size_t fits = length < (size_t)room ? length : (size_t)room;
    while (plain < fits && (unsigned char)utf8[plain] < 0x80) plain++;
    // Each 7-bit byte becomes one unit, so when all the bytes that fit are 7-bit the cut is exact.
    // One other byte among them sends the whole text through the converter.
    if (plain == fits) {
        for (size_t k = 0; k < plain; k++) fText[fLength + (int32_t)k] = (unsigned char)utf8[k];
        fLength += (int32_t)plain;
        // A full entry has no closing 0, so readers must go by fLength.
        if (fLength < kQueueTextUnits) fText[fLength] = 0;
        return;
    }
    unsigned long outBytes = (unsigned long)room * sizeof(uint16_t);
    unsigned long inBytes = (unsigned long)length;
    CUnicode::UTF8ToUTF16(fText + fLength, &outBytes, utf8, &inBytes);
    fLength += (int32_t)(outBytes / sizeof(uint16_t));
    if (fLength < kQueueTextUnits) fText[fLength] = 0;
}
