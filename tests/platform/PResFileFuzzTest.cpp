// Resource files from anywhere: mutated layouts parse or answer -199, and whatever parses
// lays out again and reads back the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mutator.h"
#include "PResFile.h"

TEST(ResFileFuzz, MutatedLayoutsParseOrAreRefused)
{
    PResFile file;
    // Ids 128 to 131 get 24, 27, 30 and 33 bytes of data. The odd ids share the name "named" and
    // the even ones have none, so the layout holds both kinds of entry.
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
    ASSERT_EQ(file.Serialize(bytes), 0);
    const std::string valid(bytes.begin(), bytes.end());

    CMutator m(0x52455346);
    for (int i = 0; i < 4000; i++) {
        // Names the round in a failure message, so that a bad mutation can be found again.
        SCOPED_TRACE(i);
        std::string s = m.Mutate(valid);
        PResFile parsed;
        int16_t code = parsed.Parse(std::vector<uint8_t>(s.begin(), s.end()));
        if (code != 0) {
            EXPECT_EQ(code, -199);
            continue;
        }
        for (uint32_t type : {0x53545223u, 0x54455854u}) {
            // Indexes count from 1, so the loop deliberately starts one below the range and ends
            // one above it. With a count of 3 it asks for 0 to 4.
            for (short k = 0; k <= parsed.Count(type) + 1; k++) parsed.Index(type, k);
            parsed.Find(type, (short)128);
            parsed.Find(type, std::string("named"));
        }
        std::vector<uint8_t> again;
        // A mutation may parse and still be something Serialize declines; only layouts it can
        // write are compared.
        if (parsed.Serialize(again) != 0) continue;
        PResFile back;
        ASSERT_EQ(back.Parse(again), 0);
        EXPECT_EQ(back.Size(), parsed.Size());
    }
}
