/*
 * Keeps fixed-size elements as raw bytes in one heap block, each in a slot whose width is a power
 * of two. Inserting grows the block first and then opens a gap, while deleting closes the gap
 * first and then lets the block shrink. Ordered insertion, deletion by value and lookup share one
 * bisection, which reaches the virtual CompareElements through TestElements, so overriding that
 * method changes the order for all three. The bisection relies on the elements already being
 * sorted by the same comparison.
 */
#include "BArray.h"

#include <cstring>

#include "BAlloc.h"
#include "BFailure.h"

namespace {
// Largest store the array asks for; beyond it a growth fails like a short allocation.
const uint64_t kMaxStoreBytes = 0x7FFFFFFFu;

inline size_t Stride(const CArray* a)
{
    return (size_t)1 << a->fElemShift;
}

// Copies n elements between slot-stride layouts: full strides, then the last element's own
// size, so no more than fElemSize bytes beyond the last full stride are read.
inline void CopyElements(char* dst, const char* src, int32_t n, const CArray* a)
{
    // For 6-byte elements in 8-byte slots, three elements copy 2 * 8 + 6 = 22 bytes, so a buffer
    // for a single element needs just 6.
    if (n <= 0) return;
    size_t bytes = (size_t)(n - 1) * Stride(a) + (size_t)a->fElemSize;
    std::memmove(dst, src, bytes);
}
} // namespace

CArray::CArray(int32_t initialCount, int16_t elementSize)
    : fCount(0), fElemSize(elementSize), fElemShift(0), fGrowBy(24), fAllocated(0), fElements(nullptr)
{
    // Finds the smallest shift whose power of two holds an element: size 6 gives shift 3 and
    // 8-byte slots, size 4 gives shift 2. The initial count only reserves capacity; fCount stays
    // 0.
    int16_t shift = 0;
    if (elementSize > 0)
        while ((((uint32_t)elementSize - 1) >> shift) != 0) shift++;
    fElemShift = shift;
    SetArraySize(initialCount);
}

CArray::~CArray()
{
    XFree(fElements);
}

int32_t CArray::GetSize() const
{
    return fCount;
}

void CArray::SetArraySize(int32_t n)
{
    if (!fElements) {
        fElements = (char*)XAlloc(0);
        FailedNIL(fElements, 163, "BArray");
    }
    if (n < 0) n = 0;
    // Shrinking waits until at least fGrowBy slots are spare, so alternating inserts and deletes
    // seldom resize the block.
    if (!(n > fAllocated || fAllocated - n >= fGrowBy)) return;
    int32_t capacity = fAllocated;
    if (fGrowBy != 0) {
        // Rounds to the next multiple strictly above n: 23 gives 24, but 24 gives 48. The sum is
        // 64-bit so that it cannot wrap before the limit test.
        int64_t c = ((int64_t)n + fGrowBy) / fGrowBy * fGrowBy;
        uint64_t bytes = (uint64_t)c << fElemShift;
        if (c > INT32_MAX || bytes > kMaxStoreBytes) {
            XFree(fElements);
            fAllocated = 0;
            fCount = 0;
            Failure(kFailNil, 163, "BArray");
        }
        capacity = (int32_t)c;
    }
    if (capacity != fAllocated) {
        fElements = (char*)XRealloc(fElements, (unsigned long)capacity << fElemShift);
        // XRealloc has already freed the old block, so the elements are gone. Clearing both counts
        // before the failure is raised leaves a consistent empty array.
        if (!fElements) {
            fAllocated = 0;
            fCount = 0;
        }
        FailedNIL(fElements, 163, "BArray");
    }
    fAllocated = capacity;
}

void CArray::InsertElementsBefore(int32_t index, const void* source, int32_t n)
{
    if (n <= 0) return;
    // Tested in 64 bits before the 32-bit sum below is formed.
    if ((int64_t)fCount + n > INT32_MAX) Failure(kFailNil, __LINE__, "BArray");
    if (fCount + n > fAllocated) SetArraySize(fCount + n);
    // The address is taken after the resize because the block may have moved. The source must lie
    // outside this array, since the resize and the shift happen before it is read. An index of
    // fCount + 1 appends.
    char* at = fElements + ((size_t)(index - 1) << fElemShift);
    size_t stride = Stride(this);
    if (index <= fCount) std::memmove(at + (size_t)n * stride, at, (size_t)(fCount - index + 1) * stride);
    if (n == 1 && stride == 4 && fElemSize == 4 && ((uintptr_t)at & 1) == 0 && ((uintptr_t)source & 1) == 0)
        std::memcpy(at, source, 4); // one word
    else
        CopyElements(at, (const char*)source, n, this);
    fCount += n;
}

void CArray::InsertElementInOrder(const void* item)
{
    int32_t index = 1;
    DoSearchElement(TestElements, item, &index);
    if (index < 1) index = fCount + 1;
    InsertElementsBefore(index, item, 1);
}

void CArray::ReplaceElementsAt(int32_t index, const void* source, int32_t n)
{
    if (n <= 0) return;
    CopyElements(fElements + ((size_t)(index - 1) << fElemShift), (const char*)source, n, this);
}

void CArray::DeleteElementsAt(int32_t index, int32_t n)
{
    if (n <= 0) return;
    size_t stride = Stride(this);
    int32_t after = fCount - (index - 1) - n;
    if (after > 0) {
        char* at = fElements + ((size_t)(index - 1) << fElemShift);
        std::memmove(at, at + (size_t)n * stride, (size_t)after * stride);
    }
    // The tail has been moved down before this call, because shrinking the block could cut it off.
    SetArraySize(fCount - n);
    fCount -= n;
}

int32_t CArray::DeleteElement(const void* item)
{
    int32_t index = 0;
    if (DoSearchElement(TestElements, item, &index)) DeleteElementsAt(index, 1);
    return index;
}

void CArray::DeleteAll()
{
    if (fCount > 0) DeleteElementsAt(1, fCount);
}

void CArray::GetElementsAt(int32_t index, void* destination, int32_t n) const
{
    if (n <= 0) return;
    CopyElements((char*)destination, fElements + ((size_t)(index - 1) << fElemShift), n, this);
}

int32_t CArray::GetEqualItemNo(const void* item)
{
    int32_t index = 0;
    DoSearchElement(TestElements, item, &index);
    return index;
}

void* CArray::ComputeAddress(int32_t index) const
{
    if (index < 1 || index > fCount) return nullptr;
    return fElements + ((size_t)(index - 1) << fElemShift);
}

bool CArray::IsEmpty() const
{
    return fCount == 0;
}

int16_t CArray::CompareElements(const void* item, const void* element)
{
    // Elements shorter than a word are read only as far as they go.
    size_t n = fElemSize < 4 ? (size_t)(fElemSize > 0 ? fElemSize : 0) : 4;
    int32_t a = 0, b = 0;
    std::memcpy(&a, item, n);
    std::memcpy(&b, element, n);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int16_t CArray::DoSearchElement(CArraySearchProc proc, const void* item, int32_t* index)
{
    if (fCount == 0) {
        *index = 1;
        return 0;
    }
    // With 10, 20, 30 and item 25, mid 2 compares higher and mid 3 lower, so the loop ends with
    // index 3, the place to insert before. Among equal elements the index is whichever one the
    // bisection meets first.
    int32_t lo = 1, hi = fCount, mid = 1;
    int16_t r = 0;
    do {
        mid = (lo + hi) >> 1;
        r = proc(mid, item, this);
        if (r < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    } while (r != 0 && lo <= hi);
    if (r == 0) {
        *index = mid;
        return 1;
    }
    int32_t at = r >= 1 ? mid + 1 : mid;
    *index = (at < 1 || at > fCount + 1) ? 0 : at;
    return 0;
}

void* ComputeAddress(CArray* array, int32_t index)
{
    return array->fElements + ((size_t)(index - 1) << array->fElemShift);
}

int16_t TestElements(int32_t index, const void* item, CArray* array)
{
    return array->CompareElements(item, ComputeAddress(array, index));
}
