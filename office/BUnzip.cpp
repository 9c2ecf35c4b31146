/*
 * Opens a zip package by its UTF-16 folder and name, maps its members by folded name, and reads a
 * member with its size bounded and its checksum checked. The unzipper's constructor builds the
 * path, opens the archive and walks its directory once; later lookups use that map. LoadFile runs
 * on the piecewise reader, filling one block of the declared size until the reader answers 0. The
 * zip handle has a single current member that readers share, so one reader must end before the
 * next begins. A reader keeps its first failure and copies that fault to the unzipper.
 */
#include "BUnzip.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BFailure.h"

uint32_t gMaxPartSize = kDefaultMaxPartSize;

namespace {

// Paths handed to the zip library are at most this long, terminator included.
enum { kZipPathSize = 512 };

size_t PutUTF8(uint32_t cp, char* out, size_t at, size_t capacity)
{
    char b[4];
    size_t n;
    if (cp < 0x80) { b[0] = (char)cp; n = 1; }
    else if (cp < 0x800) { b[0] = (char)(0xC0 | (cp >> 6)); b[1] = (char)(0x80 | (cp & 0x3F)); n = 2; }
    else if (cp < 0x10000) {
        b[0] = (char)(0xE0 | (cp >> 12)); b[1] = (char)(0x80 | ((cp >> 6) & 0x3F)); b[2] = (char)(0x80 | (cp & 0x3F)); n = 3;
    } else {
        b[0] = (char)(0xF0 | (cp >> 18)); b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((cp >> 6) & 0x3F)); b[3] = (char)(0x80 | (cp & 0x3F)); n = 4;
    }
    // Equality is refused too, which keeps a byte for the terminator: with capacity 4 and at 1, a
    // three-byte character would push the terminator to out[4].
    if (at + n >= capacity) return 0;
    std::memcpy(out + at, b, n);
    return n;
}

// A null s adds nothing and succeeds. On false some bytes may already be in out, so HFSPathToUTF8
// empties the string again.
bool AppendUnits(HFSUniStr255 const* s, char* out, size_t& at, size_t capacity)
{
    if (!s) return true;
    int count = s->length > 255 ? 255 : s->length;
    for (int i = 0; i < count; i++) {
        uint32_t u = s->unicode[i];
        if (u == 0) return false; // a name never holds NUL
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 1 >= count) return false;
            uint32_t lo = s->unicode[i + 1];
            if (lo < 0xDC00 || lo >= 0xE000) return false;
            // A surrogate pair gives one code point: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i++;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return false;
        }
        size_t n = PutUTF8(u, out, at, capacity);
        if (n == 0) return false;
        at += n;
    }
    return true;
}

// The zip library's file-open callback: the package is opened read-only and must be a
// regular file (a FIFO or a device would block or never end).
voidpf ZCALLBACK OpenRegular(voidpf, const void* filename, int mode)
{
    if (!filename || (mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    // O_NONBLOCK lets the open of a FIFO return at once instead of waiting for a writer; it is
    // cleared again below, once the file is known to be regular.
    int fd = open((char const*)filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    // fdopen takes the descriptor over only when it succeeds, so on failure it is still ours to
    // close.
    if (!f) close(fd);
    return f;
}

} // namespace

// No separator is put between the two parts, so folder must bring its own. On failure out is an
// empty string, not a cut path.
bool HFSPathToUTF8(HFSUniStr255 const* folder, HFSUniStr255 const* name, char* out, size_t capacity)
{
    if (!out || capacity == 0) return false;
    size_t at = 0;
    out[0] = 0;
    if (!AppendUnits(folder, out, at, capacity) || !AppendUnits(name, out, at, capacity)) {
        out[0] = 0;
        return false;
    }
    out[at] = 0;
    return true;
}

CUnzipper::CUnzipper(HFSUniStr255& name, HFSUniStr255& folder) : fZip(nullptr)
{
    char path[kZipPathSize];
    // A path that does not fit is refused rather than cut.
    FAILED_NIL(HFSPathToUTF8(&folder, &name, path, sizeof path) ? path : nullptr);
    // Only the open callback is replaced. The library's stdio callbacks still read, seek and
    // close, which works because OpenRegular answers a FILE pointer.
    zlib_filefunc64_def io;
    fill_fopen64_filefunc(&io);
    io.zopen64_file = OpenRegular;
    fZip = unzOpen2_64(path, &io);
    FAILED_NIL(fZip);
    IndexMembers();
}

std::string CUnzipper::PartKey(char const* name)
{
    std::string key(name ? name : "");
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return key;
}

void CUnzipper::IndexMembers()
{
    // The central directory is walked once; names longer than a part path cannot be asked for.
    char name[1024];
    for (int err = unzGoToFirstFile(fZip); err == UNZ_OK; err = unzGoToNextFile(fZip)) {
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(fZip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        // size_filename is the full length even when the buffer was too small, and a name that
        // fills the buffer has no terminator, so it must not reach PartKey.
        if (info.size_filename >= sizeof name) continue;
        unz64_file_pos pos;
        if (unzGetFilePos64(fZip, &pos) != UNZ_OK) break;
        fMembers.emplace(PartKey(name), pos);
    }
}

CUnzipper::~CUnzipper()
{
    if (fZip) {
        unzCloseCurrentFile(fZip);
        unzClose(fZip);
        fZip = nullptr;
    }
}

bool CUnzipper::FindMember(char const* member, unz64_file_pos& pos) const
{
    if (!member) return false;
    auto found = fMembers.find(PartKey(member));
    if (found == fMembers.end()) return false;
    pos = found->second;
    return true;
}

CMemberReader::CMemberReader(CUnzipper& zip, char const* member)
    : fZip(zip), fFailure(0), fOpen(false), fDeclared(0), fTotal(0)
{
    if (!fZip.fZip || !member) { Fail(kFailNot, kFaultMissing); return; }
    unz64_file_pos pos;
    if (!fZip.FindMember(member, pos)) { Fail(UNZ_END_OF_LIST_OF_FILE, kFaultMissing); return; }
    int err = unzGoToFilePos64(fZip.fZip, &pos);
    if (err != UNZ_OK) { Fail((short)err, kFaultBadEntry); return; }
    unz_file_info64 info;
    err = unzGetCurrentFileInfo64(fZip.fZip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    if (err != UNZ_OK) { Fail((short)err, kFaultBadEntry); return; }
    // The declared size is bounded before anything is inflated.
    if (info.uncompressed_size > gMaxPartSize) { Fail(kFailNot, kFaultTooLarge); return; }
    // The cast loses nothing: the size was just held to gMaxPartSize, itself 32 bits wide.
    fDeclared = (uint32_t)info.uncompressed_size;
    err = unzOpenCurrentFile(fZip.fZip);
    if (err != UNZ_OK) { Fail((short)err, kFaultBadEntry); return; }
    fOpen = true;
}

CMemberReader::~CMemberReader()
{
    if (fOpen) unzCloseCurrentFile(fZip.fZip);
}

void CMemberReader::Fail(short code, XPartFault fault)
{
    if (fOpen) unzCloseCurrentFile(fZip.fZip);
    fOpen = false;
    if (!fFailure) {
        fFailure = code;
        fFault = fault;
        fZip.fFault = fault;
    }
}

int CMemberReader::Read(char* buffer, uint32_t room)
{
    if (fFailure) return -1;
    if (!fOpen) return 0;
    // The library yields no more than the declared size; a stream that ends early leaves
    // the count short, and one that lies about its content fails the checksum on close.
    uint32_t left = fDeclared - fTotal;
    if (room > left) room = left;
    // At most 1 MiB a call, so the count fits the int that Read answers.
    if (room > (1u << 20)) room = 1u << 20;
    if (room > 0) {
        int n = unzReadCurrentFile(fZip.fZip, buffer, room);
        if (n < 0 || (uint32_t)n > room) {
            Fail(kFailNot, n == UNZ_ERRNO ? kFaultUnreadable : kFaultInflate);
            return -1;
        }
        if (n > 0) {
            fTotal += (uint32_t)n;
            return n;
        }
    }
    // Reached when the member is used up, the stream ended early, or room was 0. A caller must
    // therefore pass room above 0 until all bytes are read, or the member fails as short.
    if (fTotal == 0 || fTotal != fDeclared) {
        Fail(kFailNot, fDeclared == 0 ? kFaultEmpty : kFaultShort);
        return -1;
    }
    // Cleared before the close, so that Fail does not close the member a second time; later calls
    // then answer 0.
    fOpen = false;
    int err = unzCloseCurrentFile(fZip.fZip);
    if (err != UNZ_OK) {
        Fail((short)err, err == UNZ_CRCERROR ? kFaultChecksum : kFaultUnreadable);
        return -1;
    }
    return 0;
}

short CUnzipper::LoadFile(char const* member, char*& data, uint32_t& length)
{
    data = nullptr;
    length = 0;
    fFault = kFaultNone;
    try {
        FAILED_NOT(fZip != nullptr);
        FAILED_NOT(member != nullptr);
        // Declared inside the try block, so a throw closes the member before the handler runs.
        CMemberReader reader(*this, member);
        FAILED_ERR(reader.Failure());
        uint32_t declared = reader.Declared();
        data = (char*)XAlloc(declared);
        // Set before the next line, which leaves the block on null.
        if (!data) fFault = kFaultNoMemory;
        FAILED_NIL(data);
        uint32_t total = 0;
        for (;;) {
            int n = reader.Read(data + total, declared - total);
            if (n < 0) FAILED_ERR(reader.Failure());
            if (n == 0) break;
            total += (uint32_t)n;
        }
        length = declared;
        return 0;
    } catch (CFail& f) {
        f.Hook();
        XFree(data);
        length = 0;
        return f.fError;
    }
}
