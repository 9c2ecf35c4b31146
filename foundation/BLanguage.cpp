/*
 * Loads three text tables from the resources folder into search trees and answers questions about
 * languages, scripts and character encodings from them. Construction either loads all three tables
 * or throws, and the object is published in gLanguage only after that. The records belong to
 * fRecords and the trees merely point to them, so both are released together. Encodings are looked
 * up in the exceptions first and then in the blocks, and the results are kept in pages of 256
 * characters. Font questions go to the platform under a language name chosen by script number.
 */
#include "BLanguage.h"

#include <cstring>
#include <new>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"
#include "BString.h"
#include "PFonts.h"

CLanguage* gLanguage = nullptr;

namespace {
const int16_t kMapName = 10707, kExceptionsName = 10708, kBlocksName = 10709;
constexpr uint32_t kLatin = BFourCC("Latn");

// A table file read whole, lines ending in a line feed.
class CTableText {
public:
    explicit CTableText(int16_t nameId)
    {
        uint16_t name[256];
        Bstrget(name, nameId);
        CFile file(name, *GetResourceFolder(), BFourCC("TEXT"), BFourCC("ttxt"), 1, 0, kPermRead, kPermRead);
        FailedErr(file.Open(), __LINE__, "BLanguage");
        unsigned long length = 0;
        FailedErr(file.GetEOF(length), __LINE__, "BLanguage");
        // The extra byte holds the ending zero and gives even an empty file a block of nonzero
        // size.
        fText = (char*)XAlloc(length + 1);
        FailedNIL(fText, __LINE__, "BLanguage");
        if (length) FailedErr(file.Read(fText, length, kFromStart, 0), __LINE__, "BLanguage");
        fText[length] = 0;
        fLength = length;
    }
    ~CTableText() { XFree(fText); }
    CTableText(const CTableText&) = delete;
    CTableText& operator=(const CTableText&) = delete;

    // The next line without its line feed (and carriage return); false when no
    // line feed follows.
    bool Next(std::string& line)
    {
        const char* start = fText + fAt;
        // The search covers just the unread rest. Text after the last line feed is never returned,
        // so the final line of a table needs one too.
        const char* lf = (const char*)std::memchr(start, '\n', fLength - fAt);
        if (!lf) return false;
        line.assign(start, (size_t)(lf - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        fAt = (size_t)(lf - fText) + 1;
        return true;
    }

private:
    char* fText = nullptr;
    size_t fLength = 0, fAt = 0;
};

// Copies at most room - 1 bytes and always adds the ending zero; longer text is cut. room must be
// at least 1, since room - 1 would wrap around at 0.
void CopyField(char* out, size_t room, const std::string& text)
{
    size_t n = text.size() < room - 1 ? text.size() : room - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

// The hex number at the start of s. Only the digits go to Bnumstr: it would take
// some punctuation after them (";" among it) for digits.
uint32_t Hex(const std::string& s)
{
    // Only capital hex letters count as digits: "03FF; x" gives 0x3FF, while "00ff" stops after
    // "00" and gives 0.
    size_t n = 0;
    while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || (s[n] >= 'A' && s[n] <= 'F'))) n++;
    short sign;
    return (uint32_t)Bnumstr(s.substr(0, n).c_str(), 16, '0', sign);
}

// The language a Mac script is written in, as fontconfig knows languages.
const char* ScriptLanguage(short script)
{
    // The position in the list is the script number, so entries must keep their places: 1 is "ja".
    // The null at position 8 and numbers outside the list both mean that no language is known.
    static const char* const kLangs[] = {
        "en", "ja", "zh-tw", "ko", "ar", "he", "el", "ru", nullptr, "hi", "pa", "gu", "or", "bn", "ta", "te",
        "kn", "ml", "si", "my", "km", "th", "lo", "ka", "hy", "zh-cn", "bo", "mn", "am", "pl", "vi", "fa",
    };
    if (script < 0 || script >= (short)(sizeof kLangs / sizeof kLangs[0])) return nullptr;
    return kLangs[script];
}
} // namespace

CLanguage::CLanguage() : fMap(nullptr), fExceptions(nullptr), fBlocks(nullptr)
{
    // The destructor does not run for an object whose constructor throws, so whatever was loaded
    // is released here. The trees start as null so that this works whichever load failed.
    try {
        LoadMap();
        LoadExp();
        LoadBlk();
    } catch (...) {
        deleteIf(fMap);
        deleteIf(fExceptions);
        deleteIf(fBlocks);
        for (void* r : fRecords) XFree(r);
        throw;
    }
    gLanguage = this;
}

CLanguage::~CLanguage()
{
    deleteIf(fMap);
    deleteIf(fExceptions);
    deleteIf(fBlocks);
    for (void* r : fRecords) XFree(r);
    // Cleared only if it still points here, so destroying an older object does not withdraw a
    // newer one.
    if (gLanguage == this) gLanguage = nullptr;
}

void CLanguage::LoadMap()
{
    try {
        fMap = new CLitTree;
        CTableText text(kMapName);
        XLangInfo* pending = nullptr;
        int scripts = 0;
        // Enters the finished record in the tree and leaves pending null, which also stops later
        // script lines from being added to it.
        auto flush = [&] {
            if (pending) fMap->Insert(pending->key, pending); // a key already there keeps its first line
            pending = nullptr;
        };
        std::string line;
        while (text.Next(line)) {
            // An empty line reads as a zero character here and matches neither branch.
            if (line[0] == '[') {
                flush();
                size_t close = line.find(']');
                // With no "]" the header is dropped, and because pending is null its indented
                // lines are skipped as well.
                if (close == std::string::npos) continue;
                auto* rec = (XLangInfo*)XAlloc(sizeof(XLangInfo));
                FailedNIL(rec, __LINE__, "BLanguage");
                std::memset(rec, 0, sizeof *rec);
                // Listed at once, so the record is freed even if a later line fails or its key
                // turns out to be a duplicate.
                fRecords.push_back(rec);
                CopyField(rec->key, sizeof rec->key, line.substr(1, close - 1));
                // "[en] English 1033" gives key "en", description "English" and id 1033. The last
                // word never enters the description; if it does not start with a digit, the id
                // stays 0.
                size_t first = line.find(' '), last = line.rfind(' ');
                if (first != std::string::npos) {
                    if (last > first) CopyField(rec->description, sizeof rec->description, line.substr(first + 1, last - first - 1));
                    std::string word = line.substr(last + 1);
                    if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
                        short sign;
                        rec->languageId = (int16_t)Bnumstr(word.c_str(), 10, '0', sign);
                    }
                }
                pending = rec;
                scripts = 0;
            } else if (line[0] == ' ' && pending) {
                // A record has room for four scripts, and further lines are ignored. A malformed
                // line still uses up its place, leaving a zero code there.
                if (scripts >= 4) continue;
                XLangScript& s = pending->scripts[scripts++];
                size_t open = line.find('[');
                // Four characters must follow the "[", or the reads below would run past the line.
                if (open == std::string::npos || open + 5 > line.size()) continue;
                // Packed in the same order as BFourCC, so the codes compare equal: " [Latn] Latin"
                // gives 0x4C61746E, which is kLatin, and the name "Latin".
                s.code = (uint32_t)(uint8_t)line[open + 1] << 24 | (uint32_t)(uint8_t)line[open + 2] << 16 |
                         (uint32_t)(uint8_t)line[open + 3] << 8 | (uint8_t)line[open + 4];
                size_t name = line.find("] ", open);
                if (name != std::string::npos) CopyField(s.name, sizeof s.name, line.substr(name + 2));
            }
        }
        // No header follows the last record, so it is entered here.
        flush();
    } catch (CFail& f) {
        f.Hook();
        CFail::ReSignal();
    }
}

void CLanguage::LoadExp()
{
    try {
        fExceptions = new CNumTree;
        CTableText text(kExceptionsName);
        std::string line;
        while (text.Next(line)) {
            if (line.empty() || line[0] == '#') continue;
            size_t space = line.find(' '), semi = line.find(';');
            if (space == std::string::npos || semi == std::string::npos || semi < space) continue;
            auto* rec = (XCodeRange*)XAlloc(sizeof(XCodeRange));
            FailedNIL(rec, __LINE__, "BLanguage");
            std::memset(rec, 0, sizeof *rec);
            fRecords.push_back(rec);
            // An exception covers a single character. "2022 BULLET; 0500" gives the range 0x2022
            // to 0x2022, the name "BULLET" and encoding 0x500; without "; " before the number the
            // encoding stays 0.
            rec->lo = rec->hi = Hex(line.substr(0, space));
            CopyField(rec->name, sizeof rec->name, line.substr(space + 1, semi - space - 1));
            if (line.compare(semi, 2, "; ") == 0) rec->encoding = Hex(line.substr(semi + 2));
            fExceptions->Insert(rec->lo, rec->hi, rec);
        }
    } catch (CFail& f) {
        f.Hook();
        CFail::ReSignal();
    }
}

void CLanguage::LoadBlk()
{
    try {
        fBlocks = new CNumTree;
        CTableText text(kBlocksName);
        std::string line;
        while (text.Next(line)) {
            if (line.empty() || line[0] == '#') continue;
            size_t dots = line.find('.'), semi = line.find(';');
            if (dots == std::string::npos || semi == std::string::npos) continue;
            auto* rec = (XCodeRange*)XAlloc(sizeof(XCodeRange));
            FailedNIL(rec, __LINE__, "BLanguage");
            std::memset(rec, 0, sizeof *rec);
            fRecords.push_back(rec);
            rec->lo = Hex(line.substr(0, dots));
            // "0370..03FF; Greek; 0500" gives 0x370 to 0x3FF, since Hex stops at the semicolon.
            // Without a double dot the range is one character.
            rec->hi = line.compare(dots, 2, "..") == 0 ? Hex(line.substr(dots + 2)) : rec->lo;
            size_t semi2 = line.find(';', semi + 1);
            // A line with no second semicolon is still entered, without name or encoding;
            // LookUpEncoding then answers 1280 for its characters.
            if (semi2 != std::string::npos) {
                size_t from = line.compare(semi, 2, "; ") == 0 ? semi + 2 : semi + 1;
                CopyField(rec->name, sizeof rec->name, line.substr(from, semi2 > from ? semi2 - from : 0));
                if (line.compare(semi2, 2, "; ") == 0 && semi2 + 2 < line.size())
                    rec->encoding = Hex(line.substr(semi2 + 2));
            }
            fBlocks->Insert(rec->lo, rec->hi, rec);
        }
    } catch (CFail& f) {
        f.Hook();
        CFail::ReSignal();
    }
}

short CLanguage::DefFont(short) { return 0; }
short CLanguage::MatchFonts(short, XFont*) { return 0; }
short CLanguage::MatchFont(XFont*, short*, tenor*, short*) { return 0; }

XLangInfo* CLanguage::Language2Info(char* tag)
{
    if (!tag || !fMap) return nullptr;
    // Cuts the caller's own buffer at the first dash: "en-US" becomes "en" and stays so after the
    // call. The tag must therefore be writable, also when it comes through Language2Code or
    // Language2Script.
    if (char* dash = std::strchr(tag, '-')) *dash = 0;
    void* data = nullptr;
    return fMap->Search(tag, &data) == kTreeDone ? (XLangInfo*)data : nullptr;
}

short CLanguage::Language2Code(char* tag)
{
    // A tag starting with a digit is taken as the id itself, without consulting the table: "1036"
    // gives 1036.
    if (tag && tag[0] >= '0' && tag[0] <= '9') {
        short sign;
        return (short)Bnumstr(tag, 10, '0', sign);
    }
    XLangInfo* info = Language2Info(tag);
    return info ? info->languageId : 1033;
}

uint32_t CLanguage::Language2Script(char* tag)
{
    XLangInfo* info = Language2Info(tag);
    // Only the first script counts. A known language without script lines answers 0, not kLatin,
    // which is kept for unknown tags.
    return info ? info->scripts[0].code : kLatin;
}

uint32_t CLanguage::LookUpEncoding(unsigned short ch, bool& byLanguage)
{
    byLanguage = false;
    void* data = nullptr;
    // An exception outranks the block around it, and its encoding is returned as it stands, even 0
    // or 0xFFFF, with byLanguage false.
    if (fExceptions && fExceptions->Search(ch, &data) == kTreeDone) return ((XCodeRange*)data)->encoding;
    if (!fBlocks || fBlocks->Search(ch, &data) != kTreeDone) return 1280;
    const uint32_t e = ((XCodeRange*)data)->encoding;
    if (e == 0) return 1280;
    // In a block, 0xFFFF means that the encoding depends on the language; Character2Encoding
    // replaces it before answering.
    byLanguage = e == 0xFFFF;
    return e;
}

uint32_t CLanguage::Character2Encoding(unsigned short ch, short languageId)
{
    // The high byte picks the page and the low byte the entry: 0x4E2D is entry 0x2D of page 0x4E.
    // A page is filled on first use.
    std::unique_ptr<uint64_t[]>& page = fEncodingPages[ch >> 8];
    if (!page) {
        // If memory is short no page is made, and the direct lookup below gives the same answer
        // more slowly.
        std::unique_ptr<uint64_t[]> made(new (std::nothrow) uint64_t[256]);
        if (made) {
            const unsigned first = ch & 0xFF00u;
            for (unsigned i = 0; i < 256; i++) {
                bool byLanguage = false;
                const uint32_t e = LookUpEncoding((unsigned short)(first | i), byLanguage);
                // The low 32 bits hold the encoding and bit 32 the byLanguage flag. The language
                // itself is not stored, so one page serves every languageId.
                made[i] = (uint64_t)e | (byLanguage ? (uint64_t)1 << 32 : 0);
            }
            // Stored only once all 256 entries are filled, so a failure midway leaves no partial
            // page behind.
            page = std::move(made);
        }
    }
    uint32_t e;
    bool byLanguage;
    if (page) {
        const uint64_t entry = page[ch & 0xFF];
        e = (uint32_t)entry;
        byLanguage = (entry >> 32) != 0;
    } else {
        e = LookUpEncoding(ch, byLanguage);
    }
    if (!byLanguage) return e;
    switch (languageId) {
    case 1028: return 1059;
    case 1042: return 1058;
    case 2052: return 1057;
    default: return 1056;
    }
}

short CLanguage::IsFontForLang(unsigned long fontId, short script, char* name)
{
    const char* lang = ScriptLanguage(script);
    std::string family;
    if (!lang || !platform::FontFamilyForLang((long)fontId, lang, family)) return 0;
    // name must hold 256 bytes and is written only on a match.
    if (name) CopyField(name, 256, family);
    return 1;
}

unsigned long CLanguage::FindFontForLang(short script, char* name)
{
    try {
        const long count = platform::FontCount();
        // Fonts are numbered from 1, which leaves 0 free to mean that none was found. The first
        // match wins.
        for (long i = 1; i <= count; i++)
            if (IsFontForLang((unsigned long)i, script, name)) return (unsigned long)i;
    } catch (CFail& f) {
        // A failure while asking the platform ends the search and is answered like no match, with
        // 0.
        f.Hook();
    } catch (std::bad_alloc&) {
    }
    return 0;
}
