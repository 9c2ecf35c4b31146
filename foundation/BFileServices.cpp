// The desktop services of the file object: dialogs, launching, default
// applications, display and volume names, sounds. They go through the
// platform's desktop host.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "BFailure.h"
#include "BFile.h"
#include "BUnicode.h"
#include "PDesktop.h"

namespace {
const short kDialogCancelled = -9999;

// A null prompt becomes an empty string. The text is converted in a shared static buffer and
// copied into the returned string, so the next call cannot change an earlier result.
std::string Prompt(const uint16_t* prompt)
{
    if (!prompt) return "";
    static char buf[2048];
    Butf16to8(prompt, buf, (short)sizeof buf);
    return buf;
}

// A chosen path split into the caller's name and folder, which change only on success.
short Chosen(int r, short cancel, const std::string& path, HFSUniStr255& name, HFSUniStr255& folder)
{
    // Cancel is tested before the other codes, so each dialog can answer its own cancel code
    // instead of the desktop host's.
    if (r == PDesktop::kCancel) return cancel;
    if (r) return (short)r;
    try {
        // SplitPath raises when a part exceeds 255 units, so it fills locals first and the
        // caller's pair is assigned only once both parts are complete.
        HFSUniStr255 n, f;
        SplitPath(path.c_str(), n, f, 0);
        name = n;
        folder = f;
        return 0;
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
}
} // namespace

short CFile::GetFolder(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt)
{
    std::string path;
    int r = Desktop().ChooseFolder(Prompt(prompt), path);
    return Chosen(r, kDialogCancelled, path, name, folder);
}

short CFile::GetApplication(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt)
{
    std::string path;
    int r = Desktop().ChooseApplication(Prompt(prompt), path);
    return Chosen(r, kDialogCancelled, path, name, folder);
}

short CFile::GetOldFile(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt, short, ...)
{
    std::string path;
    int r = Desktop().ChooseFile(Prompt(prompt), path);
    return Chosen(r, kDialogCancelled, path, name, folder);
}

short CFile::GetNewFile(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt, unsigned long,
                        unsigned long)
{
    std::string dir, typed;
    int r = Desktop().ChooseSave(Prompt(prompt), dir, typed);
    // This dialog does not go through Chosen: folder and typed name arrive separately, and a
    // cancel answers kUserCanceledErr.
    if (r == PDesktop::kCancel) return kUserCanceledErr;
    if (r) return (short)r;
    try {
        HFSUniStr255 n, f;
        hfscpy(n, typed.c_str());
        hfscpy(f, dir.c_str());
        ClosePath(f);
        // An empty name would denote the folder itself, and a typed "a/b" would lead into another
        // folder once joined, so both are refused.
        if (n.length == 0 || hfschr(n, OS_SEPARATOR_CHAR) >= 0) return kBdNamErr;
        name = n;
        folder = f;
        return 0;
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
}

short CFile::LaunchURL(const HFSUniStr255& url)
{
    std::string u;
    // The strict conversion fails rather than dropping characters, so an altered address is never
    // opened.
    if (!NameToUTF8(url, u)) return kBdNamErr;
    return (short)Desktop().OpenURL(u);
}

short CFile::LaunchObject(const HFSUniStr255& path)
{
    FSRef ref;
    // The path is resolved first; when that fails, its code is answered and nothing is launched.
    if (short err = PathToFSRef(path, ref)) return err;
    std::string p = ref.path;
    return LaunchPaths(&p, 1, "");
}

short CFile::LaunchPaths(const std::string* paths, long count, const std::string& app)
{
    try {
        // A zero or negative count gives an empty list, and the pointer is then not read.
        std::vector<std::string> items(paths, paths + (count > 0 ? count : 0));
        return (short)Desktop().Open(items, app);
    } catch (std::bad_alloc&) {
        return kMemFullErr;
    }
}

short CFile::GetDefaultApplication(unsigned long, unsigned long, const char* extension, HFSUniStr255& name,
                                   HFSUniStr255& folder)
{
    std::string app;
    int r = Desktop().DefaultApplication(extension ? extension : "", app);
    if (r) return (short)r;
    // A nonzero r has already been answered above, so the cancel code passed here can never be
    // returned. Chosen serves just to split the path and catch an overlong name.
    return Chosen(0, 0, app, name, folder);
}

short CFile::SetDefaultApplication(unsigned long, unsigned long, const char*, HFSUniStr255&, HFSUniStr255&)
{
    return 0;
}

short CFile::GetDisplayName(const HFSUniStr255& name, const HFSUniStr255& folder, uint16_t* out)
{
    if (!out) return kParamErr;
    // The name is copied before the item is looked up, so out holds usable text even when an error
    // is answered.
    hfscpy(out, name);
    FSRef ref;
    short err = FullToFSRef(name, folder, ref);
    if (err) Bxstrtrim(out);
    return err;
}

short CFile::GetVolumeName(const HFSUniStr255& name, const HFSUniStr255& folder, HFSUniStr255& out)
{
    // Clearing out first means that each failure below leaves an empty name.
    std::memset(&out, 0, sizeof out);
    try {
        HFSUniStr255 path;
        JoinPath(name, folder, path);
        // The closing "/" is needed for the ".." appended below: "/mnt/disk/" becomes
        // "/mnt/disk/..".
        ClosePath(path);
        std::string p;
        if (!NameToUTF8(path, p)) return kBdNamErr;
        struct stat self, parent;
        if (stat(p.c_str(), &self) != 0) return kNsvErr;
        if (stat((p + "..").c_str(), &parent) != 0) return kNsvErr;
        // A volume's root: the top of the tree, or where another file system starts.
        const bool root = self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
        // For "/", the item and its parent are the same inode, so it counts as a root. A mounted
        // "/mnt/disk" differs from "/mnt" in device. An ordinary folder shares the device but not
        // the inode, and answers kNsvErr.
        if (!root) return kNsvErr;
        OpenPath(path);
        HFSUniStr255 n, f;
        SplitPath(path, n, f, 0);
        // The top of the tree has nothing after its last "/", so "/" itself serves as the name.
        if (n.length == 0) hfscpy(n, "/");
        out = n;
        return 0;
    } catch (CFail& fail) {
        fail.Hook();
        return fail.fError;
    }
}

short CFile::GetVolume(short index, short& volume, unsigned char* name)
{
    // Volumes are numbered from 1 by their place in the mount list, so an index can mean another
    // volume after something is mounted or unmounted.
    if (index < 1) return kNsvErr;
    FILE* f = std::fopen("/proc/self/mounts", "re");
    if (!f) return kNsvErr;
    char line[4096];
    short n = 0;
    short result = kNsvErr;
    while (std::fgets(line, sizeof line, f)) {
        char dev[1024], dir[2048];
        // Lines without two fields are not counted. The widths are one below the buffer sizes,
        // leaving room for the ending zero.
        if (std::sscanf(line, "%1023s %2047s", dev, dir) != 2) continue;
        if (++n != index) continue;
        // The volume number is the negated index: index 3 gives -3.
        volume = (short)-index;
        if (name) {
            const char* last = std::strrchr(dir, '/');
            // "/mnt/disk" yields "disk"; "/" has nothing after its slash and yields "/".
            const char* v = last && last[1] ? last + 1 : "/";
            size_t len = std::min<size_t>(std::strlen(v), 255);
            // The name is a length byte followed by at most 255 bytes, so the caller's buffer must
            // hold 256. An ending zero is added when there is room for it.
            name[0] = (unsigned char)len;
            std::memcpy(name + 1, v, len);
            if (len < 255) name[len + 1] = 0;
        }
        result = 0;
        break;
    }
    std::fclose(f);
    return result;
}

short CFile::PlaySoundFile(const HFSUniStr255& name, const HFSUniStr255& folder)
{
    FSRef ref;
    if (short err = FullToFSRef(name, folder, ref)) return err;
    Desktop().PlaySound(ref.path);
    return 0;
}
