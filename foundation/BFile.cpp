/*
 * Gives files and folders a Macintosh-style interface (two forks, type and creator codes, short
 * error codes) on top of POSIX calls. An object holds a name and a folder; Specify resolves the
 * folder and remembers any error, and the path-based methods build their path through ItemPath,
 * which tries a failed folder again. Open gives the data fork a descriptor and loads the resource
 * fork into a PResFile in memory, and reading or writing either fork needs that first. Close drops
 * both, along with the folder walk that Index keeps between calls.
 */
#include "BFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BAlloc.h"
#include "BFailure.h"
#include "BUnicode.h"
#include "PFolders.h"
#include "PResFile.h"

// Length 0 means not resolved yet; EnsureTempFolder fills it on first need.
HFSUniStr255 gTempFolder = {0, {0}};
// One buffer shared by all CFile objects; PrintBuffer sends its text to the file it is called on.
char CFile::fBuff[4096];

// A snapshot of one folder's names and the place reached in it, so items made or removed during a
// walk do not disturb the walk.
struct XFolderWalk {
    std::vector<HFSUniStr255> names;
    size_t next = 0;
};

namespace {
constexpr auto kTempFormat = BXLit(u"Parlivo temporary file %d");
const int kTempNames = 10000;
const int16_t kProbeName = 10712;

// Reference numbers of open forks: never 0.
int16_t NextRefNum()
{
    static int16_t n = 0;
    // Wraps from 32767 to 1, which skips 0 and the negative values. Numbers repeat after a full
    // round.
    n = (int16_t)(n == 32767 ? 1 : n + 1);
    return n;
}

// Reports a code to the failure hook without throwing and hands it back unchanged, so it can wrap
// a return value. Zero builds no CFail and calls no hook.
short Hooked(short code, short line)
{
    if (code) {
        CFail f(code, line, "BFile");
        f.Hook();
    }
    return code;
}

// Accepts only a name that stays one path component. An embedded zero would cut the path short, a
// separator would reach into another folder, and "." or ".." would mean the folder itself or its
// parent.
bool GoodName(const HFSUniStr255& n)
{
    if (n.length == 0 || n.length > 255) return false;
    for (int i = 0; i < n.length; i++)
        if (n.unicode[i] == 0 || n.unicode[i] == OS_SEPARATOR_CHAR) return false;
    if (n.unicode[0] == '.' && (n.length == 1 || (n.length == 2 && n.unicode[1] == '.'))) return false;
    return true;
}

std::string Bare(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    // The size test in the loop keeps the root: "/a/b//" becomes "/a/b", while "/" stays "/".
    return p;
}

std::string Join(const std::string& folder, const std::string& name)
{
    // The root already ends in a slash, so it gets no second one: "/" and "x" give "/x", "/a" and
    // "x" give "/a/x".
    return folder == "/" ? "/" + name : folder + "/" + name;
}

uint32_t Get32(const uint8_t* p)
{
    // Big-endian, whatever the machine: bytes 01 02 03 04 give 0x01020304. The casts matter
    // because a byte of 0x80 or more, shifted by 24 as a signed int, would run into the sign bit.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

short SetTypeAndCreator(const std::string& path, uint32_t type, uint32_t creator)
{
    uint8_t info[32];
    // The whole 32-byte record is read first, so that only its first 8 bytes change and the other
    // 24 go back as they were.
    short err = platform::GetFinderInfo(path.c_str(), info);
    if (err) return err;
    Put32(info, type);
    Put32(info + 4, creator);
    return platform::SetFinderInfo(path.c_str(), info);
}

// Copies the data of one open file into another in slices.
short CopyData(int from, int to)
{
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = read(from, buf.data(), buf.size());
        if (n < 0) {
            // A signal broke the call off before any byte moved, so it is simply repeated.
            if (errno == EINTR) continue;
            return platform::ErrnoToOSErr(errno);
        }
        if (n == 0) return 0;
        // write may take fewer bytes than offered; the loop sends the rest of the slice before the
        // next read overwrites it.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf.data() + done, (size_t)(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return platform::ErrnoToOSErr(errno);
            }
            done += w;
        }
    }
}

// Dates and permissions of one item given to another.
void CopyStat(const std::string& from, const std::string& to)
{
    struct stat st;
    // Best effort: a failure here is not reported, since the copied content is already in place.
    // Callers run this last, because writing data or adding folder entries afterwards would move
    // the modification time again.
    if (stat(from.c_str(), &st) != 0) return;
    // The mask drops the file-type bits of st_mode and keeps the permission, set-id and sticky
    // bits.
    chmod(to.c_str(), st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);
}

// Removes a whole tree (after a move across file systems has copied it).
short RemoveTree(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link is removed itself and the tree it points to
    // is left alone.
    if (lstat(path.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    if (S_ISDIR(st.st_mode)) {
        DIR* d = opendir(path.c_str());
        if (!d) return platform::ErrnoToOSErr(errno);
        // Names are collected and the directory closed before anything is removed, so deletions
        // cannot upset readdir and deep trees do not hold one open directory per level.
        std::vector<std::string> names;
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
        for (const std::string& n : names)
            if (short err = RemoveTree(Join(path, n))) return err;
        // rmdir needs an empty folder, so it comes after the children. The first child that fails
        // ends the removal, leaving the rest in place.
        return rmdir(path.c_str()) == 0 ? 0 : platform::ErrnoToOSErr(errno);
    }
    return unlink(path.c_str()) == 0 ? 0 : platform::ErrnoToOSErr(errno);
}

// Resolves the temporary folder once per process. On failure gTempFolder stays empty, so the next
// temporary object tries again, and PathToFSRef reports the empty path as kFnfErr.
void EnsureTempFolder()
{
    if (gTempFolder.length) return;
    std::string path;
    if (platform::PrivateTempFolder(path) != 0) return;
    HFSUniStr255 t;
    if (UTF8ToName(path.c_str(), path.size(), t)) gTempFolder = t;
}
} // namespace

// ---------------------------------------------------------------------------

void CFile::Init(unsigned long type, unsigned long creator, short useDataFork, short useResFork,
                 unsigned long dataPerm, unsigned long resPerm)
{
    std::memset(&fFileName, 0, sizeof fFileName);
    std::memset(&fFolderPath, 0, sizeof fFolderPath);
    std::memset(&fFolderRef, 0, sizeof fFolderRef);
    // Specify closes the object first, and Close deletes a non-null iterator, so each constructor
    // has to run Init before Specify.
    fIterator = nullptr;
    fFileType = (uint32_t)type;
    fFileCreator = (uint32_t)creator;
    fUseDataFork = useDataFork;
    fUseResFork = useResFork;
    fDataRefNum = 0;
    fResRefNum = 0;
    fIsTemporary = 0;
    fDataPerm = (uint32_t)dataPerm;
    fResPerm = (uint32_t)resPerm;
    // The folder counts as unresolved until PathToFSRef has succeeded.
    fFolderErr = kFnfErr;
}

CFile::CFile(const HFSUniStr255& name, const HFSUniStr255& folder, unsigned long type, unsigned long creator,
             short useDataFork, short useResFork, unsigned long dataPerm, unsigned long resPerm)
{
    Init(type, creator, useDataFork, useResFork, dataPerm, resPerm);
    Specify(name, folder);
}

CFile::CFile(const uint16_t* name, const HFSUniStr255& folder, unsigned long type, unsigned long creator,
             short useDataFork, short useResFork, unsigned long dataPerm, unsigned long resPerm)
{
    Init(type, creator, useDataFork, useResFork, dataPerm, resPerm);
    HFSUniStr255 n;
    hfscpy(n, name);
    Specify(n, folder);
}

CFile::CFile(const HFSUniStr255& fullPath, unsigned long type, unsigned long creator, short useDataFork,
             short useResFork, unsigned long dataPerm, unsigned long resPerm)
{
    Init(type, creator, useDataFork, useResFork, dataPerm, resPerm);
    HFSUniStr255 name, folder;
    SplitPath(fullPath, name, folder, 0);
    Specify(name, folder);
}

CFile::CFile(const uint16_t* fullPath, unsigned long type, unsigned long creator, short useDataFork,
             short useResFork, unsigned long dataPerm, unsigned long resPerm)
{
    Init(type, creator, useDataFork, useResFork, dataPerm, resPerm);
    HFSUniStr255 name, folder;
    SplitPath(fullPath, name, folder, 0);
    Specify(name, folder);
}

// Makes a temporary object: it has a folder but no name. The name stays empty until Create finds a
// free one through PickTemporaryName.
CFile::CFile(unsigned long type, unsigned long creator, short useDataFork, short useResFork, unsigned long dataPerm,
             unsigned long resPerm)
{
    Init(type, creator, useDataFork, useResFork, dataPerm, resPerm);
    EnsureTempFolder();
    fIsTemporary = 1;
    fFolderPath = gTempFolder;
    fFolderErr = PathToFSRef(fFolderPath, fFolderRef);
}

// Delegates to the temporary-file constructor, so the object counts as temporary and uses neither
// fork until Change sets it up otherwise.
CFile::CFile() : CFile(kUnknownFileType, kUnknownFileType, 0, 0, kPermRead, kPermRead) {}

CFile::~CFile()
{
    Close();
    // fTempPath is set only by PickTemporaryName, so this removes just the file that this object
    // made for itself and has not deleted already.
    if (!fTempPath.empty()) unlink(fTempPath.c_str());
}

void CFile::Specify(const HFSUniStr255& name, const HFSUniStr255& folder)
{
    // Forks and folder walk belong to the old item, so they go before the name changes.
    Close();
    fFileName = name;
    fFolderPath = folder;
    // The length field is what counts; the terminator is added only where there is room, since a
    // name of 255 units may fill the array.
    if (fFileName.length < 255) fFileName.unicode[fFileName.length] = 0;
    if (fFolderPath.length < 255) fFolderPath.unicode[fFolderPath.length] = 0;
    // The error is stored, not returned. A caller learns of it from the first method that needs
    // the path.
    fFolderErr = Hooked(PathToFSRef(fFolderPath, fFolderRef), __LINE__);
}

short CFile::Change(unsigned long type, unsigned long creator, short useDataFork, short useResFork,
                    unsigned long dataPerm, unsigned long resPerm)
{
    // Open forks were opened under the old settings, so they are closed first. The new settings
    // take effect even if closing fails, and that error is the result.
    short r = Close();
    fFileType = (uint32_t)type;
    fFileCreator = (uint32_t)creator;
    fUseDataFork = useDataFork;
    fUseResFork = useResFork;
    fDataPerm = (uint32_t)dataPerm;
    fResPerm = (uint32_t)resPerm;
    fIsTemporary = 0;
    return r;
}

// Builds the UTF-8 path of the item and checks folder and name, but not whether the item exists.
// The out string is set only on success.
short CFile::ItemPath(std::string& out) const
{
    if (fFolderErr) {
        // The folder may have been made since the object was pointed at it.
        FSRef ref;
        if (short err = PathToFSRef(fFolderPath, ref)) return err;
        // A late success is cached even though the method is const. From then on the folder is not
        // resolved again until Specify points the object elsewhere.
        const_cast<CFile*>(this)->fFolderRef = ref;
        const_cast<CFile*>(this)->fFolderErr = 0;
    }
    if (!GoodName(fFileName)) return kBdNamErr;
    std::string name;
    if (!NameToUTF8(fFileName, name)) return kBdNamErr;
    out = Join(fFolderRef.path, name);
    return 0;
}

short CFile::GetInfo(unsigned long& type, unsigned long& creator, char* name, char* extension)
{
    // Outputs get their defaults before anything can fail, so they are usable even when an error
    // is returned.
    type = creator = kUnknownFileType;
    // The two text outputs come as a pair: if either pointer is null, neither is filled. No sizes
    // are passed, so both buffers must hold the full name.
    if (name && extension) {
        std::strcpy(name, "???");
        std::strcpy(extension, "???");
        hfscpy(name, fFileName);
        if (const char* dot = std::strrchr(name, '.')) {
            std::strcpy(extension, dot + 1);
            for (char* p = extension; *p; p++)
                if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
        }
    }
    std::string path;
    if (short err = ItemPath(path)) return err;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    uint8_t info[32];
    if (short err = platform::GetFinderInfo(path.c_str(), info)) return err;
    type = Get32(info);
    creator = Get32(info + 4);
    return 0;
}

// Finds a free numbered name and claims it by creating an empty file, which Create then builds on.
short CFile::PickTemporaryName()
{
    if (fFolderErr) return fFolderErr;
    for (int n = 1; n <= kTempNames; n++) {
        uint16_t text[64];
        Bprint(text, kTempFormat.get(), n);
        HFSUniStr255 name;
        hfscpy(name, text);
        std::string utf8;
        NameToUTF8(name, utf8);
        std::string path = Join(fFolderRef.path, utf8);
        // O_EXCL makes test and creation one step, so two processes cannot both get the same name.
        // Mode 0600 keeps the file private to the user.
        int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd >= 0) {
            close(fd);
            fFileName = name;
            // Remembered so that the destructor can remove the file, wherever the object points by
            // then.
            fTempPath = path;
            return 0;
        }
        // Only a taken name is worth another number; any other error would repeat for each of
        // them.
        if (errno != EEXIST) return platform::ErrnoToOSErr(errno);
    }
    return kDupFNErr; // every temporary name is taken
}

short CFile::CreateFile(const std::string& path)
{
    // Fails if the item exists, so nothing is overwritten here; replacing is the job of the
    // callers, which delete first.
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, fIsTemporary ? 0600 : 0666);
    if (fd < 0) return platform::ErrnoToOSErr(errno);
    close(fd);
    return 0;
}

short CFile::Create(short replace)
{
    try {
        // Tells the later steps that the file on disk was made by this call, so that they do not
        // try to create it twice.
        bool made = false;
        if (fIsTemporary && fFileName.length == 0) {
            if (short err = PickTemporaryName()) return err;
            made = true;
        } else if (replace == 1) {
            // The result is ignored because having nothing to delete is normal. If an old file
            // could not be removed, the exclusive creation below fails instead.
            Delete();
        }
        std::string path;
        if (short err = ItemPath(path)) return err;
        if (fUseDataFork == 1) {
            if (!made) {
                if (short err = CreateFile(path)) return err;
                made = true;
            }
            if (short err = SetTypeAndCreator(path, fFileType, fFileCreator)) return err;
        }
        if (fUseResFork == 1) {
            if (!made) {
                short err = CreateFile(path);
                // A resource fork may be added to a file that already exists, provided it has none
                // yet.
                if (err == kDupFNErr && platform::ResourceForkSize(path.c_str()) == 0) err = 0;
                if (err) return err;
                if (short e = SetTypeAndCreator(path, fFileType, fFileCreator)) return e;
            }
            // Writes the serialized form of a PResFile without resources. A fork that already has
            // bytes is left as it is.
            if (platform::ResourceForkSize(path.c_str()) == 0) {
                std::vector<uint8_t> empty;
                PResFile().Serialize(empty);
                if (short err = platform::SetResourceFork(path.c_str(), empty)) return err;
            }
        }
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
}

// Makes a folder. One that already exists, or a link to one, counts as success, which lets Copy
// merge into it.
short CFile::Create()
{
    std::string path;
    if (short err = ItemPath(path)) return err;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : kFileInTheWay;
    if (lstat(path.c_str(), &st) == 0) return kFileInTheWay; // a link that leads nowhere
    if (mkdir(path.c_str(), 0777) != 0) return platform::ErrnoToOSErr(errno);
    return 0;
}

short CFile::Delete()
{
    if (fFd >= 0 || fRes) {
        // A failed close stops the deletion and the item stays.
        if (short err = Close()) return err;
    }
    std::string path;
    if (short err = ItemPath(path)) return err;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    // rmdir takes only an empty folder, so a folder with content is refused with an error.
    int r = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (r != 0) return platform::ErrnoToOSErr(errno);
    // The name is free again, and the destructor must not remove a file that someone else puts
    // there later.
    if (path == fTempPath) fTempPath.clear();
    return 0;
}

// The arguments name the source and this object is the target. An existing target file is
// replaced, and a target folder is merged with the source folder item by item.
short CFile::Copy(const HFSUniStr255& name, const HFSUniStr255& folder)
{
    try {
        FSRef src;
        if (short err = FullToFSRef(name, folder, src)) return Hooked(err, __LINE__);
        std::string dst;
        if (short err = ItemPath(dst)) return Hooked(err, __LINE__);
        struct stat a, b;
        // stat follows links, so a link is copied as the file or folder it leads to.
        if (stat(src.path, &a) != 0) return Hooked(platform::ErrnoToOSErr(errno), __LINE__);
        // Copying an item onto itself would delete it first.
        if (stat(dst.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return kDupFNErr;
        if (S_ISDIR(a.st_mode)) {
            if (short err = Create()) return Hooked(err, __LINE__);
            HFSUniStr255 inside;
            Full(inside);
            CFile source(name, folder);
            short first = 0;
            // Index hands over ownership of each item, and the delete below ends it.
            while (CFile* item = source.Index()) {
                short r;
                // Failures are caught per item, so that the item is still deleted and the walk
                // goes on with its neighbours.
                try {
                    CFile target(*item->Name(), inside);
                    r = target.Copy(*item->Name(), *item->Path());
                } catch (CFail& f) {
                    f.Hook();
                    r = f.fError;
                } catch (std::bad_alloc&) {
                    r = kMemFullErr;
                }
                delete item;
                // The first error becomes the result of the whole folder; later ones do not
                // replace it.
                if (r && !first) first = Hooked(r, __LINE__);
            }
            // Attributes and dates come after the content, because creating the items inside
            // changes the folder's own modification time.
            platform::CopyAttributes(src.path, dst.c_str());
            CopyStat(src.path, dst);
            if (first) Delete(); // goes only while the folder is still empty
            return first;
        }
        // The result is not needed: an old file that could not be removed makes CreateFile fail
        // with its own error.
        Delete();
        short err = CreateFile(dst);
        if (!err) {
            FSRef to;
            if (dst.size() >= sizeof to.path) return kNameTooLongErr;
            std::memcpy(to.path, dst.c_str(), dst.size() + 1);
            // CopyFork opens the target without creating it, so CreateFile has to come first. Each
            // later step runs only if the ones before it succeeded.
            err = CopyFork(&src, &to, 1, nullptr);
            if (!err) err = platform::CopyAttributes(src.path, to.path);
            if (!err) CopyStat(src.path, dst);
        }
        if (err) {
            Hooked(err, __LINE__);
            Delete();
        }
        return err;
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    } catch (std::bad_alloc&) {
        return kMemFullErr;
    }
}

// Moves the item into another folder under the same name and refuses if the name is taken there.
// The object keeps its old folder afterwards, so a caller that goes on using it has to call
// Specify.
short CFile::Move(const HFSUniStr255& folder)
{
    try {
        std::string from;
        if (short err = ItemPath(from)) return err;
        FSRef dest;
        if (short err = PathToFSRef(folder, dest)) return err;
        std::string name;
        NameToUTF8(fFileName, name);
        std::string to = Join(dest.path, name);
        if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
        int err = errno;
        // The file system or kernel does not know the no-replace flag. Plain rename would silently
        // overwrite, hence the separate test.
        if (err == EINVAL || err == ENOSYS) {
            // No exclusive rename here: test, then rename.
            struct stat st;
            if (lstat(to.c_str(), &st) == 0) return kDupFNErr;
            if (rename(from.c_str(), to.c_str()) == 0) return 0;
            err = errno;
        }
        if (err != EXDEV) return platform::ErrnoToOSErr(err);
        // Another file system: copy, then remove the original.
        struct stat st;
        // Copy replaces an existing target, so the name has to be tested before it is called.
        if (lstat(to.c_str(), &st) == 0) return kDupFNErr;
        CFile target(fFileName, folder);
        // An error from the copy ends the move before anything of the original is removed.
        if (short e = target.Copy(fFileName, fFolderPath)) return e;
        Close();
        return RemoveTree(from);
    } catch (CFail& f) {
        f.Hook();
        return f.fError;
    }
}

// Opens the forks that are in use and not open yet, so a repeated call leaves open forks and their
// positions alone. If the resource fork fails, a data fork opened before it stays open until
// Close.
short CFile::Open()
{
    std::string path;
    if (short err = ItemPath(path)) return err;
    if (fUseDataFork == 1 && fFd < 0) {
        int flags = fDataPerm == kPermRead ? O_RDONLY : fDataPerm == kPermWrite ? O_WRONLY : O_RDWR;
        int fd = open(path.c_str(), flags | O_CLOEXEC);
        // Permission 0 means as much as possible: read and write first, then read only.
        if (fd < 0 && fDataPerm == 0) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return platform::ErrnoToOSErr(errno);
        struct stat st;
        // A folder can be opened for reading without an error, so the type has to be checked on
        // the descriptor.
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return kNotAFileErr;
        }
        fFd = fd;
        fDataRefNum = NextRefNum();
    }
    if (fUseResFork == 1 && !fRes) {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
        if (S_ISDIR(st.st_mode)) return kNotAFileErr;
        std::vector<uint8_t> bytes;
        // The whole fork is read into memory. Reads are then served from the parsed copy, and no
        // descriptor stays open for it.
        if (short err = platform::GetResourceFork(path.c_str(), bytes)) return err;
        auto* res = new (std::nothrow) PResFile;
        if (!res) return kMemFullErr;
        if (short err = res->Parse(bytes)) {
            delete res;
            return err;
        }
        fRes = res;
        fResRefNum = NextRefNum();
    }
    return 0;
}

// Works on an object with nothing open and returns 0. It does not save resources, because each
// resource write has already stored the fork.
short CFile::Close()
{
    short r = 0;
    if (fFd >= 0) {
        r = close(fFd) == 0 ? 0 : platform::ErrnoToOSErr(errno);
        fFd = -1; // the descriptor is gone either way
        fDataRefNum = 0;
        if (r) return r;
    }
    if (fRes) {
        delete fRes;
        fRes = nullptr;
        fResRefNum = 0;
    }
    // Also ends a walk begun by Index, so the next Index call reads the folder afresh.
    if (fIterator) {
        delete fIterator;
        fIterator = nullptr;
    }
    return r;
}

// Appends the text in fBuff and a carriage return to the end of the data fork. The two added bytes
// must fit, so the text may have at most 4094 characters.
short CFile::PrintBuffer()
{
    size_t n = std::strlen(fBuff);
    fBuff[n++] = '\r';
    fBuff[n] = 0;
    Write(fBuff, n, kFromEnd, 0);
    return 0;
}

// Needs a loaded fRes. The fork is rewritten as a whole, so even a small change costs the full
// size of the fork.
short CFile::SaveResources()
{
    if (!(fResPerm & kPermWrite) && fResPerm != 0) return kWrPermErr;
    std::string path;
    if (short err = ItemPath(path)) return err;
    std::vector<uint8_t> bytes;
    if (short err = fRes->Serialize(bytes)) return err;
    return platform::SetResourceFork(path.c_str(), bytes);
}

short CFile::Count(unsigned long type, short& count)
{
    count = 0;
    if (!fRes) return kFnOpnErr;
    count = fRes->Count((uint32_t)type);
    return 0;
}

namespace {
// Hands out a copy in a new block that belongs to the caller. On error data and length keep their
// old values.
short CopyOut(const PResFile::Resource* r, void*& data, unsigned long& length)
{
    if (!r) return kResNotFound;
    void* block = XAlloc(r->data.size());
    if (!block) return kMemFullErr;
    if (!r->data.empty()) std::memcpy(block, r->data.data(), r->data.size());
    data = block;
    length = r->data.size();
    return 0;
}

void NameOut(const PResFile::Resource* r, unsigned char* name)
{
    if (!name) return;
    // Pascal form: "abc" becomes 3, a, b, c, followed by a zero where there is room. The caller's
    // buffer needs 256 bytes for the longest name.
    name[0] = (unsigned char)r->name.size();
    std::memcpy(name + 1, r->name.data(), r->name.size());
    if (r->name.size() < 255) name[1 + r->name.size()] = 0;
}
} // namespace

short CFile::Index(void*& data, unsigned long& length, unsigned long type, short index, short& id, unsigned char* name)
{
    if (!fRes) return kFnOpnErr;
    const PResFile::Resource* r = fRes->Index((uint32_t)type, index);
    // CopyOut also catches a null result from the lookup, so r may be used only after this error
    // check.
    short err = CopyOut(r, data, length);
    if (err) return err;
    id = r->id;
    NameOut(r, name);
    return 0;
}

short CFile::Read(void*& data, unsigned long& length, unsigned long type, short id, unsigned char* name)
{
    if (!fRes) return kFnOpnErr;
    const PResFile::Resource* r =
        name ? fRes->Find((uint32_t)type, std::string((const char*)name + 1, name[0])) : fRes->Find((uint32_t)type, id);
    return CopyOut(r, data, length);
}

// Adds a resource or replaces the one with the same name, or the same id if no name is given, then
// stores the whole fork at once.
short CFile::Write(const void* data, unsigned long length, unsigned long type, short id, const unsigned char* name)
{
    if (!fRes) return kFnOpnErr;
    if (!data && length) return kParamErr;
    if (fResPerm == kPermRead) return kWrPermErr;
    try {
        std::string n = name ? std::string((const char*)name + 1, name[0]) : std::string();
        // The new resource is complete before the old one is removed, so running out of memory
        // during the copy leaves the old one in place.
        PResFile::Resource r;
        r.type = (uint32_t)type;
        r.id = id;
        r.name = n;
        r.data.assign((const uint8_t*)data, (const uint8_t*)data + length);
        if (name) fRes->Remove((uint32_t)type, n);
        else fRes->Remove((uint32_t)type, id);
        fRes->Add(std::move(r));
    } catch (std::bad_alloc&) {
        return kMemFullErr;
    }
    return SaveResources();
}

namespace {
// Leaves the reason in errno. lseek reports a position before the start as EINVAL, the same value
// the default case sets, and callers turn both into kPosErr.
bool Seek(int fd, short mode, long offset)
{
    switch (mode) {
    case kAtMark: return true;
    case kFromStart: return lseek(fd, offset, SEEK_SET) >= 0;
    case kFromEnd: return lseek(fd, offset, SEEK_END) >= 0;
    case kFromMark: return lseek(fd, offset, SEEK_CUR) >= 0;
    default: errno = EINVAL; return false;
    }
}
} // namespace

// Delivers exactly length bytes or an error. With 4 bytes left and 10 asked for, the buffer gets
// the 4 and the result is kEofErr, with the mark at the end.
short CFile::Read(void* buffer, unsigned long length, short mode, long offset)
{
    if (fFd < 0) return kFnOpnErr;
    if (!Seek(fFd, mode, offset)) return errno == EINVAL ? (short)kPosErr : platform::ErrnoToOSErr(errno);
    unsigned long done = 0;
    while (done < length) {
        ssize_t n = read(fFd, (char*)buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::ErrnoToOSErr(errno);
        }
        if (n == 0) return kEofErr;
        done += (unsigned long)n;
    }
    return 0;
}

short CFile::Write(const void* buffer, unsigned long length, short mode, long offset)
{
    if (fFd < 0) return kFnOpnErr;
    if (!Seek(fFd, mode, offset)) return errno == EINVAL ? (short)kPosErr : platform::ErrnoToOSErr(errno);
    unsigned long done = 0;
    while (done < length) {
        ssize_t n = write(fFd, (const char*)buffer + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return platform::ErrnoToOSErr(errno);
        }
        // A short write is no error; the loop continues behind the bytes already taken.
        done += (unsigned long)n;
    }
    return 0;
}

// Both values are set only on success and count seconds in the form UTC2secs gives.
short CFile::GetDate(unsigned long& created, unsigned long& modified)
{
    std::string path;
    if (short err = ItemPath(path)) return err;
    FSCatalogInfo info;
    if (short err = platform::GetCatalogInfo(path.c_str(), info)) return err;
    created = UTC2secs(info.createDate);
    modified = UTC2secs(info.contentModDate);
    return 0;
}

short CFile::SetDate(unsigned long& created, unsigned long& modified)
{
    (void)created; // the file system keeps its own creation date
    std::string path;
    if (short err = ItemPath(path)) return err;
    struct timespec times[2];
    // The access time stays as it is; only the modification time is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[0].tv_sec = 0;
    // secs2UTC returns a shared static, so its value is used up in the same expression.
    times[1].tv_sec = (time_t)platform::UTCToUnix(*secs2UTC(modified));
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return platform::ErrnoToOSErr(errno);
    return 0;
}

short CFile::GetEOF(unsigned long& length)
{
    length = 0;
    if (fFd < 0) return kFnOpnErr;
    struct stat st;
    // Asks the open descriptor, so the size is right even if the file has been renamed since.
    if (fstat(fFd, &st) != 0) return platform::ErrnoToOSErr(errno);
    length = (unsigned long)st.st_size;
    return 0;
}

short CFile::SetEOF(unsigned long length)
{
    if (fFd < 0) return kFnOpnErr;
    // Growing the file fills the new part with zeros. The mark does not move, so after a cut it
    // may lie beyond the end.
    if (ftruncate(fFd, (off_t)length) != 0) return platform::ErrnoToOSErr(errno);
    return 0;
}

short CFile::GetPos(unsigned long& position)
{
    position = 0;
    if (fFd < 0) return kFnOpnErr;
    off_t p = lseek(fFd, 0, SEEK_CUR);
    if (p < 0) return platform::ErrnoToOSErr(errno);
    position = (unsigned long)p;
    return 0;
}

short CFile::SetPos(short mode, long offset)
{
    if (fFd < 0) return kFnOpnErr;
    if (mode == kAtMark) return 0;
    if (!Seek(fFd, mode, offset)) return errno == EINVAL ? (short)kPosErr : platform::ErrnoToOSErr(errno);
    return 0;
}

short CFile::Check()
{
    std::string path;
    if (ItemPath(path)) return 0;
    struct stat st;
    // A link that leads nowhere counts as present. A path that cannot be built counts as absent,
    // like a missing item.
    return lstat(path.c_str(), &st) == 0 ? 1 : 0;
}

short CFile::Query(short& hasData, short& hasResource, short& isFolder, short& hasItems)
{
    hasData = hasResource = isFolder = hasItems = 0;
    std::string path;
    if (short err = ItemPath(path)) return err;
    FSCatalogInfo info;
    if (short err = platform::GetCatalogInfo(path.c_str(), info)) return err;
    // The directory bit of the node flags. A folder reports only whether it has items, a file only
    // which forks hold bytes; the other flags stay 0.
    if (info.nodeFlags & 0x10) {
        isFolder = 1;
        hasItems = info.valence != 0;
    } else {
        hasData = info.dataLogicalSize != 0;
        hasResource = info.rsrcLogicalSize != 0;
    }
    return 0;
}

// Tests whether this object, taken as a folder, accepts new files by making one and removing it at
// once. Permission bits alone would miss cases such as a read-only volume.
short CFile::IsWritable()
{
    try {
        HFSUniStr255 folder;
        Full(folder);
        std::string dir;
        if (!NameToUTF8(folder, dir)) return 0;
        // The probe takes a name that nothing uses, so no file of the user's is touched.
        uint16_t text[256];
        Bstrget(text, kProbeName);
        HFSUniStr255 probe;
        std::string base;
        hfscpy(probe, text);
        if (!GoodName(probe) || !NameToUTF8(probe, base)) base = "probe";
        for (int i = 0; i < 100; i++) {
            // No separator is added, since Full closes the folder path. A taken name gets a
            // number: "probe", then "probe 1", "probe 2".
            std::string path = dir + base + (i ? " " + std::to_string(i) : std::string());
            int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
            if (fd >= 0) {
                close(fd);
                unlink(path.c_str());
                return 1;
            }
            if (errno != EEXIST) return 0;
        }
        return 0;
    } catch (CFail& f) {
        f.Hook();
        return 0;
    }
}

short CFile::IsDirectory()
{
    short d, r, folder, items;
    // An item that cannot be queried counts as no directory.
    if (Query(d, r, folder, items)) return 0;
    return folder == 1;
}

short CFile::Hide()
{
    std::string path;
    if (short err = ItemPath(path)) return err;
    uint8_t info[32];
    // The record is read and written back whole, so the other flags and the type and creator codes
    // survive.
    if (short err = platform::GetFinderInfo(path.c_str(), info)) return err;
    info[8] |= 0x40; // the invisible bit, 0x4000 of the big-endian flags
    return platform::SetFinderInfo(path.c_str(), info);
}

// Returns the next item of this folder as a new object that the caller must delete. Null means the
// end or a failure, and the call after it starts a new walk.
CFile* CFile::Index()
{
    try {
        if (!fIterator) {
            HFSUniStr255 folder;
            Full(folder);
            std::string dir;
            if (!NameToUTF8(folder, dir)) return nullptr;
            DIR* d = opendir(dir.c_str());
            if (!d) {
                Hooked(platform::ErrnoToOSErr(errno), __LINE__);
                return nullptr;
            }
            auto* walk = new XFolderWalk;
            while (struct dirent* e = readdir(d)) {
                if (e->d_name[0] == '.') continue; // hidden, and the folder's own entries
                HFSUniStr255 n;
                // A name that is no valid UTF-8 or longer than a name can hold cannot be named.
                if (UTF8ToName(e->d_name, std::strlen(e->d_name), n)) walk->names.push_back(n);
            }
            closedir(d);
            // readdir gives no fixed order. Sorting by UTF-16 units makes the walk repeatable,
            // with "B" before "a".
            std::sort(walk->names.begin(), walk->names.end(), [](const HFSUniStr255& a, const HFSUniStr255& b) {
                return std::lexicographical_compare(a.unicode, a.unicode + a.length, b.unicode, b.unicode + b.length);
            });
            fIterator = walk;
        }
        if (fIterator->next >= fIterator->names.size()) {
            delete fIterator;
            fIterator = nullptr;
            return nullptr;
        }
        HFSUniStr255 folder;
        Full(folder);
        return new CFile(fIterator->names[fIterator->next++], folder);
    } catch (CFail& f) {
        f.Hook();
    } catch (std::bad_alloc&) {
    }
    // After an exception the walk is dropped, so a later call does not resume halfway.
    delete fIterator;
    fIterator = nullptr;
    return nullptr;
}

HFSUniStr255* CFile::Name() { return &fFileName; }
// A pointer into the object. Changing the path through it does not resolve the folder again; only
// Specify does that.
HFSUniStr255* CFile::Path() { return &fFolderPath; }
FSRef* CFile::FRef() { return &fFolderRef; }

HFSUniStr255* CFile::Full(HFSUniStr255& out)
{
    // Built in a local, so out may even be the object's own name or path.
    HFSUniStr255 joined;
    JoinPath(fFileName, fFolderPath, joined);
    ClosePath(joined);
    out = joined;
    return &out;
}

uint16_t* CFile::Full()
{
    // Shared by all objects: the next call overwrites the text. The longest result is 255 + 255
    // units and a zero, 511 of the 512.
    static uint16_t theBuff[512];
    const int f = std::min<int>(fFolderPath.length, 255), n = std::min<int>(fFileName.length, 255);
    std::memcpy(theBuff, fFolderPath.unicode, (size_t)f * 2);
    // The name follows the folder text directly, without a separator of its own.
    std::memcpy(theBuff + f, fFileName.unicode, (size_t)n * 2);
    theBuff[f + n] = 0;
    return theBuff;
}

// Needs an open data fork; a closed one gives 0, just like an empty file. A size beyond 32 bits,
// such as 5 GiB, is reported as 0xFFFFFFFF.
uint32_t CFile::Size()
{
    unsigned long length;
    if (GetEOF(length)) return 0;
    return length > 0xFFFFFFFFul ? 0xFFFFFFFFu : (uint32_t)length;
}

uint32_t CFile::CrDt()
{
    unsigned long c, m;
    // 0 stands for a date that could not be read.
    return GetDate(c, m) ? 0 : (uint32_t)c;
}

uint32_t CFile::MdDt()
{
    unsigned long c, m;
    return GetDate(c, m) ? 0 : (uint32_t)m;
}

// ---------------------------------------------------------------------------

short CFile::PathToFSRef(const HFSUniStr255& path, FSRef& ref)
{
    std::string p;
    if (!NameToUTF8(path, p)) return kBdNamErr;
    if (p.empty()) return kFnfErr;
    p = Bare(p);
    // The terminator needs a byte too, so a path as long as the array is already too long.
    if (p.size() >= sizeof ref.path) return kNameTooLongErr;
    struct stat st;
    // Only an existing item gets a reference. ref is written after this test, so it keeps its old
    // content on failure.
    if (stat(p.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    std::memcpy(ref.path, p.c_str(), p.size() + 1);
    return 0;
}

short CFile::FSRefToPath(const FSRef& ref, HFSUniStr255& out)
{
    size_t n = strnlen(ref.path, sizeof ref.path);
    // A length equal to the array size means that no terminator was found, so the reference is not
    // usable.
    if (n == 0 || n == sizeof ref.path) return kFnfErr;
    std::string p = Bare(std::string(ref.path, n));
    if (!UTF8ToName(p.c_str(), p.size(), out)) return kNameTooLongErr;
    return 0;
}

short CFile::FullToFSRef(const HFSUniStr255& name, const HFSUniStr255& folder, FSRef& ref)
{
    FSRef dir;
    if (short err = PathToFSRef(folder, dir)) return err;
    if (!GoodName(name)) return kBdNamErr;
    std::string n;
    if (!NameToUTF8(name, n)) return kBdNamErr;
    std::string p = Join(dir.path, n);
    if (p.size() >= sizeof ref.path) return kNameTooLongErr;
    struct stat st;
    // Unlike PathToFSRef this does not follow a link at the end, so a link that leads nowhere
    // still gets a reference.
    if (lstat(p.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    std::memcpy(ref.path, p.c_str(), p.size() + 1);
    return 0;
}

short CFile::CopyFork(const FSRef* from, const FSRef* to, short whichFork, const FSCatalogInfo*)
{
    if (!from || !to) return kParamErr;
    // 1 selects the data fork, any other value the resource fork.
    if (whichFork != 1) {
        std::vector<uint8_t> bytes;
        if (short err = platform::GetResourceFork(from->path, bytes)) return err;
        // An empty source fork leaves the target's fork untouched instead of clearing it.
        if (bytes.empty()) return 0;
        return platform::SetResourceFork(to->path, bytes);
    }
    int in = open(from->path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return platform::ErrnoToOSErr(errno);
    int out = open(to->path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (out < 0) {
        short err = platform::ErrnoToOSErr(errno);
        close(in);
        return err;
    }
    short err = CopyData(in, out);
    close(in);
    // Some write errors show up only at close, so its result counts, unless copying already failed
    // with an earlier error.
    if (close(out) != 0 && !err) err = platform::ErrnoToOSErr(errno);
    return err;
}

// Tells whether an item can be used, by opening it for reading. Folders pass without that test; a
// missing item is no directory, so it fails at the open.
short CFile::ValidateFile(const HFSUniStr255& name, const HFSUniStr255& folder, unsigned long& type,
                          unsigned long& creator, char* nameOut, char* extensionOut)
{
    try {
        CFile f(name, folder);
        f.GetInfo(type, creator, nameOut, extensionOut);
        if (f.IsDirectory() != 1) {
            std::string path;
            if (f.ItemPath(path)) return kFailRefused;
            FILE* file = std::fopen(path.c_str(), "rb");
            if (!file) return kFailRefused;
            std::fclose(file);
        }
        return 0;
    } catch (...) {
        return kFailRefused;
    }
}

uint32_t UTC2secs(UTCDateTime date)
{
    // A date that does not fit in 32 bits is held at the largest value instead of wrapping to an
    // early one.
    return date.highSeconds ? 0xFFFFFFFFu : date.lowSeconds;
}

UTCDateTime* secs2UTC(unsigned long secs)
{
    // Shared by all callers, so the result must be copied or used before the next call.
    static UTCDateTime theTime;
    theTime.highSeconds = 0;
    theTime.lowSeconds = (uint32_t)secs;
    theTime.fraction = 0;
    return &theTime;
}
