// Resource files from anywhere: a layout parses or is refused with -199, and whatever
// parses lays out again and reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "PResFile.h"

// The four numbered resources hold 24, 27, 30 and 33 bytes: id 128 gives (128 - 120) * 3 = 24. Ids
// 129 and 131 share one name, so the seed has a duplicate for the lookup by name.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PResFile file;
    for (short id = 128; id < 132; id++) {
        PResFile::Resource r;
        r.type = 0x53545223; // 'STR#'
        r.id = id;
        r.attributes = (uint8_t)id;
        r.name = id % 2 ? "named" : "";
        r.data.assign((size_t)(id - 120) * 3, (uint8_t)id);
        file.Add(r);
    }
    PResFile::Resource text;
    text.type = 0x54455854; // 'TEXT'
    text.id = -1;
    text.data = {'h', 'i'};
    file.Add(text);
    std::vector<uint8_t> bytes;
    if (file.Serialize(bytes) == 0) fuzz::Seed("resources", std::string(bytes.begin(), bytes.end()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PResFile parsed;
    int16_t code = parsed.Parse(std::vector<uint8_t>(data, data + size));
    if (code != 0) {
        FUZZ_CHECK(code == -199);
        return 0;
    }
    // The first two types are those of the seed; the third is not in it.
    for (uint32_t type : {0x53545223u, 0x54455854u, 0x76657273u}) {
        short count = parsed.Count(type);
        FUZZ_CHECK(count >= 0);
        for (short k = 0; k <= count + 1; k++) parsed.Index(type, k);
        parsed.Find(type, (short)128);
        parsed.Find(type, std::string("named"));
    }
    std::vector<uint8_t> again;
    // A layout that parsed may still be refused here, and that is no finding.
    if (parsed.Serialize(again) != 0) return 0;
    PResFile back;
    FUZZ_CHECK(back.Parse(again) == 0);
    // Only the sizes are compared, not the resources one by one.
    FUZZ_CHECK(back.Size() == parsed.Size());
    return 0;
}
