// The numbering of a WordprocessingML document while it is read: list definitions, list
// instances with their overrides and picture bullets, found by their numbers.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "BArray.h"
#include "BBase.h"
#include "BCommon.h"

class CPicture;

// The most list definitions, and the most list instances, that one document keeps. A list is
// a record of some 127 KB whatever it holds, made again when the export loads it, besides its
// stored markup: a small file of tens of thousands of lists would cost gigabytes, while real
// documents hold far fewer. Lists past the cap are left out and the log says so.
constexpr long kMaxListRecords = 1000;

// A definition's record is its own, or a row of the block's table: the block owns the row
// (its level texts included) once the holder is taken, and the holder only reads it after.
class TListDef : public CBase {
private:
    XListDef* fOwn; // null for a row of the block
    bool fKept;     // the row is counted in the block
    friend class TListDefsArray;

public:
    TListDef();
    explicit TListDef(XListDef& row); // the row is cleared
    ~TListDef() override;
    XListDef& fDef;

    TListDef(const TListDef&) = delete;
    TListDef& operator=(const TListDef&) = delete;
};

class TListOvr : public CBase {
private:
    XListOvr* fOwn;
    bool fKept;
    friend class TListDefsArray;

public:
    TListOvr();
    explicit TListOvr(XListOvr& row);
    ~TListOvr() override;
    XListOvr& fOvr;

    TListOvr(const TListOvr&) = delete;
    TListOvr& operator=(const TListOvr&) = delete;
};

class TListPic : public CBase {
public:
    TListPic();
    ~TListPic() override;
    CPicture* fPicture; // owned
    int32_t fBulletId;
};

// Releases the level texts that the levels of a definition or an instance own.
void ClearListLevels(XListLevel* levels, int count);

class TListDefsArray : public CBase {
public:
    TListDefsArray();
    ~TListDefsArray() override;
    // Each answers 1 when taken, 0 when its key is held (the caller keeps the holder).
    virtual short AddListDef(TListDef* def);
    virtual short AddListOvr(TListOvr* ovr);
    virtual short AddListPic(TListPic* pic);
    virtual TListDef* GetListDef(long id);
    virtual TListOvr* GetListOvr(long id);
    virtual TListPic* GetListPic(long id);
    // The definition that instance n uses, or null.
    virtual TListDef* GetOverridedListDef(long n);

    // From here on, definitions and instances are built straight in the block's tables, which
    // get room for defs and ovrs rows (at most kMaxListRecords each): each list exists once.
    void BuildInBlock(XParamBlock* block, long defs, long ovrs);
    // A holder for the next definition or instance read: on the block's next free row, else
    // with a record of its own; null once kMaxListRecords of that kind are held.
    TListDef* NewListDef();
    TListOvr* NewListOvr();

    CArray* fDefs;
    CArray* fOvrs;
    CArray* fPics;

    // Definitions and instances left out for the cap.
    long fLeftOut = 0;

private:
    XParamBlock* fBlock = nullptr;
    long fDefRows = 0;
    long fOvrRows = 0;

    // The holders by their numbers: a paragraph asks for its list at every chunk.
    std::unordered_map<uint32_t, TListDef*> fDefById;
    std::unordered_map<uint32_t, TListOvr*> fOvrById;
    std::unordered_map<uint32_t, TListPic*> fPicById;

public:

    TListDefsArray(const TListDefsArray&) = delete;
    TListDefsArray& operator=(const TListDefsArray&) = delete;
};

// The number texts that paragraph records point to: one block per distinct text, all
// released with the holder, so records copied anywhere stay valid while the reader lives.
class TUnitTexts {
public:
    TUnitTexts() = default;
    ~TUnitTexts();
    // The UTF-16 units of the UTF-8 text and their count; null for an empty text.
    uint16_t* Get(const char* utf8, int32_t& units);

    TUnitTexts(const TUnitTexts&) = delete;
    TUnitTexts& operator=(const TUnitTexts&) = delete;

private:
    struct Block {
        uint16_t* units;
        int32_t count;
    };
    std::unordered_map<std::string, Block> fTexts;
};

// A new memory block of UTF-16 units made from UTF-8 text (four bytes per byte of the text),
// with its unit count; null for an empty text. Raises a null-pointer failure without memory.
uint16_t* NewUnitText(const char* utf8, int32_t& units);
