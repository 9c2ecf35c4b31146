// Stand-ins for the file-system types of the desktop system, and the extended
// attributes that carry a file's Finder information and resource fork on Linux.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// File Manager style result codes answered by the file layer.
enum : int16_t {
    kDskFulErr = -34,
    kNsvErr = -35,
    kIoErr = -36,
    kBdNamErr = -37,
    kFnOpnErr = -38,
    kEofErr = -39,
    kPosErr = -40,
    kTmfoErr = -42,
    kFnfErr = -43,
    kWPrErr = -44,
    kFBsyErr = -47,
    kDupFNErr = -48,
    kParamErr = -50,
    kWrPermErr = -61,
    kMemFullErr = -108,
    kUserCanceledErr = -128,
    kResNotFound = -192,
    kMapReadErr = -199,
    kNotAFileErr = -1302,
    kNameTooLongErr = -1410,
    kAccessDeniedErr = -5000,
    kAppNotFoundErr = -10814,
};

// A reference to an existing item: its full path in UTF-8. A folder path given
// as 255 UTF-16 units and a name of 255 more always fit.
struct FSRef {
    char path[1536];
};

// Seconds since 1904-01-01 UTC, as the desktop system counts them.
struct UTCDateTime {
    uint16_t highSeconds;
    uint32_t lowSeconds;
    uint16_t fraction;
};

typedef void* IconRef;

namespace platform {

// The File Manager code for a C library errno value.
int16_t ErrnoToOSErr(int err);

// Finder information (32 bytes: type, creator, flags, ...). A file without it
// reads as all zero and answers 0; other failures answer their code.
int16_t GetFinderInfo(const char* path, uint8_t info[32]);
int16_t SetFinderInfo(const char* path, const uint8_t info[32]);

// The resource fork as the bytes of a resource file; a file without one reads
// as empty and answers 0.
int16_t GetResourceFork(const char* path, std::vector<uint8_t>& bytes);
int16_t SetResourceFork(const char* path, const std::vector<uint8_t>& bytes);
// Size of the resource fork in bytes (0 when none).
uint64_t ResourceForkSize(const char* path);
// Carries both attributes from one item to another (missing ones are removed).
int16_t CopyAttributes(const char* from, const char* to);

// Where user attributes are not supported they are dropped; this tells so once.
void NoteAttributesLost(const char* path);
// Number of times attributes were dropped (for tests).
int AttributesLostCount();

} // namespace platform

// What the file layer reads of an item's catalog entry.
struct FSCatalogInfo {
    uint16_t nodeFlags;       // 0x10: a folder
    uint32_t valence;         // items in a folder
    uint64_t dataLogicalSize;
    uint64_t rsrcLogicalSize;
    UTCDateTime createDate;
    UTCDateTime contentModDate;
    uint8_t finderInfo[32];
    uint32_t permissions;     // mode bits
};

namespace platform {
// The catalog entry of the item at path (symbolic links followed).
int16_t GetCatalogInfo(const char* path, FSCatalogInfo& info);
// Seconds since 1970 to the desktop system's dates and back.
UTCDateTime UnixToUTC(int64_t seconds);
int64_t UTCToUnix(const UTCDateTime& date);
} // namespace platform
