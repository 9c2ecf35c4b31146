// List holders of the WordprocessingML reader.
#include "TL_WordML_lists.h"

#include <cstring>
#include <new>
#include <string>

#include "BAlloc.h"
#include "BEngineImp.h"
#include "BFailure.h"
#include "BPicture.h"
#include "BPictureBuilder.h"
#include "BString.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

// Turns the numbering part of a document into list definitions, list overrides and picture bullets
// that are found again by id. BuildListDefsTable drives the work: it counts the definitions and
// overrides, reserves rows for them in the engine's block, then has each element read into a
// holder. The matching Add call takes the holder if its id is new; otherwise the reader deletes it
// and its row is used again. A definition or override must therefore be added or deleted before
// the next of its kind is begun. Picture bullets go to the block last.
void ClearListLevels(XListLevel* levels, int count)
{
    for (int i = 0; i < count; i++) {
        XFree(levels[i].levelText);
        levels[i].levelTextLength = 0;
        ClearForm(levels[i].levelForm);
    }
}

namespace {

template <class R>
R* NewRecord()
{
    auto* record = new (std::nothrow) R;
    FAILED_NIL(record);
    return record;
}

// A row may still hold what a rejected record left in it. The zeroes make levelText null and the
// counts 0, so a holder deleted half-filled frees nothing it did not set. The record is returned
// for use in the initialiser lists below.
template <class R>
R& Cleared(R& record)
{
    std::memset((void*)&record, 0, sizeof record);
    return record;
}

} // namespace

// fDef refers to the record that fOwn points to, so fOwn has to be declared, and thereby
// initialised, ahead of fDef. The second form refers to a row of the block instead, and a null
// fOwn marks it.
TListDef::TListDef() : fOwn(NewRecord<XListDef>()), fKept(false), fDef(Cleared(*fOwn)) {}
TListDef::TListDef(XListDef& row) : fOwn(nullptr), fKept(false), fDef(Cleared(row)) {}
// Once AddListDef has kept a row, its level texts and forms belong to the block and must outlast
// this holder. A row that was not kept is emptied here, though the row's memory stays with the
// block.
TListDef::~TListDef()
{
    if (!fKept) ClearListLevels(fDef.listLevel, kListLevels);
    delete fOwn;
}

TListOvr::TListOvr() : fOwn(NewRecord<XListOvr>()), fKept(false), fOvr(Cleared(*fOwn)) {}
TListOvr::TListOvr(XListOvr& row) : fOwn(nullptr), fKept(false), fOvr(Cleared(row)) {}
TListOvr::~TListOvr()
{
    if (!fKept) ClearListLevels(fOvr.listLevel, kListLevels);
    delete fOwn;
}

TListPic::TListPic() : fPicture(nullptr), fBulletId(0) {}
TListPic::~TListPic() { deleteIf(fPicture); }

namespace {

template <class T>
T* ElementAt(CArray* array, long i)
{
    void* at = array->ComputeAddress((int32_t)i);
    return at ? *(T**)at : nullptr;
}

template <class T>
void DeleteElements(CArray*& array)
{
    if (!array) return;
    for (long i = 1; i <= array->fCount; i++) {
        T* element = ElementAt<T>(array, i);
        deleteIf(element);
    }
    deleteIf(array);
}

// Appends element under its key; the first holder of a key is kept.
template <class T>
short Append(CArray* array, std::unordered_map<uint32_t, T*>& index, uint32_t key, T* element)
{
    if (!element || index.count(key)) return 0;
    index.emplace(key, element);
    // If the insertion raises, the index entry is taken back, since the caller deletes the element
    // and a later lookup would find a dead pointer.
    try {
        array->InsertElementsBefore(array->fCount + 1, &element, 1);
    } catch (...) {
        index.erase(key);
        throw;
    }
    return 1;
}

template <class T>
T* Lookup(const std::unordered_map<uint32_t, T*>& index, long id)
{
    // Keys are unsigned on both sides, so an id of -1 is stored and sought as 4294967295.
    auto it = index.find((uint32_t)id);
    return it == index.end() ? nullptr : it->second;
}

} // namespace

TListDefsArray::TListDefsArray() : fDefs(nullptr), fOvrs(nullptr), fPics(nullptr)
{
    // Each array is made only if the one before was, so a null fPics covers a failure of any of
    // the three. The clean-up is done by hand because the destructor does not run for an object
    // whose constructor raises.
    fDefs = new (std::nothrow) CArray(0, sizeof(TListDef*));
    fOvrs = fDefs ? new (std::nothrow) CArray(0, sizeof(TListOvr*)) : nullptr;
    fPics = fOvrs ? new (std::nothrow) CArray(0, sizeof(TListPic*)) : nullptr;
    if (!fPics) {
        deleteIf(fDefs);
        deleteIf(fOvrs);
        FAILED_NIL(nullptr);
    }
}

TListDefsArray::~TListDefsArray()
{
    DeleteElements<TListDef>(fDefs);
    DeleteElements<TListOvr>(fOvrs);
    DeleteElements<TListPic>(fPics);
}

short TListDefsArray::AddListDef(TListDef* def)
{
    if (!def || !Append(fDefs, fDefById, (uint32_t)def->fDef.listDefId, def)) return 0;
    // Only a holder that sits in the row after the last kept one moves the count. With 3 kept, a
    // holder on listDefs[3] makes the count 4. A duplicate id does not get this far, so the count
    // stays 3 and that row is used again. A holder with its own record leaves the block alone.
    if (!def->fOwn && fBlock && &def->fDef == fBlock->listDefs + fBlock->listDefCount) {
        fBlock->listDefCount++;
        def->fKept = true;
    }
    return 1;
}

short TListDefsArray::AddListOvr(TListOvr* ovr)
{
    if (!ovr || !Append(fOvrs, fOvrById, (uint32_t)ovr->fOvr.listIlfo, ovr)) return 0;
    if (!ovr->fOwn && fBlock && &ovr->fOvr == fBlock->listOvrs + fBlock->listOvrCount) {
        fBlock->listOvrCount++;
        ovr->fKept = true;
    }
    return 1;
}

void TListDefsArray::BuildInBlock(XParamBlock* block, long defs, long ovrs)
{
    if (!block) return;
    defs = defs < 0 ? 0 : defs > kMaxListRecords ? kMaxListRecords : defs;
    ovrs = ovrs < 0 ? 0 : ovrs > kMaxListRecords ? kMaxListRecords : ovrs;
    // Rows are touched only as records are built in them.
    if (defs > 0 && !block->listDefs) {
        // Rows are reserved once and not moved afterwards, because holders keep references into
        // them. fDefRows then tells NewListDef how many there are.
        block->listDefs = (XListDef*)XAlloc((unsigned long)defs * sizeof(XListDef));
        FAILED_NIL(block->listDefs);
        block->listDefCount = 0;
        fDefRows = defs;
    }
    if (ovrs > 0 && !block->listOvrs) {
        block->listOvrs = (XListOvr*)XAlloc((unsigned long)ovrs * sizeof(XListOvr));
        FAILED_NIL(block->listOvrs);
        block->listOvrCount = 0;
        fOvrRows = ovrs;
    }
    fBlock = block;
}

// Null means the limit is reached, which the caller counts as left out; lack of memory raises
// instead. The row is only lent here and is claimed by AddListDef. Once the reserved rows are used
// up, the holder gets a record of its own.
TListDef* TListDefsArray::NewListDef()
{
    if (fDefs->fCount >= kMaxListRecords) return nullptr;
    TListDef* def = nullptr;
    if (fBlock && fBlock->listDefCount < fDefRows)
        def = new (std::nothrow) TListDef(fBlock->listDefs[fBlock->listDefCount]);
    else
        def = new (std::nothrow) TListDef;
    FAILED_NIL(def);
    return def;
}

TListOvr* TListDefsArray::NewListOvr()
{
    if (fOvrs->fCount >= kMaxListRecords) return nullptr;
    TListOvr* ovr = nullptr;
    if (fBlock && fBlock->listOvrCount < fOvrRows)
        ovr = new (std::nothrow) TListOvr(fBlock->listOvrs[fBlock->listOvrCount]);
    else
        ovr = new (std::nothrow) TListOvr;
    FAILED_NIL(ovr);
    return ovr;
}

short TListDefsArray::AddListPic(TListPic* pic)
{
    return pic ? Append(fPics, fPicById, (uint32_t)pic->fBulletId, pic) : (short)0;
}

TListDef* TListDefsArray::GetListDef(long id) { return Lookup(fDefById, id); }

TListOvr* TListDefsArray::GetListOvr(long id) { return Lookup(fOvrById, id); }

TListPic* TListDefsArray::GetListPic(long id) { return Lookup(fPicById, id); }

// The argument is an override's listIlfo, not a definition's id. If override 5 names definition 2,
// asking for 5 gives definition 2; null comes back when either is absent.
TListDef* TListDefsArray::GetOverridedListDef(long n)
{
    TListOvr* ovr = GetListOvr(n);
    return ovr ? GetListDef(ovr->fOvr.listIlst) : nullptr;
}

uint16_t* NewUnitText(const char* utf8, int32_t& units)
{
    units = 0;
    if (!utf8 || !*utf8) return nullptr;
    unsigned long inBytes = std::strlen(utf8);
    // A UTF-8 byte yields at most one 16-bit unit, so four bytes for each are ample, and two more
    // hold the closing zero. The three bytes of "%1." reserve 14 bytes, convert to 6 and give 3
    // units.
    unsigned long outBytes = inBytes * 4;
    auto* block = (uint16_t*)XAlloc(outBytes + 2);
    FAILED_NIL(block);
    long written = CUnicode::UTF8ToUTF16(block, &outBytes, utf8, &inBytes);
    if (written < 0) written = (long)outBytes; // keep what converted before a bad byte
    units = (int32_t)(written / 2);
    block[units] = 0;
    return block;
}

TUnitTexts::~TUnitTexts()
{
    for (auto& entry : fTexts) XFree(entry.second.units);
}

// Equal texts share one block, converted at the first request. The pointer is lent: it holds until
// this object is destroyed, and the caller must not free it. A null or empty text gives null and 0
// units.
uint16_t* TUnitTexts::Get(const char* utf8, int32_t& units)
{
    units = 0;
    if (!utf8 || !*utf8) return nullptr;
    auto at = fTexts.find(utf8);
    if (at == fTexts.end()) {
        int32_t count = 0;
        uint16_t* block = NewUnitText(utf8, count);
        at = fTexts.emplace(utf8, Block{block, count}).first;
    }
    units = at->second.count;
    return at->second.units;
}

// ---------------------------------------------------------------------------------
// Reading the numbering part

namespace {

// The answer points into out and holds only until out is changed, so a reader that reuses one
// string must finish with a value before asking for the next. A missing attribute gives null.
const char* ValOf(xmlNode* node, std::string& out)
{
    short found = 0;
    char* v = GetPropAsChar(node, "val", found);
    if (!found || !v) return nullptr;
    out = v;
    return out.c_str();
}

// Copies text into a fixed field, cut at a character boundary.
void CopyName(char* field, size_t size, const char* text)
{
    // Without a text the field keeps what it had, which in a new record is all zero. At most size
    // - 1 bytes are kept, leaving room for the closing zero.
    if (!text) return;
    size_t keep = Bcut8(text, std::strlen(text), size - 1);
    std::memcpy(field, text, keep);
    field[keep] = 0;
}

// The first element of that name in the subtree of root (root included), with an explicit stack.
xmlNode* FindInSubtree(xmlNode* root, const char* prefix, const char* name)
{
    xmlNode* n = root;
    while (n) {
        if (wordml::Is(n, prefix, name)) return n;
        // The search goes down to the children, then along the siblings, then up by the parent
        // links, so deep nesting uses no call stack. Only elements are entered: the children of an
        // entity reference lead to its declaration, outside the subtree.
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        if (!n || n == root) return nullptr;
        n = n->next;
    }
    return nullptr;
}

} // namespace

void CWordMLImporter::BuildListLevel(xmlNode* lvl, XListLevel* levels)
{
    if (!lvl || !levels) return;
    short found = 0;
    long ilvl = GetPropAsLong(lvl, "ilvl", found);
    if (!found || ilvl < 0 || ilvl >= kListLevels) return;
    // The level's own properties are collected apart and copied in once read.
    TStyle* temp = new (std::nothrow) TStyle(nullptr, 0);
    FAILED_NIL(temp);
    XListLevel& level = levels[ilvl];
    try {
        std::string text;
        char* v = GetPropAsChar(lvl, "tplc", found);
        if (found && v) level.levelTplc = GetCharAsLong(v, (int32_t)std::strlen(v), 1);
        short tentative = GetPropAsBool(lvl, "tentative", found);
        if (found) level.levelTentative = tentative;
        long number = 0;
        for (xmlNode* n = lvl->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (wordml::Is(n, "w", "start")) {
                number = GetPropAsLong(n, "val", found);
                if (found) level.levelStartAt = ClampShort(number);
            } else if (wordml::Is(n, "w", "nfc")) {
                number = GetPropAsLong(n, "val", found);
                if (found) level.levelNfc = level.levelNfcn = ClampShort(number);
            } else if (wordml::Is(n, "w", "numFmt")) {
                level.levelNfc = level.levelNfcn = char2numberFormatNumber(ValOf(n, text));
            } else if (wordml::Is(n, "w", "lvlRestart")) {
                number = GetPropAsLong(n, "val", found);
                if (found) level.levelNoRestart = ClampShort(number);
            } else if (wordml::Is(n, "w", "pStyle")) {
                const char* id = ValOf(n, text);
                if (!id) continue;
                CopyName(level.levelStyle, sizeof level.levelStyle, id);
                // The style is laid at the point where w:pStyle stands, so a w:pPr or w:rPr that
                // follows it can override its fields.
                ApplyParagraphStyle(id, temp->fPage, temp->fRule, temp->fForm, 0);
                BbitSet(&temp->fRule.changeBits, kRuleStyleTag);
            } else if (wordml::Is(n, "w", "isLgl")) {
                level.levelLegal = node2YesOrNo(n);
            } else if (wordml::Is(n, "w", "suff")) {
                // Stored as the model counts it: 0 a tab, 1 a space, 2 nothing.
                const char* s = ValOf(n, text);
                if (Compare(s, "tab") == 0) level.levelFollow = 0;
                else if (Compare(s, "space") == 0) level.levelFollow = 1;
                else if (Compare(s, "none") == 0 || Compare(s, "nothing") == 0) level.levelFollow = 2;
            } else if (wordml::Is(n, "w", "lvlText")) {
                const char* t = ValOf(n, text);
                XFree(level.levelText);
                level.levelTextLength = 0;
                if (t) level.levelText = NewUnitText(t, level.levelTextLength);
            } else if (wordml::Is(n, "w", "lvlPicBulletId")) {
                number = GetPropAsLong(n, "val", found);
                if (found) {
                    level.levelHasPicture = 1;
                    level.levelPicture = ClampShort(number);
                }
            } else if (wordml::Is(n, "w", "lvlJc")) {
                level.levelJc = level.levelJcn = char2jcValue(ValOf(n, text));
            } else if (wordml::Is(n, "w", "pPr")) {
                BuildParagraph(n, temp->fPage, temp->fRule, temp->fForm, temp, 0);
            } else if (wordml::Is(n, "w", "rPr")) {
                BuildRun(n, temp->fForm, temp, 0);
            }
        }
        // A level describes numbering; it never makes its own paragraph a list member.
        BbitClr(&temp->fRule.changeBits, kRuleLevel);
        // The form is copied as bytes, so for a moment both forms hold the same picData. Setting
        // the temporary one to null leaves it to the level, and deleting temp cannot release what
        // the level now points to.
        std::memcpy((void*)&level.levelForm, (void*)&temp->fForm, sizeof level.levelForm);
        temp->fForm.picData = nullptr;
        std::memcpy((void*)&level.levelRule, (void*)&temp->fRule, sizeof level.levelRule);
        std::memcpy((void*)&level.levelPage, (void*)&temp->fPage, sizeof level.levelPage);
    } catch (...) {
        delete temp;
        throw;
    }
    delete temp;
}

void CWordMLImporter::BuildListDef(xmlNode* element)
{
    if (!element || !fListDefs) return;
    TListDef* def = fListDefs->NewListDef();
    // The table is full: the element is only counted, and BuildListDefsTable reports the number.
    if (!def) {
        fListDefs->fLeftOut++;
        return;
    }
    try {
        XListDef& d = def->fDef;
        short found = 0;
        // Both spellings are accepted, listDefId of Word 2003 XML and abstractNumId of a package.
        // Without either the id stays 0.
        long id = GetPropAsLong(element, found, 2, "listDefId", "abstractNumId");
        if (found) d.listDefId = (int32_t)id;
        std::string text;
        for (xmlNode* n = element->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (wordml::Is(n, "w", "lsid") || wordml::Is(n, "w", "nsid")) {
                const char* v = ValOf(n, text);
                if (v) d.listId = GetCharAsLong(v, (int32_t)text.size(), 1);
            } else if (wordml::Is(n, "w", "plt") || wordml::Is(n, "w", "multiLevelType")) {
                const char* v = ValOf(n, text);
                if (Compare(v, "SingleLevel") == 0) {
                    d.listSimple = 1, d.listMultiLevel = 0, d.listHybrid = 0;
                } else if (Compare(v, "Multilevel") == 0) {
                    d.listSimple = 0, d.listMultiLevel = 1, d.listHybrid = 0;
                } else if (Compare(v, "HybridMultilevel") == 0) {
                    d.listSimple = 0, d.listMultiLevel = 1, d.listHybrid = 1;
                }
            } else if (wordml::Is(n, "w", "tmpl")) {
                const char* v = ValOf(n, text);
                if (v) d.listTemplateId = GetCharAsLong(v, (int32_t)text.size(), 1);
            } else if (wordml::Is(n, "w", "name")) {
                CopyName(d.listName, sizeof d.listName, ValOf(n, text));
            } else if (wordml::Is(n, "w", "styleLink")) {
                const char* id = ValOf(n, text);
                CopyName(d.listStyleName, sizeof d.listStyleName, id);
                if (id && fStyles) fStyles->GetStyleIndx(id); // the numbering style is kept
            } else if (wordml::Is(n, "w", "listStyleLink") || wordml::Is(n, "w", "numStyleLink")) {
                const char* id = ValOf(n, text);
                CopyName(d.listStyleId, sizeof d.listStyleId, id);
                if (id && fStyles) fStyles->GetStyleIndx(id);
            } else if (wordml::Is(n, "w", "lvl")) {
                BuildListLevel(n, d.listLevel);
            }
        }
    } catch (...) {
        delete def;
        throw;
    }
    short taken = 0;
    try {
        taken = fListDefs->AddListDef(def);
    } catch (...) {
        delete def;
        throw;
    }
    // Not taken means that an earlier definition has this id, and that one stays: if two have id
    // 3, lookups give the first.
    if (!taken) delete def;
}

void CWordMLImporter::BuildListOvr(xmlNode* element)
{
    if (!element || !fListDefs) return;
    TListOvr* ovr = fListDefs->NewListOvr();
    if (!ovr) {
        fListDefs->fLeftOut++;
        return;
    }
    try {
        XListOvr& o = ovr->fOvr;
        short found = 0;
        long id = GetPropAsLong(element, found, 2, "ilfo", "numId");
        if (found) o.listIlfo = (int32_t)id;
        for (xmlNode* n = element->children; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (wordml::Is(n, "w", "ilst") || wordml::Is(n, "w", "abstractNumId")) {
                long v = GetPropAsLong(n, "val", found);
                if (found) o.listIlst = (int32_t)v;
            } else if (wordml::Is(n, "w", "lvlOverride")) {
                long ilvl = GetPropAsLong(n, "ilvl", found);
                if (!found || ilvl < 0 || ilvl >= kListLevels) continue;
                for (xmlNode* c = n->children; c; c = c->next) {
                    if (wordml::Is(c, "w", "startOverride")) {
                        long v = GetPropAsLong(c, "val", found);
                        if (found) o.startOverride[ilvl] = ClampShort(v);
                        // Each w:startOverride and each w:lvl counts by itself, so one
                        // w:lvlOverride holding both adds 2. The test keeps the count from passing
                        // INT16_MAX.
                        if (o.listOverrideCount < INT16_MAX) o.listOverrideCount++;
                    } else if (wordml::Is(c, "w", "lvl")) {
                        // The slot comes from the ilvl of the w:lvl itself, not from that of the
                        // w:lvlOverride around it.
                        BuildListLevel(c, o.listLevel);
                        if (o.listOverrideCount < INT16_MAX) o.listOverrideCount++;
                    }
                }
            }
        }
    } catch (...) {
        delete ovr;
        throw;
    }
    short taken = 0;
    try {
        taken = fListDefs->AddListOvr(ovr);
    } catch (...) {
        delete ovr;
        throw;
    }
    if (!taken) delete ovr;
}

void CWordMLImporter::BuildListPic(xmlNode* element)
{
    if (!element || !fListDefs) return;
    auto* pic = new (std::nothrow) TListPic;
    FAILED_NIL(pic);
    short found = 0;
    long id = GetPropAsLong(element, found, 2, "listPicBulletId", "numPicBulletId");
    if (found) pic->fBulletId = (int32_t)id;
    // Only the bullet's own element is searched: a later bullet's picture is not this one's.
    xmlNode* source = nullptr;
    // The children are all searched for a w:pict before any is searched for a w:drawing, so where
    // a bullet offers both, the w:pict is used whichever comes first.
    for (xmlNode* s = element->children; s && !source; s = s->next) source = FindInSubtree(s, "w", "pict");
    for (xmlNode* s = element->children; s && !source; s = s->next) source = FindInSubtree(s, "w", "drawing");
    short taken = 0;
    try {
        // A bullet with no picture is still filed under its id, but BuildListDefsTable does not
        // hand it to the block.
        if (source) pic->fPicture = new (std::nothrow) CPictureBuilder(source);
        taken = fListDefs->AddListPic(pic);
    } catch (...) {
        delete pic;
        throw;
    }
    if (!taken) delete pic;
}

namespace {

bool IsListDef(xmlNode* n) { return wordml::Is(n, "w", "listDef") || wordml::Is(n, "w", "abstractNum"); }
bool IsListOvr(xmlNode* n) { return wordml::Is(n, "w", "list") || wordml::Is(n, "w", "num"); }

enum : int16_t { kStrListsLeftOut = 10145 };

} // namespace

void CWordMLImporter::BuildListDefsTable(xmlNode* lists)
{
    if (!fListDefs) {
        fListDefs = new (std::nothrow) TListDefsArray;
        FAILED_NIL(fListDefs);
    }
    if (lists && fBlock) {
        // Counting comes first because the rows cannot grow once holders refer to them. Three
        // w:abstractNum and five w:num ask for 3 definition rows and 5 override rows.
        long defs = 0, ovrs = 0;
        for (xmlNode* n = lists->children; n; n = n->next) {
            if (IsListDef(n)) defs++;
            else if (IsListOvr(n)) ovrs++;
        }
        fListDefs->BuildInBlock(fBlock, defs, ovrs);
    }
    // fLeftOut runs on from call to call, so the difference from this starting value is what this
    // call left out, and it is logged as one message.
    long leftOut = fListDefs->fLeftOut;
    if (lists)
        for (xmlNode* n = lists->children; n; n = n->next) {
            if (wordml::Is(n, "w", "listPicBullet") || wordml::Is(n, "w", "numPicBullet")) BuildListPic(n);
            else if (IsListDef(n)) BuildListDef(n);
            else if (IsListOvr(n)) BuildListOvr(n);
        }
    if (fListDefs->fLeftOut > leftOut && gImportLog && fFile) {
        char utf8[1024];
        hfscpy(utf8, *fFile->Name());
        gImportLog->Print(kStrListsLeftOut, (const char*)utf8, (int)(fListDefs->fLeftOut - leftOut),
                          (int)kMaxListRecords, (int)kMaxListRecords);
    }
    if (!fBlock) return;

    // A bullet without a picture is no picture bullet.
    long pics = 0;
    // Four bullets of which one has no picture give 3 here: three records are reserved, and the
    // filling loop passes over the fourth.
    for (long i = 1; i <= fListDefs->fPics->fCount; i++)
        if ((*(TListPic**)fListDefs->fPics->ComputeAddress(i))->fPicture) pics++;
    if (pics > INT16_MAX) pics = INT16_MAX;
    if (pics > 0 && !fBlock->listPics) {
        fBlock->listPics = (XListPic*)XAlloc((unsigned long)pics * sizeof(XListPic));
        FAILED_NIL(fBlock->listPics);
        fBlock->listPicCount = 0;
        // The second test stops the loop at the reserved size when the number was cut to
        // INT16_MAX.
        for (long i = 1; i <= fListDefs->fPics->fCount && fBlock->listPicCount < pics; i++) {
            TListPic* pic = *(TListPic**)fListDefs->fPics->ComputeAddress(i);
            if (!pic->fPicture) continue;
            XListPic& out = fBlock->listPics[fBlock->listPicCount];
            out.listPicture = new (std::nothrow) CPicture(pic->fPicture);
            FAILED_NIL(out.listPicture);
            out.listPicBulletId = pic->fBulletId;
            // The count goes up only after a record is complete, so if making a picture raises, it
            // covers finished records only.
            fBlock->listPicCount++;
        }
    }
}
