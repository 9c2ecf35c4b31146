// Cell references from anywhere: read as cells and ranges, and every in-range cell written
// back reads as itself.
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "TL_XLML_refs.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* const refs[] = {"A1", "XFD1048576", "$B$2", "b2:c3", "AZ12:ZZ99", "C", "12"};
    for (const char* r : refs) fuzz::Seed(r[0] == '$' ? "absolute" : r, r);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string ref((const char*)data, size);
    ref = ref.c_str(); // the readers take C strings
    int32_t col = -1, row = -1;
    REF2colnrow(ref.c_str(), col, row);
    FUZZ_CHECK(col >= 0 && col <= kRefSaturation && row >= 0 && row <= kRefSaturation);
    int32_t c1, r1, c2, r2;
    REF2range(ref.c_str(), c1, r1, c2, r2);
    FUZZ_CHECK(c1 >= 0 && c1 <= kRefSaturation && r1 >= 0 && r1 <= kRefSaturation);
    FUZZ_CHECK(c2 >= 0 && c2 <= kRefSaturation && r2 >= 0 && r2 <= kRefSaturation);
    if (col > 0 && row > 0 && col <= kMaxSheetColumn && row <= kMaxSheetRow) {
        char out[32];
        std::memset(out, 0x55, sizeof out);
        colnrow2REF(col, row, out);
        FUZZ_CHECK(std::memchr(out, 0, 20) != nullptr);
        int32_t col2 = -1, row2 = -1;
        REF2colnrow(out, col2, row2);
        FUZZ_CHECK(col2 == col && row2 == row);
    }
    // Any pair of numbers, the extremes included, fits the 20 bytes promised.
    if (size >= 8) {
        int32_t a, b;
        std::memcpy(&a, data, 4);
        std::memcpy(&b, data + 4, 4);
        char out[20];
        colnrow2REF(a, b, out);
        FUZZ_CHECK(std::memchr(out, 0, sizeof out) != nullptr);
        In(a, b, col);
    }
    return 0;
}
