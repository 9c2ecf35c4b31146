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

class TListDef : public CBase {
public:
    TListDef();
    ~TListDef() override;
    XListDef fDef;
};

class TListOvr : public CBase {
public:
    TListOvr();
    ~TListOvr() override;
    XListOvr fOvr;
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

    CArray* fDefs;
    CArray* fOvrs;
    CArray* fPics;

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
