// Compound files from anywhere: opened, every named stream copied out, every directory
// entry copied to a scratch file; any may fail, none may crash.
#include <cstdint>
#include <cstring>
#include <string>

#include "BFailure.h"
#include "BFile.h"
#include "BPPS.h"
#include "FuzzSupport.h"

namespace {

// Stores v low byte first whatever the host's order: 0xFFFE lands as FE FF. The string must
// already reach at + 2, since nothing here grows it.
void Put16(std::string& s, size_t at, uint16_t v)
{
    s[at] = (char)v;
    s[at + 1] = (char)(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v)
{
    for (int k = 0; k < 4; k++) s[at + k] = (char)(v >> (8 * k));
}

// Fills one 128-byte directory slot at offset at. Left, right and child are entry indexes, and
// start is a sector number. The name's 0 unit is not written, so the slot must be zeroed
// beforehand, and a name over 31 characters would run into the length field at 64.
void Entry(std::string& s, size_t at, const char* name, uint8_t type, uint32_t left, uint32_t right, uint32_t child,
           uint32_t start, uint32_t size)
{
    size_t n = std::strlen(name);
    for (size_t i = 0; i < n; i++) Put16(s, at + 2 * i, (uint16_t)name[i]);
    // The length is in bytes and counts the closing 0 unit: "Big" gives 2 * 3 + 2 = 8.
    Put16(s, at + 64, (uint16_t)(2 * n + 2));
    s[at + 66] = (char)type;
    s[at + 67] = 1;
    Put32(s, at + 68, left);
    Put32(s, at + 72, right);
    Put32(s, at + 76, child);
    Put32(s, at + 116, start);
    Put32(s, at + 120, size);
}

// Sector 0 the FAT, 1 the directory, 2 the mini-FAT, 3 the mini stream, 4-11 a big stream.
std::string SmallCompound()
{
    const uint32_t kEnd = 0xFFFFFFFEu, kNone = 0xFFFFFFFFu;
    // The header takes the first 512 bytes, so sector n starts at 512 * (n + 1): the directory,
    // sector 1, is at 1024.
    std::string s(512 * 13, '\0');
    static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(&s[0], sig, 8);
    Put16(s, 24, 0x3E);
    Put16(s, 26, 3);
    Put16(s, 28, 0xFFFE);
    Put16(s, 30, 9);
    Put16(s, 32, 6);
    Put32(s, 44, 1);
    Put32(s, 48, 1);
    // Streams shorter than this live in the mini stream. Small, at 100 bytes, goes there; Big, at
    // exactly 4096, is chained through the FAT.
    Put32(s, 56, 4096);
    Put32(s, 60, 2);
    Put32(s, 64, 1);
    Put32(s, 68, kEnd);
    for (int i = 0; i < 109; i++) Put32(s, 76 + 4 * i, kNone);
    // Replaces the first of the 109 empty slots just written: the only FAT sector is sector 0.
    Put32(s, 76, 0);
    size_t fat = 512;
    for (int i = 0; i < 128; i++) Put32(s, fat + 4 * i, kNone);
    Put32(s, fat + 0, 0xFFFFFFFDu);
    Put32(s, fat + 4, kEnd);
    Put32(s, fat + 8, kEnd);
    Put32(s, fat + 12, kEnd);
    // Links 4 to 5 and so on up to 11, which ends the chain: 8 sectors of 512 bytes hold Big's
    // 4096.
    for (uint32_t k = 4; k < 12; k++) Put32(s, fat + 4 * k, k + 1 < 12 ? k + 1 : kEnd);
    size_t dir = 1024;
    Entry(s, dir, "Root Entry", 5, kNone, kNone, 1, 3, 192);
    Entry(s, dir + 128, "Small", 2, kNone, 2, kNone, 0, 100);
    Entry(s, dir + 256, "Big", 2, kNone, 3, kNone, 4, 4096);
    Entry(s, dir + 384, "Folder", 1, kNone, kNone, kNone, 0, 0);
    size_t mini = 1536;
    for (int i = 0; i < 128; i++) Put32(s, mini + 4 * i, kNone);
    // Small's 100 bytes need two 64-byte mini sectors, so 0 leads to 1 and 1 ends the chain.
    Put32(s, mini + 0, 1);
    Put32(s, mini + 4, kEnd);
    for (int i = 0; i < 192; i++) s[2048 + i] = (char)('a' + i % 26);
    for (int i = 0; i < 4096; i++) s[2560 + i] = (char)i;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("small", SmallCompound());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fixtures::TempDir& dir = fuzz::Scratch();
    dir.Write("in.doc", std::string((const char*)data, size));
    HFSUniStr255 name = fixtures::HFS("in.doc"), folder = dir.Folder();
    CPPSFile* file = nullptr;
    try {
        file = new CPPSFile(name, folder);
    } catch (CFail&) {
        // A refused file is a normal outcome; file is still null here, so there is nothing to
        // delete.
        return 0;
    }
    FUZZ_CHECK(file->fEntryCount >= 0);
    // Small and Big match the seed's entries, so inputs derived from it reach both the mini stream
    // and the FAT chain.
    for (const char* stream : {"WordDocument", "EncryptionInfo", "EncryptedPackage", "Small", "Big", "Root Entry"}) {
        file->Find((uint32_t)file->fRootIndex, stream, 1);
        file->Root((uint32_t)file->fRootIndex, stream);
        try {
            CPPSStream copy(file, (uint32_t)file->fRootIndex, stream, 1);
            unsigned long eof = 0;
            copy.GetEOF(eof);
        } catch (CFail&) {
        }
    }
    for (int16_t i = 0; i < file->fEntryCount; i++) {
        // Caught per entry, so one that fails to copy does not keep the later ones from being
        // tried.
        try {
            CFile out(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
            FAILED_ERR(out.Create(1));
            FAILED_ERR(out.Open());
            file->Direct(&file->fEntries[i], &out, 0);
        } catch (CFail&) {
        }
    }
    delete file;
    return 0;
}
