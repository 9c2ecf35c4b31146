#include "BAlloc.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <unordered_map>

// Blocks are plain malloc buffers; a table of live blocks gives their sizes and lets
// foreign addresses be recognised and ignored. One thread only, as everywhere.
namespace {
// Addresses are kept disguised, so that the table itself does not make a lost block look
// reachable to a leak checker.
constexpr uintptr_t kDisguise = (uintptr_t)0xA5A5A5A5A5A5A5A5ull;
inline uintptr_t Key(const void* p) { return (uintptr_t)p ^ kDisguise; }

std::unordered_map<uintptr_t, unsigned long>& Blocks()
{
    static auto* table = new std::unordered_map<uintptr_t, unsigned long>;
    return *table;
}
// A document's models free many small nodes and a few large blocks (list definitions,
// record arrays, parsed trees). With fast bins, every large free first merges all the small
// chunks freed before it, again and again; without them small chunks go through the
// per-thread caches and are merged as they are freed. Large blocks come from their own
// mappings, so freeing one returns it at once instead of fragmenting the heap.
struct XHeapSetup {
    XHeapSetup()
    {
        mallopt(M_MXFAST, 0);
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    }
};
const XHeapSetup sHeapSetup;
} // namespace

void* low_malloc(unsigned long length)
{
    void* p = std::malloc(length ? length : 1);
    if (!p) return nullptr;
    try {
        Blocks()[Key(p)] = length;
    } catch (...) {
        std::free(p);
        return nullptr;
    }
    return p;
}

void* low_realloc(void* block, unsigned long length)
{
    if (!block) return low_malloc(length);
    auto& table = Blocks();
    auto it = table.find(Key(block));
    if (it == table.end()) return nullptr;
    void* n = std::realloc(block, length ? length : 1);
    if (!n) {
        table.erase(it);
        std::free(block);
        return nullptr;
    }
    if (n == block) {
        it->second = length;
        return n;
    }
    table.erase(it);
    try {
        table[Key(n)] = length;
    } catch (...) {
        std::free(n);
        return nullptr;
    }
    return n;
}

void low_free(void* block)
{
    if (!block) return;
    auto& table = Blocks();
    auto it = table.find(Key(block));
    if (it == table.end()) return;
    table.erase(it);
    std::free(block);
}

long low_getsize(const void* block)
{
    if (!block) return -1;
    auto& table = Blocks();
    auto it = table.find(Key(block));
    return it == table.end() ? -1 : (long)it->second;
}

void* XAlloc(unsigned long length)
{
    return low_malloc(length < 4 ? 4 : length);
}

void* XRealloc(void* block, unsigned long length)
{
    if (length < 4) length = 4;
    if (!block) return low_malloc(length);
    return low_realloc(block, length);
}

void* XDuplicate(const void* block)
{
    long size = low_getsize(block);
    if (size < 0) return nullptr;
    void* copy = low_malloc((unsigned long)size);
    if (copy && size) std::memcpy(copy, block, (size_t)size);
    return copy;
}

unsigned long XGetSize(const void* block)
{
    return (unsigned long)low_getsize(block);
}

char* XStrDup(const char* s)
{
    if (!s) return nullptr;
    size_t n = std::strlen(s) + 1;
    char* d = (char*)XAlloc(n);
    if (d) std::memcpy(d, s, n);
    return d;
}

char* XStrDup(const unsigned char* pascal)
{
    if (!pascal) return nullptr;
    size_t n = pascal[0];
    char* d = (char*)XAlloc(n + 1);
    if (!d) return nullptr;
    std::memcpy(d, pascal + 1, n);
    d[n] = 0;
    return d;
}

uint16_t* XStrDup(const uint16_t* s)
{
    if (!s) return nullptr;
    // The length is a 16-bit count; a longer string is cut so the copy stays in bounds,
    // and never between the two halves of a surrogate pair.
    size_t n = 0;
    while (s[n] && n < 32767) n++;
    if (n == 32767 && s[n] && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) n--;
    uint16_t* d = (uint16_t*)XAlloc((n + 1) * 2);
    if (!d) return nullptr;
    std::memcpy(d, s, n * 2);
    d[n] = 0;
    ValidateHeap();
    return d;
}

void ValidateHeap() {}
