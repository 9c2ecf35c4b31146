/*
 * Keeps Finder information and resource forks in extended attributes, and turns errno values,
 * dates and stat data into the desktop system's forms. Attribute contents go through small helpers
 * that answer an errno, which the public calls map to a File Manager code. Lack of support for
 * such attributes counts as success: reads come back empty and dropped writes are tallied in a
 * shared counter. The catalog lookup combines statx with these attributes.
 */
#include "PFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/xattr.h>

namespace {
const char kFinderInfoName[] = "user.com.apple.FinderInfo";
const char kResourceForkName[] = "user.com.apple.ResourceFork";
int gLost = 0;

// EPERM counts too, since Linux gives it for user attributes on items other than regular files and
// folders.
bool Unsupported(int err)
{
    return err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

// Reads one attribute whole; a missing one is empty. Answers 0 or an errno.
int ReadAttribute(const char* path, const char* name, std::vector<uint8_t>& out)
{
    out.clear();
    for (int attempt = 0; attempt < 4; attempt++) {
        ssize_t n = getxattr(path, name, nullptr, 0);
        if (n < 0) {
            if (errno == ENODATA) return 0;
            if (Unsupported(errno)) return 0;
            return errno;
        }
        // Size and bytes come from two calls, so the value may change in between: a shorter one is
        // trimmed below, a longer one gives ERANGE and another round, four at most.
        out.resize((size_t)n);
        if (n == 0) return 0;
        ssize_t got = getxattr(path, name, out.data(), out.size());
        if (got >= 0) {
            out.resize((size_t)got);
            return 0;
        }
        if (errno != ERANGE) return errno; // ERANGE: it grew meanwhile, ask again
    }
    return EIO;
}

int WriteAttribute(const char* path, const char* name, const void* data, size_t size)
{
    if (setxattr(path, name, data, size, 0) == 0) return 0;
    int err = errno;
    if (Unsupported(err)) {
        platform::NoteAttributesLost(path);
        return 0;
    }
    return err;
}

int RemoveAttribute(const char* path, const char* name)
{
    if (removexattr(path, name) == 0) return 0;
    int err = errno;
    if (err == ENODATA || Unsupported(err)) return 0;
    return err;
}
} // namespace

namespace platform {

int16_t ErrnoToOSErr(int err)
{
    switch (err) {
    case 0: return 0;
    case ENOENT:
    case ENOTDIR:
    case ELOOP: return kFnfErr;
    case EEXIST: return kDupFNErr;
    case EACCES:
    case EPERM: return kAccessDeniedErr;
    case EROFS: return kWPrErr;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDskFulErr;
    case EMFILE:
    case ENFILE: return kTmfoErr;
    case ENAMETOOLONG: return kNameTooLongErr;
    case ENOTEMPTY:
    case EBUSY: return kFBsyErr;
    case EISDIR: return kNotAFileErr;
    case EINVAL: return kParamErr;
    case ENOMEM: return kMemFullErr;
    default: return kIoErr;
    }
}

int16_t GetFinderInfo(const char* path, uint8_t info[32])
{
    std::memset(info, 0, 32);
    std::vector<uint8_t> bytes;
    int err = ReadAttribute(path, kFinderInfoName, bytes);
    if (err) return ErrnoToOSErr(err);
    // A short attribute leaves the rest zero, and a longer one is cut at 32 bytes.
    if (!bytes.empty()) std::memcpy(info, bytes.data(), bytes.size() < 32 ? bytes.size() : 32);
    return 0;
}

int16_t SetFinderInfo(const char* path, const uint8_t info[32])
{
    return ErrnoToOSErr(WriteAttribute(path, kFinderInfoName, info, 32));
}

int16_t GetResourceFork(const char* path, std::vector<uint8_t>& bytes)
{
    return ErrnoToOSErr(ReadAttribute(path, kResourceForkName, bytes));
}

int16_t SetResourceFork(const char* path, const std::vector<uint8_t>& bytes)
{
    return ErrnoToOSErr(WriteAttribute(path, kResourceForkName, bytes.data(), bytes.size()));
}

uint64_t ResourceForkSize(const char* path)
{
    ssize_t n = getxattr(path, kResourceForkName, nullptr, 0);
    return n > 0 ? (uint64_t)n : 0;
}

int16_t CopyAttributes(const char* from, const char* to)
{
    for (const char* name : {kFinderInfoName, kResourceForkName}) {
        std::vector<uint8_t> bytes;
        int err = ReadAttribute(from, name, bytes);
        if (err) return ErrnoToOSErr(err);
        // ReadAttribute gives no bytes both for a missing attribute and for an empty one. This
        // query tells them apart, so an empty one is copied and a missing one is removed from the
        // target.
        ssize_t present = getxattr(from, name, nullptr, 0);
        err = present >= 0 ? WriteAttribute(to, name, bytes.data(), bytes.size()) : RemoveAttribute(to, name);
        if (err) return ErrnoToOSErr(err);
    }
    return 0;
}

void NoteAttributesLost(const char* path)
{
    // Prints for the first loss only but counts every one.
    if (gLost++ == 0)
        std::fprintf(stderr, "marlet: the file system of %s keeps no user attributes; "
                             "file types and resource forks are not kept there\n", path);
}

int AttributesLostCount() { return gLost; }

} // namespace platform

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {
const int64_t kEpochGap = 2082844800; // seconds from 1904-01-01 to 1970-01-01
}

UTCDateTime UnixToUTC(int64_t seconds)
{
    UTCDateTime d = {0, 0, 0};
    int64_t mac = seconds + kEpochGap;
    // Dates before 1904 have no form here and become zero.
    if (mac < 0) return d;
    // The count is split at 32 bits: 2212122496 Unix seconds make 4294967296, stored as high 1 and
    // low 0.
    d.highSeconds = (uint16_t)(mac >> 32);
    d.lowSeconds = (uint32_t)mac;
    return d;
}

int64_t UTCToUnix(const UTCDateTime& date)
{
    // The cast must come before the shift, as the 16-bit field would otherwise be shifted as an
    // int. The fraction is ignored.
    return ((int64_t)date.highSeconds << 32 | date.lowSeconds) - kEpochGap;
}

int16_t GetCatalogInfo(const char* path, FSCatalogInfo& info)
{
    std::memset(&info, 0, sizeof info);
    struct statx sx;
    if (statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return ErrnoToOSErr(errno);
    info.permissions = sx.stx_mode & 07777;
    info.contentModDate = UnixToUTC(sx.stx_mtime.tv_sec);
    // Not every file system records a creation time; the mask tells, and the modification time
    // fills in.
    info.createDate = UnixToUTC((sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec);
    if (S_ISDIR(sx.stx_mode)) {
        info.nodeFlags = 0x10;
        // A folder that can't be opened keeps a count of 0 and is no error.
        if (DIR* d = opendir(path)) {
            while (struct dirent* e = readdir(d))
                if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) info.valence++;
            closedir(d);
        }
    } else {
        info.dataLogicalSize = sx.stx_size;
        info.rsrcLogicalSize = ResourceForkSize(path);
    }
    // Comes last, so the other fields are already filled if this answers an error.
    return GetFinderInfo(path, info.finderInfo);
}

} // namespace platform
