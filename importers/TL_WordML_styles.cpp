// Style holders of the WordprocessingML reader.
#include "TL_WordML_styles.h"

#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BString.h"

void SetStyleString(char*& field, const char* value)
{
    XFree(field);
    if (value) {
        field = XStrDup(value);
        FAILED_NIL(field);
    }
}

TStyle::TStyle(CWordMLImporter* reader, short condition)
    : fSubStyles(nullptr), fCondition(condition), fType(0), fDefault(0), fStyleId(nullptr),
      fName(nullptr), fBasedOn(nullptr), fNext(nullptr), fLink(nullptr), fIndex(0), fPriority(0),
      fFlags(0)
{
    fSubStyles = new (std::nothrow) TStyleList;
    FAILED_NIL(fSubStyles);
    DefPage(fPage, 2);
    DefRule(fRule);
    DefForm(fForm);
    (void)reader;
}

TStyle::~TStyle()
{
    deleteIf(fSubStyles);
    ClearForm(fForm);
    ClearRule(fRule);
    ClearPage(fPage);
    XFree(fStyleId);
    XFree(fName);
    XFree(fBasedOn);
    XFree(fNext);
    XFree(fLink);
}

TStyleList::TStyleList() : CArray(0, sizeof(TStyle*)) {}

TStyleList::~TStyleList()
{
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        deleteIf(style);
    }
}

void TStyleList::AddStyle(TStyle* style)
{
    if (!style || fCount >= kMaxStyleConditions) return;
    InsertElementsBefore(fCount + 1, &style, 1);
}

TStyle* TStyleList::GetStyleByIndx(long i)
{
    void* at = ComputeAddress((int32_t)(i + 1));
    return at ? *(TStyle**)at : nullptr;
}

TStyle* TStyleList::GetStyleByAttr(short condition)
{
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        if (style && style->fCondition == condition) return style;
    }
    return nullptr;
}

TStylesArray::TStylesArray() : CArray(0, sizeof(TStyle*)), fDocDefaults(nullptr)
{
    fDocDefaults = new (std::nothrow) TStyle(nullptr, 0);
    FAILED_NIL(fDocDefaults);
    SetStyleString(fDocDefaults->fName, "docDefaults");
}

TStylesArray::~TStylesArray()
{
    deleteIf(fDocDefaults);
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        deleteIf(style);
    }
}

short TStylesArray::AddStyle(TStyle* style)
{
    if (!style || GetStyle(style->fStyleId)) return 0;
    style->fIndex = fCount + 1;
    InsertElementsBefore(fCount + 1, &style, 1);
    return 1;
}

TStyle* TStylesArray::GetStyle(const char* id)
{
    if (!id) return nullptr;
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        if (style && style->fStyleId && Bstrcmp(style->fStyleId, id, 0) == 0) return style;
    }
    return nullptr;
}

const char* TStylesArray::GetDefStyle(short type)
{
    for (long i = 1; i <= fCount; i++) {
        TStyle* style = *(TStyle**)ComputeAddress(i);
        if (style && style->fType == type && style->fDefault == 1) return style->fStyleId;
    }
    return nullptr;
}

long TStylesArray::GetStyleIndx(const char* id)
{
    TStyle* style = GetStyle(id);
    return style ? style->fIndex : -1;
}
