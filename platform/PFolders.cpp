/*
 * Turns environment variables, the password database and user-dirs.dirs into folder paths ending
 * in "/", then creates and guards the folders the program keeps to itself. The private folders all
 * pass through MakePrivate and CheckPrivate, and the temporary and cache choices share one
 * fallback under the temporary directory. Environment paths count just when absolute; otherwise
 * the next choice is tried. RemoveOldFiles cleans such a folder and cooperates with other running
 * copies through flock on "<name>.lock" files.
 */
#include "PFolders.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PFiles.h"

namespace {
// An empty string becomes "/", so callers test for an absolute path before they close it.
std::string Closed(std::string p)
{
    if (p.empty() || p.back() != '/') p += '/';
    return p;
}

// Strips the slashes because lstat on "link/" would follow the link and report its target, hiding
// the link from CheckPrivate. A lone "/" stays whole.
std::string Bare(std::string p)
{
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string ConfigHome()
{
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && x[0] == '/') return Closed(x);
    return platform::HomeFolder() + ".config/";
}

// One entry of user-dirs.dirs, such as XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDir(const char* key, const char* fallback)
{
    // The last usable line for the key wins, since the loop goes on after a match. With home
    // "/home/ann/", the value "$HOME/Papers" becomes "/home/ann" plus "/Papers" and is closed to
    // "/home/ann/Papers/".
    std::string home = platform::HomeFolder();
    std::string result = home + fallback + "/";
    FILE* f = std::fopen((ConfigHome() + "user-dirs.dirs").c_str(), "re");
    if (!f) return result;
    char line[4096];
    const size_t keyLen = std::strlen(key);
    while (std::fgets(line, sizeof line, f)) {
        const char* p = line;
        while (*p == ' ' || *p == '\t') p++;
        // The "=" test right after the key stops a longer key with the same beginning from
        // matching.
        if (std::strncmp(p, key, keyLen) != 0 || p[keyLen] != '=') continue;
        p += keyLen + 1;
        if (*p != '"') continue;
        p++;
        std::string value;
        if (std::strncmp(p, "$HOME", 5) == 0) {
            value = home.substr(0, home.size() - 1);
            p += 5;
        } else if (*p != '/') {
            continue; // only absolute or $HOME-relative paths count
        }
        for (; *p && *p != '"'; p++) {
            // A backslash makes the next character literal, so an escaped quote does not end the
            // value.
            if (*p == '\\' && p[1]) p++;
            value += *p;
        }
        // No closing quote means a damaged line or one longer than the buffer; it is ignored
        // rather than taken in part.
        if (*p != '"') continue;
        // "$HOME/" alone means the directory is not in use: keep the default.
        if (Closed(value) != home) result = Closed(value);
    }
    std::fclose(f);
    return result;
}

// A usable private folder: a real folder of ours that nobody else can enter.
int CheckPrivate(const std::string& path)
{
    struct stat st;
    // lstat looks at the entry itself, so a link to a folder is refused even when its target would
    // pass.
    if (lstat(path.c_str(), &st) != 0) return platform::ErrnoToOSErr(errno);
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) return kAccessDeniedErr;
    if (st.st_uid != geteuid()) return kAccessDeniedErr;
    // A folder of ours that group or others can reach is tightened, not refused: 0755 becomes
    // 0700. Ownership is tested first, so a stranger's folder is turned down before this point.
    if (st.st_mode & 077) {
        if (chmod(path.c_str(), 0700) != 0) return platform::ErrnoToOSErr(errno);
    }
    return 0;
}

int MakePrivate(const std::string& path)
{
    std::string bare = Bare(path);
    // An existing entry is no error here, because CheckPrivate then decides whether it is a folder
    // of ours or something else under that name.
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) return platform::ErrnoToOSErr(errno);
    return CheckPrivate(bare);
}
} // namespace

namespace platform {

std::string HomeFolder()
{
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/') return Closed(h);
    // The passwd record belongs to the C library and a later lookup may overwrite it, so the path
    // is copied into a string at once.
    if (struct passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return Closed(pw->pw_dir);
    return "/";
}

std::string DocumentsFolder() { return UserDir("XDG_DOCUMENTS_DIR", "Documents"); }
std::string DesktopFolder() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }
std::string PreferencesFolder() { return ConfigHome() + "marlet/"; }

namespace {
// The user id keeps people who share /tmp apart: user 1000 gets "/tmp/marlet-1000/". The path
// argument is written on success alone.
int FallbackTempFolder(std::string& path)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? Closed(tmp) : std::string("/tmp/");
    std::string p = base + "marlet-" + std::to_string((unsigned long)geteuid()) + "/";
    int err = MakePrivate(p);
    if (err == 0) path = p;
    return err;
}
} // namespace

int PrivateTempFolder(std::string& path)
{
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    // The runtime folder must itself pass the check before anything is made inside it; a failure
    // here or below leads to the fallback instead of an error.
    if (run && run[0] == '/' && CheckPrivate(Bare(run)) == 0) {
        std::string p = Closed(run) + "marlet/";
        if (MakePrivate(p) == 0) {
            path = p;
            return 0;
        }
    }
    return FallbackTempFolder(path);
}

int PrivateCacheFolder(std::string& path)
{
    // The runtime folder lives in memory and is small: what stays goes to the disk.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    std::string base = cache && cache[0] == '/' ? Closed(cache) : HomeFolder() + ".cache/";
    // With no known home the base would be "/.cache/"; that and "/" itself are passed over so that
    // nothing is created at the root.
    if (base != "/" && base != "/.cache/" && MakeFolders(base, 0700) == 0) {
        std::string p = base + "marlet/";
        if (MakePrivate(p) == 0) {
            path = p;
            return 0;
        }
    }
    return FallbackTempFolder(path);
}

int MakePrivateFolder(const std::string& path) { return MakePrivate(path); }

int RemoveOldFiles(const std::string& folder, long maxAge)
{
    // The open descriptor pins the folder: later calls name files relative to it, so renaming the
    // path meanwhile cannot redirect the deletions. O_NOFOLLOW works on the last component, which
    // is why the slash is stripped.
    int dir = open(Bare(folder).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* d = fdopendir(dir);
    if (!d) {
        close(dir);
        return 0;
    }
    const time_t now = time(nullptr);
    int removed = 0;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // The age must exceed maxAge: with 3600, a file changed exactly 3600 seconds ago stays.
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || now - st.st_mtime <= maxAge) continue;
        // A name another run still holds stays, however old.
        bool held = false;
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) {
            held = true; // goes with its document, or by itself when that is gone
            struct stat doc;
            // While the document exists, its lock is left to the branch below; an orphan lock that
            // cannot be opened or locked counts as held.
            if (fstatat(dir, name.substr(0, name.size() - 5).c_str(), &doc, AT_SYMLINK_NOFOLLOW) != 0) {
                int fd = openat(dir, e->d_name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
                held = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0;
                if (fd >= 0) close(fd);
            }
        } else {
            // The name is taken as a run takes it (its lock made if need be, locked, and still
            // the file at that name), so no run can claim it while the document goes; the age
            // is looked at again under the lock, and the lock goes last.
            const std::string lock = name + ".lock";
            int fd = openat(dir, lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
            struct stat locked, named, again;
            // Between open and flock another run may have deleted the lock and made a new one.
            // Equal device and inode numbers prove that the locked file is still the one at that
            // name.
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &locked) == 0 &&
                fstatat(dir, lock.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                // The inode comparison catches a document that was replaced since the first look,
                // and the age test catches one that was rewritten.
                if (fstatat(dir, e->d_name, &again, AT_SYMLINK_NOFOLLOW) == 0 && again.st_ino == st.st_ino &&
                    now - again.st_mtime > maxAge && unlinkat(dir, e->d_name, 0) == 0)
                    removed++;
                unlinkat(dir, lock.c_str(), 0);
            }
            if (fd >= 0) close(fd);
            continue;
        }
        if (!held && unlinkat(dir, e->d_name, 0) == 0) removed++;
    }
    // Also closes dir, which fdopendir took over.
    closedir(d);
    return removed;
}

int MakeFolders(const std::string& path, unsigned mode)
{
    if (path.empty() || path[0] != '/') return kBdNamErr;
    std::string part;
    size_t i = 1;
    while (i <= path.size()) {
        size_t slash = path.find('/', i);
        if (slash == std::string::npos) slash = path.size();
        part = path.substr(0, slash);
        // Doubled and trailing slashes give empty parts, which are skipped: "/a//b/" makes "/a"
        // and then "/a//b". Existing parts are accepted, and the stat at the end tells whether the
        // last one is a folder.
        if (slash > i && mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return ErrnoToOSErr(errno);
        i = slash + 1;
    }
    struct stat st;
    std::string bare = Bare(path);
    if (stat(bare.c_str(), &st) != 0) return ErrnoToOSErr(errno);
    return S_ISDIR(st.st_mode) ? 0 : kDupFNErr;
}

} // namespace platform
