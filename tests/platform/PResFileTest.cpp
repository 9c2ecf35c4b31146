/*
 * Checks the layout of resource files: writing and reading back, lookup by id, name and index, and
 * the refusal of damaged bytes. Resources are built in memory with R, serialized into a byte
 * vector and parsed into a second PResFile, so no file on disk is involved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "PFiles.h"
#include "PResFile.h"

namespace {
PResFile::Resource R(uint32_t type, int16_t id, std::string name, std::string data)
{
    PResFile::Resource r;
    r.type = type;
    r.id = id;
    r.name = std::move(name);
    r.data.assign(data.begin(), data.end());
    return r;
}
} // namespace

TEST(ResourceFile, LayoutRoundTrip)
{
    PResFile file;
    file.Add(R(0x7374796C, 128, "", "styles"));
    file.Add(R(0x54455854, 1, "text", "body"));
    // A negative id, no data and a name of 300 characters. Names are stored with a one-byte
    // length, so this one comes back cut to 255.
    file.Add(R(0x7374796C, -5, std::string(300, 'n'), ""));
    std::vector<uint8_t> bytes;
    ASSERT_EQ(file.Serialize(bytes), 0);
    // Header: data at 256, the map after the data.
    EXPECT_EQ(bytes[2], 1);
    // Each resource's data has a 4-byte length before it: 10, 8 and 4 bytes. The map is 28 bytes
    // of header, 2 for the type count, 8 for each of two types, 12 for each of three resources,
    // then the two names with their length bytes. That makes 256 + 22 + 343 = 621.
    EXPECT_EQ(bytes.size(), 256u + (4 + 6) + (4 + 4) + 4 + (28 + 2 + 16 + 36 + 1 + 4 + 1 + 255));

    PResFile back;
    ASSERT_EQ(back.Parse(bytes), 0);
    EXPECT_EQ(back.Count(0x7374796C), 2);
    EXPECT_EQ(back.Count(0x54455854), 1);
    const PResFile::Resource* r = back.Find(0x7374796C, 128);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r->data.begin(), r->data.end()), "styles");
    EXPECT_EQ(back.Find(0x54455854, std::string("text"))->id, 1);
    // Index counts from 1 within a type, so 2 is the long-named resource and 3 is past the end.
    EXPECT_EQ(back.Index(0x7374796C, 2)->name.size(), 255u);
    EXPECT_EQ(back.Index(0x7374796C, 3), nullptr);
    EXPECT_TRUE(back.Remove(0x7374796C, 128));
    EXPECT_EQ(back.Count(0x7374796C), 1);

    PResFile empty;
    ASSERT_EQ(empty.Serialize(bytes), 0);
    // Parsing replaces what the object held: the resources left from above are gone afterwards.
    ASSERT_EQ(back.Parse(bytes), 0);
    EXPECT_EQ(back.Size(), 0u);
    // No bytes at all count as an empty file, not as a damaged one.
    EXPECT_EQ(back.Parse({}), 0);
}

TEST(ResourceFile, DamagedLayoutsAreRefused)
{
    PResFile file;
    file.Add(R(1, 1, "name", "0123456789"));
    file.Add(R(2, 2, "", "x"));
    std::vector<uint8_t> good;
    ASSERT_EQ(file.Serialize(good), 0);
    PResFile back;
    // Ten bytes are too few even for the 16-byte header. The loop below starts at 16, where the
    // header is whole but the data and map it points to are cut off.
    EXPECT_EQ(back.Parse(std::vector<uint8_t>(good.begin(), good.begin() + 10)), kMapReadErr);
    for (size_t cut = 16; cut < good.size(); cut += 7)
        EXPECT_EQ(back.Parse(std::vector<uint8_t>(good.begin(), good.begin() + (long)cut)), kMapReadErr) << cut;
    // Random damage never reads outside the bytes (checked by the sanitizers).
    std::mt19937 rng(7);
    // The result is not checked, since a change inside the data bytes can leave a layout that
    // still parses. Each round starts from a fresh copy, so damage does not add up, and the fixed
    // seed repeats the same sequence in each run.
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; k++) bad[rng() % bad.size()] = (uint8_t)rng();
        back.Parse(bad);
    }
}
