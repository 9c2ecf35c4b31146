// The owning pointer lists of the workbook importer: a CArray of object pointers that
// deletes its objects, with getters counted from 0.
#pragma once
#include <cstdint>
#include <cstring>

#include "BArray.h"

template <class T>
class TXLArray : public CArray {
public:
    TXLArray() : CArray(8, (int16_t)sizeof(T*)) {}
    ~TXLArray() override { DeleteObjects(); }

    void DeleteAll() override { DeleteObjects(); }

    // Takes the object over; when the list cannot grow the object is deleted and the
    // failure goes on.
    void Append(T* object)
    {
        try {
            InsertElementsBefore(GetSize() + 1, &object, 1);
        } catch (...) {
            delete object;
            throw;
        }
    }

    // The object at the 0-based index, or null outside the list.
    T* At(int32_t index) const
    {
        if (index < 0 || index >= GetSize()) return nullptr;
        T* object = nullptr;
        std::memcpy(&object, CArray::ComputeAddress(index + 1), sizeof object);
        return object;
    }

    // Takes the first object out of the list without deleting it.
    T* TakeFirst()
    {
        T* object = At(0);
        if (object) CArray::DeleteElementsAt(1, 1);
        return object;
    }

private:
    void DeleteObjects()
    {
        for (int32_t i = 0; i < GetSize(); i++) delete At(i);
        CArray::DeleteAll();
    }
};
