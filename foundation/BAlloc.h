// Memory blocks: raw buffers whose size can be asked from their address alone.
#pragma once
#include <cstddef>
#include <cstdint>

void* low_malloc(unsigned long length);
void* low_realloc(void* block, unsigned long length);
void low_free(void* block);
long low_getsize(const void* block);

void* XAlloc(unsigned long length);
// A failed resize frees the old block and answers null.
void* XRealloc(void* block, unsigned long length);
void* XDuplicate(const void* block);
unsigned long XGetSize(const void* block);
char* XStrDup(const char* s);
char* XStrDup(const unsigned char* pascal);
uint16_t* XStrDup(const uint16_t* s);
void ValidateHeap();

template <class T>
inline void XFree(T*& block)
{
    if (block) low_free((void*)block);
    block = nullptr;
}

// Owns one block made by XAlloc and its kin, freed when the owner goes.
template <class T>
struct XOwnedBlock {
    T* p = nullptr;
    XOwnedBlock() = default;
    XOwnedBlock(const XOwnedBlock&) = delete;
    XOwnedBlock& operator=(const XOwnedBlock&) = delete;
    ~XOwnedBlock() { XFree(p); }
};

inline long Min(long a, long b) { return a < b ? a : b; }
inline long Max(long a, long b) { return a > b ? a : b; }

// Releases a memory block through a variable that is cleared.
inline void disposeIf(void*& p)
{
    low_free(p);
    p = nullptr;
}
