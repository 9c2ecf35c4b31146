// Picture bytes: type detection from the first bytes, natural sizes, and one-shot zlib.
#pragma once
#include <cstdint>

// Picture type codes, kept in a picture's fType.
enum : int16_t {
    kPictUnknown = 0,
    kPictBMP = 1,
    kPictDIB = 2,
    kPictEMF = 3,
    kPictGIF = 6,
    kPictJPEG = 7,
    kPictPICT = 8,
    kPictPNG = 9,
    kPictTIFF = 10,
    kPictPlaceableWMF = 11,
    kPictWMF = 12,
    kPictRIFF = 13,
    kPictCineon = 14,
    kPictDICOM = 15,
    kPictDPX = 16,
    kPictEPT = 17,
    kPictFax = 18,
    kPictFITS = 19,
    kPictFlashPix = 20,
    kPictHTML = 21,
    kPictJP2 = 22,
    kPictJ2C = 23,
    kPictMPEG = 24,
    kPictPhotoCD = 25,
    kPictPCL = 26,
    kPictPCX = 27,
    kPictPDF = 28,
    kPictPostScript = 29,
    kPictPSD = 30,
    kPictSunRaster = 31,
};

// What the bytes of one picture tell: type and natural size in twips, and for a JPEG
// its density.
struct XPict_Info {
    int16_t type;
    uint32_t height;
    uint32_t width;
    int16_t vResolution;
    int16_t hResolution;
    int16_t resolutionUnit; // 1 dots per inch, 2 dots per centimetre, 0 none
    int16_t reserved[3];
};

// The failure raised when a JPEG header cannot be read.
enum : int16_t { kFailJpegHeader = 5544 };

// Compares at most n characters, ASCII and Mac Roman letters without case.
int B_LocaleNCompare(const char* a, const char* b, unsigned long n);
