/*
 * Takes pictures through their life: written to a stream and read back, copied, and filled with
 * plain or compressed bytes. A picture keeps its rectangles, name and flags as attributes of its
 * node, and puts image bytes and shape text into child nodes that exist only when there is
 * something to store. The tests write a picture, look at the node itself, then build a second
 * picture from the same stream.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BPicture.h"
#include "BStorage.h"
#include "ModelSupport.h"

namespace {

// Text nodes between the elements are skipped, so line breaks in the tree do not count as
// children.
std::vector<std::string> ChildNames(CStream& e)
{
    std::vector<std::string> out;
    for (xmlNode* n = e.Node()->children; n; n = n->next)
        if (n->type == XML_ELEMENT_NODE) out.push_back((const char*)n->name);
    return out;
}

} // namespace

TEST(Picture, EmptyPictureIsAttributesAlone)
{
    // The order is top, left, bottom, right, so 1440 comes back as b and 2880 as r.
    Rect r{0, 0, 1440, 2880};
    CPicture p(r);
    CStream e(nullptr, "Picture000001", 1);
    EXPECT_EQ(p.Write(&e), 0);
    EXPECT_TRUE(ChildNames(e).empty());
    EXPECT_EQ(Attr(e, "fRect"), "t0l0b1440r2880");
    EXPECT_EQ(Attr(e, "fOriginalRect"), "t0l0b1440r2880");
    EXPECT_EQ(Attr(e, "fCropRect"), "t0l0b0r0");
    EXPECT_EQ(Attr(e, "fName"), "");
    CPicture back(&e);
    EXPECT_EQ(back.GetPictPicSize(), 0u);
    EXPECT_EQ(back.GetPictRTFSize(), 0u);
    EXPECT_EQ(back.GetPictPicData(), nullptr);
    EXPECT_EQ(back.GetPictRTFData(), nullptr);
    EXPECT_EQ(back.GetPictRect()->right, 2880);
}

TEST(Picture, BytesAndShapeTextRoundTrip)
{
    Rect r{1, 2, 3, 4};
    const char shape[] = "{\\shp{\\*\\shpinst}}";
    unsigned char bytes[] = {0x89, 'P', 0};
    // The size leaves out the closing zero of the literal. Reading adds a zero byte after the text
    // without counting it, which is why the string comparison at the end works.
    CPicture p(6, r, 3, sizeof shape - 1, bytes, (void*)shape, 0);
    // fName is a heap block of the picture, so it is resized in place of being pointed elsewhere.
    // The 16 bytes hold nine characters and the zero.
    p.fName = (char*)XRealloc(p.fName, 16);
    std::strcpy(p.fName, "shape <1>");
    p.fFlag = 1;
    CStream e(nullptr, "Picture000002", 1);
    ASSERT_EQ(p.Write(&e), 0);
    EXPECT_EQ(ChildNames(e), (std::vector<std::string>{"PIC-DATA", "RTF-DATA"}));
    CStream data(&e, "PIC-DATA", 0);
    // The bytes 89 50 00 in base64 are "iVAA", and the line ends with CR LF.
    EXPECT_EQ(Content(data), "iVAA\r\n");
    EXPECT_EQ(Attr(e, "fName"), "shape %3C1%3E");

    CPicture back(&e);
    EXPECT_STREQ(back.GetPictName(), "shape <1>");
    EXPECT_EQ(back.GetPictFlag(), 1);
    EXPECT_EQ(back.GetPictType(), 6);
    ASSERT_EQ(back.GetPictPicSize(), 3u);
    EXPECT_EQ(std::memcmp(back.GetPictPicData(), bytes, 3), 0);
    ASSERT_EQ(back.GetPictRTFSize(), sizeof shape - 1);
    EXPECT_STREQ((char*)back.GetPictRTFData(), shape); // followed by a zero byte
}

TEST(Picture, CopiesAreIndependent)
{
    Rect r{0, 0, 10, 10};
    unsigned char bytes[] = {1, 2, 3, 4};
    CPicture* source = new CPicture(7, r, 4, 2, bytes, (void*)"ab", 0);
    // The copy has to duplicate both data blocks and the name. With shared pointers, deleting the
    // source would leave the copy reading freed memory and freeing it again.
    CPicture* copy = new CPicture(source);
    EXPECT_NE(copy->GetPictPicData(), source->GetPictPicData());
    EXPECT_NE(copy->GetPictName(), source->GetPictName());
    delete source; // either may go first
    EXPECT_EQ(std::memcmp(copy->GetPictPicData(), bytes, 4), 0);
    EXPECT_EQ(std::memcmp(copy->GetPictRTFData(), "ab", 2), 0);
    EXPECT_EQ(copy->GetPictType(), 7);
    CPicture* second = new CPicture(copy);
    delete copy;
    delete second;
}

TEST(Picture, CompressedDataIsInflated)
{
    std::string plain;
    // A fixed seed gives the same letters in each run. Random letters from 26 carry almost five
    // bits each, so the packed size stays well above a tenth of 1000.
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; i++) {
        seed = seed * 1103515245u + 12345u;
        plain += (char)('a' + (seed >> 16) % 26); // compresses less than tenfold
    }
    std::vector<unsigned char> packed(2000);
    long n = Deflate(plain.data(), packed.data(), (long)plain.size(), (long)packed.size());
    ASSERT_GT(n, 0);
    Rect r{0, 0, 1, 1}, zero{};
    CPicture p(r);
    // The last argument tells AddData to inflate. The size kept is that of the result, 1000, and
    // not the packed length n.
    p.AddData(packed.data(), (unsigned long)n, r, r, zero, 1);
    ASSERT_EQ(p.GetPictPicSize(), 1000u);
    EXPECT_EQ(std::string((char*)p.GetPictPicData(), 1000), plain);
    // Data that is no zlib stream leaves the picture without bytes.
    unsigned char junk[] = {1, 2, 3, 4, 5};
    // The 1000 bytes from the call before must go as well: a failed inflate leaves size 0 and a
    // null pointer, not the old image.
    p.AddData(junk, 5, r, r, zero, 1);
    EXPECT_EQ(p.GetPictPicSize(), 0u);
    EXPECT_EQ(p.GetPictPicData(), nullptr);
    // Output that would need more than ten times the input does not fit.
    std::string big(100000, 'z');
    std::vector<unsigned char> tiny(2000);
    n = Deflate(big.data(), tiny.data(), (long)big.size(), (long)tiny.size());
    ASSERT_GT(n, 0);
    // Makes sure the case is what it claims: one repeated letter packs so tightly that ten times n
    // is still below 100000.
    ASSERT_LT(n * 10, 100000);
    p.AddData(tiny.data(), (unsigned long)n, r, r, zero, 1);
    EXPECT_EQ(p.GetPictPicSize(), 0u);
    // With the last argument 0 the same five bytes are stored as they are, with no look at their
    // content.
    p.AddData(junk, 5, r, r, zero, 0);
    EXPECT_EQ(p.GetPictPicSize(), 5u);
}

// Both calls answer 22 even with null arguments, and the picture gains no bytes.
TEST(Picture, ImportAndExportAreNotSupported)
{
    Rect r{};
    CPicture p(r);
    EXPECT_EQ(p.Import(nullptr), 22);
    EXPECT_EQ(p.Export(nullptr, 0), 22);
    EXPECT_EQ(p.GetPictPicSize(), 0u);
}
