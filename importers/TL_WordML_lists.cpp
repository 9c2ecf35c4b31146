// List holders of the WordprocessingML reader.
#include "TL_WordML_lists.h"

#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BPicture.h"

void ClearListLevels(XListLevel* levels, int count)
{
    for (int i = 0; i < count; i++) {
        XFree(levels[i].levelText);
        levels[i].levelTextLength = 0;
        ClearForm(levels[i].levelForm);
    }
}

TListDef::TListDef() { std::memset(&fDef, 0, sizeof fDef); }
TListDef::~TListDef() { ClearListLevels(fDef.listLevel, kListLevels); }

TListOvr::TListOvr() { std::memset(&fOvr, 0, sizeof fOvr); }
TListOvr::~TListOvr() { ClearListLevels(fOvr.listLevel, kListLevels); }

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

template <class T>
void Append(CArray* array, T* element)
{
    array->InsertElementsBefore(array->fCount + 1, &element, 1);
}

} // namespace

TListDefsArray::TListDefsArray() : fDefs(nullptr), fOvrs(nullptr), fPics(nullptr)
{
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
    if (!def || GetListDef(def->fDef.listDefId)) return 0;
    Append(fDefs, def);
    return 1;
}

short TListDefsArray::AddListOvr(TListOvr* ovr)
{
    if (!ovr || GetListOvr(ovr->fOvr.listIlfo)) return 0;
    Append(fOvrs, ovr);
    return 1;
}

short TListDefsArray::AddListPic(TListPic* pic)
{
    if (!pic || GetListPic(pic->fBulletId)) return 0;
    Append(fPics, pic);
    return 1;
}

TListDef* TListDefsArray::GetListDef(long id)
{
    for (long i = 1; i <= fDefs->fCount; i++) {
        TListDef* def = ElementAt<TListDef>(fDefs, i);
        if (def && (uint32_t)def->fDef.listDefId == (uint32_t)id) return def;
    }
    return nullptr;
}

TListOvr* TListDefsArray::GetListOvr(long id)
{
    for (long i = 1; i <= fOvrs->fCount; i++) {
        TListOvr* ovr = ElementAt<TListOvr>(fOvrs, i);
        if (ovr && (uint32_t)ovr->fOvr.listIlfo == (uint32_t)id) return ovr;
    }
    return nullptr;
}

TListPic* TListDefsArray::GetListPic(long id)
{
    for (long i = 1; i <= fPics->fCount; i++) {
        TListPic* pic = ElementAt<TListPic>(fPics, i);
        if (pic && (uint32_t)pic->fBulletId == (uint32_t)id) return pic;
    }
    return nullptr;
}

TListDef* TListDefsArray::GetOverridedListDef(long n)
{
    TListOvr* ovr = GetListOvr(n);
    return ovr ? GetListDef(ovr->fOvr.listIlst) : nullptr;
}
