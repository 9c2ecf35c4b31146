// The numbering of a WordprocessingML document while it is read: list definitions, list
// instances with their overrides and picture bullets, found by their numbers.
#pragma once
#include <cstdint>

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
