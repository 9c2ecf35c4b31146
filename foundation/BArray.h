// The growable array of fixed-size elements, numbered from 1, with ordered insertion
// and bisection search through an overridable comparison.
#pragma once
#include <cstdint>

#include "BBase.h"

class CArray;

// Search callback: compares the item with element index; negative sends the search lower.
typedef int16_t (*CArraySearchProc)(int32_t index, const void* item, CArray* array);

class CArray : public CBase {
public:
    // Elements are copied as bytes, never constructed or destroyed: a subclass that
    // stores pointers frees what they point to in its own destructor.
    CArray(int32_t initialCount, int16_t elementSize);
    ~CArray() override;

    virtual int32_t GetSize() const;
    // Sizes the capacity for n elements (steps of 24); the count does not change.
    virtual void SetArraySize(int32_t n);
    virtual void InsertElementsBefore(int32_t index, const void* source, int32_t n);
    // Inserts a copy of the item where the search puts it, before an equal element met.
    virtual void InsertElementInOrder(const void* item);
    virtual void ReplaceElementsAt(int32_t index, const void* source, int32_t n);
    virtual void DeleteElementsAt(int32_t index, int32_t n);
    // Deletes the element equal to the item, if any; answers the index the search gave.
    virtual int32_t DeleteElement(const void* item);
    virtual void DeleteAll();
    // One element delivers exactly its element size; several arrive at the slot stride.
    virtual void GetElementsAt(int32_t index, void* destination, int32_t n) const;
    // An equal element's index, or where the item would go.
    virtual int32_t GetEqualItemNo(const void* item);
    // Null outside 1..count; valid until the capacity changes.
    virtual void* ComputeAddress(int32_t index) const;
    virtual bool IsEmpty() const;
    // Compares the first signed 32-bit word of each: -1, 0 or 1.
    virtual int16_t CompareElements(const void* item, const void* element);
    // Bisection search: answers 1 when an element compared equal; stores the index.
    virtual int16_t DoSearchElement(CArraySearchProc proc, const void* item, int32_t* index);

    int32_t fCount;
    int16_t fElemSize;
    int16_t fElemShift;  // slot stride is 1 << fElemShift
    int32_t fGrowBy;     // always 24
    int32_t fAllocated;  // capacity in elements
    char* fElements;     // memory block; null until the first SetArraySize

    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
};

// Address of element index without a range test.
void* ComputeAddress(CArray* array, int32_t index);
// The default search callback: the array's CompareElements(item, element index).
int16_t TestElements(int32_t index, const void* item, CArray* array);
