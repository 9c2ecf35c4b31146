/*
 * Exercises two lookup trees through Insert, Search and Delete: one keyed by short strings, the
 * other by ranges of 32-bit numbers. Each test fills a tree of its own with addresses from one
 * shared array, then compares the result code and the pointer that Search hands back. Deletions
 * are followed by new searches, so a lost or misplaced neighbour shows up as a wrong code or a
 * wrong address.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BTree.h"

namespace {
// Only the addresses matter: each element stands for one payload, and its contents are not read.
// The longest key list needs 15 of them.
int gData[64];
}

TEST(LitTree, KeysIgnoreCaseAndHyphen)
{
    CLitTree tree;
    void* d = nullptr;
    EXPECT_EQ(tree.Search("en", &d), kTreeNotFound);
    EXPECT_EQ(tree.Delete("en"), kTreeNotFound);

    EXPECT_EQ(tree.Insert("en", &gData[0]), kTreeDone);
    EXPECT_EQ(tree.Insert("fr", &gData[1]), kTreeDone);
    EXPECT_EQ(tree.Insert("de", &gData[2]), kTreeDone);
    // Equal to the stored "en" once case is ignored. The searches below still expect gData[0] for
    // "en", so a refused insert must not replace the payload.
    EXPECT_EQ(tree.Insert("EN", &gData[3]), kTreeDuplicate);

    struct Case { const char* key; void* data; };
    for (Case c : {Case{"FR", &gData[1]}, Case{"f-r", &gData[1]}, Case{"en", &gData[0]},
                   Case{"De", &gData[2]}}) {
        d = nullptr;
        EXPECT_EQ(tree.Search(c.key, &d), kTreeDone) << c.key;
        EXPECT_EQ(d, c.data) << c.key;
    }
    // An address that is not in the tree is planted first, to show that a miss leaves the caller's
    // pointer as it was.
    d = &gData[9];
    EXPECT_EQ(tree.Search("es", &d), kTreeNotFound);
    EXPECT_EQ(d, &gData[9]);
}

TEST(LitTree, LongKeysAreCutToSevenCharacters)
{
    CLitTree tree;
    EXPECT_EQ(tree.Insert("abcdefghijklmnopqrstuvwxyz", &gData[0]), kTreeDone);
    // The 26 letters were stored as "abcdefg", so this key collides with them. "abcdef" further
    // down has only six characters and stays a different key.
    EXPECT_EQ(tree.Insert("ABCDEFG", &gData[1]), kTreeDuplicate);
    void* d = nullptr;
    EXPECT_EQ(tree.Search("abcdefgXYZ", &d), kTreeDone);
    EXPECT_EQ(d, &gData[0]);
    EXPECT_EQ(tree.Search("abcdefghijklmnopqrstuvwxyz", &d), kTreeDone);
    EXPECT_EQ(tree.Search("abcdef", &d), kTreeNotFound);
    EXPECT_EQ(tree.Delete("abcdefg"), kTreeDone);
    EXPECT_EQ(tree.Search("abcdefghij", &d), kTreeNotFound);
}

// Deletes every key in turn from trees built in several orders (leaves, nodes with one
// child, nodes with two, the root) and checks that exactly the others stay findable.
TEST(LitTree, DeleteKeepsTheRest)
{
    // In an unbalanced tree the sorted and reverse-sorted lists become chains, while the other two
    // branch on both sides.
    const std::vector<std::vector<std::string>> orders = {
        {"m", "f", "t", "c", "h", "p", "w", "a", "d", "g", "k", "n", "r", "v", "z"},
        {"a", "b", "c", "d", "e", "f"},
        {"f", "e", "d", "c", "b", "a"},
        {"d", "b", "f", "a", "c", "e", "g"},
    };
    for (const auto& keys : orders) {
        for (size_t gone = 0; gone < keys.size(); gone++) {
            CLitTree tree;
            // The payload index equals the key index, which the check on d below relies on. A
            // failed insert ends the test, since the later results would mean nothing.
            for (size_t i = 0; i < keys.size(); i++) ASSERT_EQ(tree.Insert(keys[i].c_str(), &gData[i]), kTreeDone);
            EXPECT_EQ(tree.Delete(keys[gone].c_str()), kTreeDone);
            EXPECT_EQ(tree.Delete(keys[gone].c_str()), kTreeNotFound);
            for (size_t i = 0; i < keys.size(); i++) {
                void* d = nullptr;
                if (i == gone) {
                    EXPECT_EQ(tree.Search(keys[i].c_str(), &d), kTreeNotFound);
                } else {
                    EXPECT_EQ(tree.Search(keys[i].c_str(), &d), kTreeDone) << keys[i] << " after " << keys[gone];
                    EXPECT_EQ(d, &gData[i]);
                }
            }
            // The tree stays usable: the key goes back in.
            EXPECT_EQ(tree.Insert(keys[gone].c_str(), &gData[gone]), kTreeDone);
        }
        // Emptying the whole tree, root first each time.
        CLitTree tree;
        for (size_t i = 0; i < keys.size(); i++) tree.Insert(keys[i].c_str(), &gData[i]);
        for (size_t i = 0; i < keys.size(); i++) EXPECT_EQ(tree.Delete(keys[i].c_str()), kTreeDone);
        void* d;
        EXPECT_EQ(tree.Search(keys[0].c_str(), &d), kTreeNotFound);
    }
}

TEST(NumTree, Ranges)
{
    CNumTree tree;
    void* d = nullptr;
    EXPECT_EQ(tree.Search(0x41, &d), kTreeNotFound);
    EXPECT_EQ(tree.Insert(0x0000, 0x007F, &gData[0]), kTreeDone);
    EXPECT_EQ(tree.Insert(0x0080, 0x00FF, &gData[1]), kTreeDone);
    // This starts where an existing range starts, so it is refused. The miss expected for 0x100
    // below shows that the stored range was not widened to 0x0FFF.
    EXPECT_EQ(tree.Insert(0x0080, 0x0FFF, &gData[2]), kTreeDuplicate);
    EXPECT_EQ(tree.Insert(0x7FFFFFFF, 0x7FFFFFFF, &gData[3]), kTreeDone);
    // 0x7FFFFFFF and 0x80000000 are neighbours only when compared as unsigned; a signed comparison
    // would sort the second below zero.
    EXPECT_EQ(tree.Insert(0x80000000, 0xFFFFFFFF, &gData[4]), kTreeDone);
    EXPECT_EQ(tree.Insert(0x0400, 0x04FF, &gData[5]), kTreeDone);

    struct Case { uint32_t v; int16_t code; void* data; };
    const Case cases[] = {
        {0x41, kTreeDone, &gData[0]},   {0x00, kTreeDone, &gData[0]},   {0x7F, kTreeDone, &gData[0]},
        {0xE9, kTreeDone, &gData[1]},   {0x100, kTreeNotFound, nullptr}, {0x0410, kTreeDone, &gData[5]},
        {0x7FFFFFFF, kTreeDone, &gData[3]}, {0x80000000, kTreeDone, &gData[4]},
        {0xFFFFFFFF, kTreeDone, &gData[4]}, {0x7FFFFFFE, kTreeNotFound, nullptr},
    };
    for (const Case& c : cases) {
        d = nullptr;
        EXPECT_EQ(tree.Search(c.v, &d), c.code) << std::hex << c.v;
        EXPECT_EQ(d, c.data) << std::hex << c.v;
    }

    // Delete goes by the first value of a range: 1 lies inside 0 to 0x7F but starts nothing, so it
    // is not found.
    EXPECT_EQ(tree.Delete(0x0001), kTreeNotFound);
    EXPECT_EQ(tree.Delete(0x0000), kTreeDone);
    EXPECT_EQ(tree.Search(0x41, &d), kTreeNotFound);
    EXPECT_EQ(tree.Search(0xE9, &d), kTreeDone);
    EXPECT_EQ(d, &gData[1]);
    EXPECT_EQ(tree.Delete(0x80000000), kTreeDone);
    EXPECT_EQ(tree.Search(0x90000000, &d), kTreeNotFound);
    EXPECT_EQ(tree.Search(0x7FFFFFFF, &d), kTreeDone);
}
