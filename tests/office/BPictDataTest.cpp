/*
 * Feeds hand-built picture bytes to CPictureBuilder and checks the type, size, resolution and
 * failure code that come back. The helpers in the unnamed namespace lay out just enough of a
 * header; Detect puts defaults into an info record, runs the detection and turns a thrown CFail
 * into a number for the tests to compare. Expected sizes are in twips, 1440 to the inch. Name
 * lookup, metafile sizes and the case-free comparison are also tested by direct calls.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BFailure.h"
#include "BPictData.h"
#include "BPictureBuilder.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes At(size_t offset, const std::string& sig, size_t length)
{
    Bytes b(length, 0);
    // A signature that runs past length is cut off, so a case can ask for a buffer too short to
    // hold it.
    for (size_t i = 0; i < sig.size() && offset + i < length; i++) b[offset + i] = (unsigned char)sig[i];
    return b;
}

struct Detected {
    XPict_Info info;
    int16_t failure = 0;
};

// d lives outside the try block, so whatever was stored in info before a throw is still returned
// along with the code.
Detected Detect(const Bytes& b)
{
    CPictureBuilder picture(nullptr);
    Detected d;
    picture.SetPictInfoDefault(d.info);
    try {
        picture.GetPictureInfofromData(b.data(), (int32_t)b.size(), d.info);
    } catch (CFail& f) {
        d.failure = f.fError;
    }
    return d;
}

// A small grey JPEG made with libjpeg, with or without a JFIF marker.
Bytes MakeJpeg(int width, int height, bool jfif, int unit = 0, int xDensity = 1, int yDensity = 1)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and size 0 libjpeg allocates the buffer itself. jpeg_destroy_compress does not
    // release it, hence the separate free once the bytes are copied.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 1;
    c.in_color_space = JCS_GRAYSCALE;
    // jpeg_set_defaults reads in_color_space, which must be set before it, and resets the JFIF
    // flag and densities, which must be set after it. The densities are written only inside the
    // JFIF marker, so they are lost when jfif is false.
    jpeg_set_defaults(&c);
    c.write_JFIF_header = jfif ? TRUE : FALSE;
    c.density_unit = (UINT8)unit;
    c.X_density = (UINT16)xDensity;
    c.Y_density = (UINT16)yDensity;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(width, 128);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    Bytes b(out, out + size);
    jpeg_destroy_compress(&c);
    free(out);
    return b;
}

// Gives the 8-byte signature, a chunk length of 13, the chunk name and both sizes, high byte
// first: 24 bytes in all. Width 300 becomes 00 00 01 2C. chunk must have at least four characters.
Bytes Png(uint32_t width, uint32_t height, const char* chunk = "IHDR")
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13};
    for (int i = 0; i < 4; i++) b.push_back((unsigned char)chunk[i]);
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) b.push_back((unsigned char)(v >> s));
    return b;
}

// The five words go in low byte first, so left is at offset 6 and inch at 14; the last six of the
// 22 bytes stay zero.
Bytes PlaceableWmf(uint16_t left, uint16_t top, uint16_t right, uint16_t bottom, uint16_t inch)
{
    Bytes b = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0};
    for (uint16_t v : {left, top, right, bottom, inch}) {
        b.push_back((unsigned char)(v & 0xFF));
        b.push_back((unsigned char)(v >> 8));
    }
    b.resize(22, 0);
    return b;
}

} // namespace

TEST(PictureType, SignaturesInOrder)
{
    struct Case { size_t offset; std::string sig; size_t length; int16_t type; };
    // Strings with a NUL inside are built with an explicit length, since a plain literal would end
    // at the first NUL. Lengths such as 529 and 528 put the same signature on both sides of a
    // limit.
    const Case cases[] = {
        {0, "GIF89a", 16, kPictGIF},
        {0, "gif8", 16, kPictGIF}, // case does not matter
        {40, std::string(" EMF\0\0\x01\0", 8), 49, kPictEMF},
        {40, std::string(" EMF\0\0\x01\0", 8), 48, kPictUnknown}, // the length must be above 48
        {0, std::string("\x01\0\x09\0", 4), 8, kPictWMF},
        {0, "RIFF", 8, kPictRIFF},
        {0, "riff", 8, kPictUnknown},
        {0, "BM", 8, kPictBMP},
        {0, "ci", 8, kPictBMP},
        {0, "\x80\x2A\x5F\xD7", 8, kPictCineon},
        {128, "DICM", 133, kPictDICOM},
        {128, "dicm", 132, kPictUnknown},
        {0, std::string("(\0", 2), 8, kPictDIB},
        {0, "XPDS", 8, kPictDPX},
        {0, "\xC5\xD0\xD3\xC6", 8, kPictEPT},
        {0, "dfax", 8, kPictFax},
        {0, "SIMPLE  =", 16, kPictFITS},
        {0, "\xD0\xCF\x11\xE0", 8, kPictFlashPix},
        {0, "<HTML>", 8, kPictHTML},
        {0, std::string("\0\0\0\x0CjP  \x0D", 9), 16, kPictJP2},
        {0, "\xFF\x4F", 8, kPictJ2C},
        {0, std::string("\0\0\x01\xB3", 4), 8, kPictMPEG},
        {2048, "pcd_", 2053, kPictPhotoCD},
        {2048, "PCD_", 2052, kPictUnknown},
        {0, "\x1B\x45\x1B\x26", 8, kPictPCL},
        {0, "\x0A\x05", 8, kPictPCX},
        {0, "%pdf-1.4", 8, kPictPDF},
        {522, std::string("\0\x11\x02\xFF\x0C\0", 6), 529, kPictPICT},
        {522, std::string("\0\x11\x02\xFF\x0C\0", 6), 528, kPictUnknown},
        {0, "%!PS", 8, kPictPostScript},
        {0, "\x04%!", 8, kPictPostScript},
        {0, "8bps", 8, kPictPSD},
        {0, "\x59\xA6\x6A\x95", 8, kPictSunRaster},
        {0, std::string("MM\0\x2A", 4), 8, kPictTIFF},
        {0, std::string("II\x2A\0", 4), 8, kPictTIFF},
        {0, "zz", 8, kPictUnknown},
    };
    for (const Case& c : cases) {
        Detected d = Detect(At(c.offset, c.sig, c.length));
        EXPECT_EQ(d.info.type, c.type) << "signature at " << c.offset << " length " << c.length;
        EXPECT_EQ(d.failure, 0);
    }
    // The first test that holds decides: a bitmap signature beats a later DICOM one.
    Bytes both = At(128, "DICM", 140);
    both[0] = 'B', both[1] = 'M';
    EXPECT_EQ(Detect(both).info.type, kPictBMP);
}

TEST(PictureType, ShortOrMissingDataChangesNothing)
{
    CPictureBuilder picture(nullptr);
    XPict_Info info;
    picture.SetPictInfoDefault(info);
    // 42 is only a marker: the same info goes through all three calls, so a new type written by
    // one of them would show.
    info.type = 42;
    picture.GetPictureInfofromData("B", 1, info);
    EXPECT_EQ(info.type, 42);
    picture.GetPictureInfofromData(nullptr, 10, info);
    EXPECT_EQ(info.type, 42);
    // A signature that would reach past the end does not match.
    picture.GetPictureInfofromData("GI", 2, info);
    EXPECT_EQ(info.type, 42);
}

TEST(PictureSize, PngAndMetafile)
{
    Detected d = Detect(Png(300, 200));
    EXPECT_EQ(d.info.type, kPictPNG);
    // Each pixel counts 20 twips: 300 * 20 = 6000 and 200 * 20 = 4000.
    EXPECT_EQ(d.info.width, 6000u);
    EXPECT_EQ(d.info.height, 4000u);
    // Without IHDR as the first chunk the two numbers are not taken as a size, yet the signature
    // still settles the type.
    d = Detect(Png(300, 200, "IDAT"));
    EXPECT_EQ(d.info.type, kPictPNG);
    EXPECT_EQ(d.info.width, 0u);
    EXPECT_EQ(d.info.height, 0u);
    // 0x7FFFFFFF * 20 is 42949672940, beyond 32 bits, so the width is held at the largest value.
    d = Detect(Png(0x7FFFFFFF, 1));
    EXPECT_EQ(d.info.width, UINT32_MAX); // no wrap

    struct Case { uint16_t l, t, r, b, inch; uint32_t width, height; };
    const Case cases[] = {
        {0, 0, 2880, 1440, 1440, 2880, 1440},
        {100, 50, 196, 98, 96, 1440, 720},   // 96 units per inch: times 15
        {0, 0, 500, 400, 0, 500, 400},
        {0, 0, 60000, 60000, 96, 65535, 65535}, // held at 65535 twips
        {10, 10, 0, 0, 1440, 65526, 65526},     // widths taken as unsigned 16-bit
    };
    for (const Case& c : cases) {
        CPictureBuilder picture(nullptr);
        XPict_Info info;
        picture.SetPictInfoDefault(info);
        Bytes b = PlaceableWmf(c.l, c.t, c.r, c.b, c.inch);
        // The return value is the units per inch as stored, 0 included. In the second case 98 - 50
        // = 48 units times 15 give a height of 720.
        EXPECT_EQ(picture.GetWMFInfo(b.data(), (int32_t)b.size(), info), c.inch);
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        d = Detect(b);
        EXPECT_EQ(d.info.type, kPictPlaceableWMF);
    }
    // A metafile signature alone: the type, and no read past the four bytes.
    d = Detect(Bytes{0xD7, 0xCD, 0xC6, 0x9A});
    EXPECT_EQ(d.info.type, kPictPlaceableWMF);
    EXPECT_EQ(d.info.width, 0u);
}

TEST(PictureSize, JpegDensity)
{
    struct Case { bool jfif; int unit, x, y; uint32_t width, height; int16_t outUnit; };
    // Multiply before dividing: 16 * 567 / 38 is 238, while 567 / 38 first would give 14 and then
    // 224. Unit 2 is the centimetre, taken as 567 twips.
    const Case cases[] = {
        {true, 1, 96, 96, 16 * 1440 / 96, 8 * 1440 / 96, 1},
        {true, 1, 0, 72, 16 * 1440, 8 * 1440 / 72, 1}, // a density of 0 divides nothing
        {true, 2, 38, 38, 16 * 567 / 38, 8 * 567 / 38, 2},
        {true, 0, 1, 1, 16 * 20, 8 * 20, 0},           // no unit: 20 twips per pixel
        {false, 1, 300, 300, 16 * 20, 8 * 20, 0},      // no JFIF marker
    };
    for (const Case& c : cases) {
        Detected d = Detect(MakeJpeg(16, 8, c.jfif, c.unit, c.x, c.y));
        ASSERT_EQ(d.failure, 0);
        EXPECT_EQ(d.info.type, kPictJPEG);
        EXPECT_EQ(d.info.width, c.width) << c.unit << " " << c.x;
        EXPECT_EQ(d.info.height, c.height);
        EXPECT_EQ(d.info.resolutionUnit, c.outUnit);
        if (c.jfif) {
            EXPECT_EQ(d.info.hResolution, c.x);
            EXPECT_EQ(d.info.vResolution, c.y);
        }
    }
}

TEST(PictureSize, BrokenJpegFailsWithItsCodeAndKeepsTheType)
{
    Bytes jpeg = MakeJpeg(40, 30, true, 1, 72, 72);
    // Every cut of the header either reads or fails with 5544; none reads past the data.
    for (size_t cut = 3; cut < jpeg.size(); cut += 7) {
        // Each cut gets a vector of its own, so the bytes after it are not lying there to be read
        // unnoticed.
        Bytes part(jpeg.begin(), jpeg.begin() + cut);
        Detected d = Detect(part);
        EXPECT_EQ(d.info.type, kPictJPEG);
        EXPECT_TRUE(d.failure == 0 || d.failure == kFailJpegHeader) << cut;
    }
    // A frame header (FF C0) whose length of 2 counts only the length field itself, leaving no
    // room for the image size.
    Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 0x11, 0x22};
    Detected d = Detect(garbage);
    EXPECT_EQ(d.failure, kFailJpegHeader);
    EXPECT_EQ(d.info.type, kPictJPEG);
}

TEST(PictureType, NamesAndCaseFreeComparison)
{
    CPictureBuilder picture(nullptr);
    struct Case { const char* name; int16_t type; };
    // "b.jpg.png" counts as JPEG, so the last extension does not decide. "D.PNG" stays unknown
    // because this lookup heeds case.
    for (Case c : {Case{"image1.gif", kPictGIF}, Case{"a.jpeg", kPictJPEG}, Case{"b.jpg.png", kPictJPEG},
                   Case{"c.png", kPictPNG}, Case{"D.PNG", kPictUnknown}, Case{nullptr, kPictUnknown}})
        EXPECT_EQ(picture.GetPictureTypeFromName(c.name), c.type);

    EXPECT_EQ(B_LocaleNCompare("GIF8", "gif8", 4), 0);
    EXPECT_EQ(B_LocaleNCompare("\xC1", "\xE1", 1), 0);
    EXPECT_NE(B_LocaleNCompare("\xC5", "\xE5", 1), 0); // 197 keeps its case
    EXPECT_EQ(B_LocaleNCompare("ab\0x", "AB\0y", 4), 0); // stops after a pair of NULs
    EXPECT_LT(B_LocaleNCompare("abc", "abd", 3), 0);
    EXPECT_EQ(B_LocaleNCompare("abc", "abd", 2), 0);
    EXPECT_EQ(B_LocaleNCompare(nullptr, "a", 1), -1);
    EXPECT_EQ(B_LocaleNCompare("a", nullptr, 1), 1);
}
