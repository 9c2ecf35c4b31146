// Paths and names: the HFSUniStr255 functions and the path helpers.
#include <algorithm>
#include <cstring>

#include "BFailure.h"
#include "BFile.h"
#include "BResources.h"
#include "BUnicode.h"

namespace {
[[noreturn]] void TooLong(short line)
{
    // Callers count on this not returning: their copies come right after the check. They pass
    // their own line so that the failure names the place that found the length.
    Failure(kNameTooLongErr, line, "BPath");
}

void Terminate(HFSUniStr255& s)
{
    // The length is what counts; the zero is a convenience for code that reads the units as a C
    // string. A name of 255 units fills the array and has no terminator.
    if (s.length < 255) s.unicode[s.length] = 0;
}

void Append(HFSUniStr255& dst, const uint16_t* units, size_t n, short line)
{
    // The length of dst is tested first, because a negative difference would turn into a huge
    // size_t. From length 250, 5 more units fit and 6 fail, and on failure dst is unchanged.
    if (dst.length > 255 || n > (size_t)(255 - dst.length)) TooLong(line);
    std::memmove(dst.unicode + dst.length, units, n * 2);
    dst.length = (uint16_t)(dst.length + n);
    Terminate(dst);
}
} // namespace

bool NameToUTF8(const HFSUniStr255& s, std::string& out)
{
    if (s.length > 255) return false;
    // Three bytes a unit are enough: a surrogate pair takes four bytes but is two units.
    char buf[255 * 3 + 8];
    unsigned long room = sizeof buf, in = (unsigned long)s.length * 2;
    long r = CUnicode::UTF16ToUTF8(buf, &room, s.unicode, &in);
    // The converter leaves in at the bytes it consumed. Anything short of the whole name counts as
    // failure, so out never receives part of a name.
    if (r < 0 || in != (unsigned long)s.length * 2) return false;
    out.assign(buf, room);
    return true;
}

namespace {
// 0, kBdNamErr for bytes that are no UTF-8, kNameTooLongErr beyond 255 units.
short NameFromUTF8(const char* s, size_t n, HFSUniStr255& out)
{
    // Zeroed whole: the units after the name are stored too (the preferences record).
    HFSUniStr255 t{};
    unsigned long room = sizeof t.unicode, in = n;
    long r = CUnicode::UTF8ToUTF16(t.unicode, &room, s, &in);
    if (r == -2) return kBdNamErr;
    if (r < 0) return kParamErr;
    if (in != n) {
        // Full, or a sequence cut at the end: tell the two apart.
        uint16_t probe[4];
        // Decodes the remainder by itself. After 255 letters one more letter yields a unit, so the
        // name is too long; a lone lead byte at the end yields none, so the bytes are bad.
        unsigned long room2 = sizeof probe, in2 = n - in;
        long r2 = CUnicode::UTF8ToUTF16(probe, &room2, s + in, &in2);
        return r2 < 0 || room2 == 0 ? kBdNamErr : kNameTooLongErr;
    }
    t.length = (uint16_t)(room / 2);
    Terminate(t);
    // Assigned only on success, so a failed conversion leaves out as it was.
    out = t;
    return 0;
}
} // namespace

bool UTF8ToName(const char* s, size_t n, HFSUniStr255& out)
{
    return NameFromUTF8(s, n, out) == 0;
}

HFSUniStr255& OpenPath(HFSUniStr255& path)
{
    // Removes one separator at most. A path that is nothing but a separator becomes empty.
    if (path.length > 0 && path.length <= 255 && path.unicode[path.length - 1] == OS_SEPARATOR_CHAR) path.length--;
    Terminate(path);
    return path;
}

HFSUniStr255& ClosePath(HFSUniStr255& path)
{
    // An empty path becomes a single separator. A full path of 255 units without one at its end
    // raises the failure for a long name.
    if (path.length == 0 || path.unicode[path.length - 1] != OS_SEPARATOR_CHAR) {
        const uint16_t slash = OS_SEPARATOR_CHAR;
        Append(path, &slash, 1, __LINE__);
    }
    return path;
}

HFSUniStr255* JoinPath(const HFSUniStr255& name, const HFSUniStr255& folder, HFSUniStr255& out)
{
    // No separator is put between the two, so folder must already end in one, as SplitPath leaves
    // it. Building in a copy lets out be the same object as name or folder.
    HFSUniStr255 t = folder;
    if (t.length > 255) TooLong(__LINE__);
    Append(t, name.unicode, std::min<size_t>(name.length, 255), __LINE__);
    out = t;
    return &out;
}

void SplitPath(const HFSUniStr255& path, HFSUniStr255& name, HFSUniStr255& folder, short strip)
{
    HFSUniStr255 f = path;
    if (f.length > 255) TooLong(__LINE__);
    Terminate(f);
    // With "/" as the separator, "/a/b/" splits into "b" and "/a/" when strip is 1, and into an
    // empty name and "/a/b/" otherwise.
    if (strip == 1) OpenPath(f);
    short i = hfsrchr(f, OS_SEPARATOR_CHAR);
    // Without a separator the whole path is taken as the folder and the name is empty: "abc" gives
    // the folder "abc/". Either way the folder ends in a separator.
    if (i < 0) {
        std::memset(&name, 0, sizeof name);
        ClosePath(f);
        folder = f;
        return;
    }
    // Name and folder are cut from copies and stored last, so either may be the path itself. For
    // "/a/b" i is 2: three units leave the name and three stay in the folder.
    HFSUniStr255 n = f;
    hfsdel(n, 0, (short)(i + 1));
    f.length = (uint16_t)(i + 1);
    Terminate(f);
    name = n;
    folder = f;
}

void SplitPath(const uint16_t* path, HFSUniStr255& name, HFSUniStr255& folder, short strip)
{
    HFSUniStr255 p;
    hfscpy(p, path);
    SplitPath(p, name, folder, strip);
}

void SplitPath(const char* path, HFSUniStr255& name, HFSUniStr255& folder, short strip)
{
    HFSUniStr255 p;
    hfscpy(p, path);
    SplitPath(p, name, folder, strip);
}

short ValidPath(const HFSUniStr255& path)
{
    try {
        HFSUniStr255 name, folder;
        // Strip 1 makes a path with a closing separator name the folder itself instead of an empty
        // name inside it.
        SplitPath(path, name, folder, 1);
        CFile f(name, folder);
        return f.IsWritable();
    } catch (CFail& f) {
        // A path too long to split, or a failure raised by CFile, is passed to Hook and answered
        // as not valid; it does not reach the caller.
        f.Hook();
        return 0;
    }
}

HFSUniStr255* GetResourceFolder()
{
    // Rebuilt on each call and shared by all callers, who must copy it to keep it or change it.
    static HFSUniStr255 thePath;
    std::memset(&thePath, 0, sizeof thePath);
    const char* folder = BGetResourcesFolder();
    // A folder that is missing or cannot be converted is reported through Hook, not thrown. The
    // emptied path then gets its separator below, so the caller receives a lone separator and
    // never null.
    if (!folder || !UTF8ToName(folder, std::strlen(folder), thePath)) {
        CFail f(kFailNil, __LINE__, "BPath");
        f.Hook();
        std::memset(&thePath, 0, sizeof thePath);
    }
    try {
        ClosePath(thePath);
    } catch (CFail& f) {
        f.Hook();
        std::memset(&thePath, 0, sizeof thePath);
        // Cannot fail this time: the path is empty and one unit fits.
        ClosePath(thePath);
    }
    return &thePath;
}

// ---------------------------------------------------------------------------

HFSUniStr255& hfscpy(HFSUniStr255& dst, const HFSUniStr255& s)
{
    if (&dst != &s) {
        if (s.length > 255) TooLong(__LINE__);
        std::memmove(&dst, &s, sizeof dst);
    }
    Terminate(dst);
    return dst;
}

HFSUniStr255& hfscat(HFSUniStr255& dst, const HFSUniStr255& s)
{
    HFSUniStr255 copy = s; // s may be dst itself
    Append(dst, copy.unicode, std::min<size_t>(copy.length, 255), __LINE__);
    return dst;
}

HFSUniStr255& hfscpy(HFSUniStr255& dst, const uint16_t* p)
{
    // A null pointer counts as empty text. The name is built in a zeroed temporary, so p may point
    // into dst and no old units remain behind the new name.
    size_t n = p ? (size_t)Bxstrlen(p) : 0;
    if (n > 255) TooLong(__LINE__);
    HFSUniStr255 t{};
    Append(t, p, n, __LINE__);
    dst = t;
    return dst;
}

HFSUniStr255& hfscat(HFSUniStr255& dst, const uint16_t* p)
{
    size_t n = p ? (size_t)Bxstrlen(p) : 0;
    Append(dst, p, n, __LINE__);
    return dst;
}

HFSUniStr255& hfscpy(HFSUniStr255& dst, const char* utf8)
{
    HFSUniStr255 t;
    if (!utf8) utf8 = "";
    // A name too long, or bytes that are no UTF-8, would name another item if
    // they were cut or dropped.
    if (short err = NameFromUTF8(utf8, std::strlen(utf8), t)) Failure(err, __LINE__, "BPath");
    dst = t;
    return dst;
}

HFSUniStr255& hfscat(HFSUniStr255& dst, const char* utf8)
{
    HFSUniStr255 t;
    // The text is converted before dst is touched, so bad UTF-8 or a text too long by itself
    // leaves dst unchanged.
    hfscpy(t, utf8);
    return hfscat(dst, t);
}

uint16_t* hfscpy(uint16_t* dst, const HFSUniStr255& s)
{
    // Clamped to the size of the array, so dst needs room for at most 256 units with the zero.
    const size_t n = std::min<size_t>(s.length, 255);
    std::memmove(dst, s.unicode, n * 2);
    dst[n] = 0;
    return dst;
}

uint16_t* hfscat(uint16_t* dst, const HFSUniStr255& s)
{
    hfscpy(dst + Bxstrlen(dst), s);
    return dst;
}

char* hfscpy(char* dst, const HFSUniStr255& s)
{
    return Bustr2utfcstr(&s, dst);
}

char* hfscat(char* dst, const HFSUniStr255& s)
{
    char t[256];
    Bustr2utfcstr(&s, t);
    return std::strcat(dst, t);
}

short hfschr(const HFSUniStr255& s, uint16_t ch)
{
    for (int i = 0; i < std::min<int>(s.length, 255); i++)
        if (s.unicode[i] == ch) return (short)i;
    return -1;
}

short hfsrchr(const HFSUniStr255& s, uint16_t ch)
{
    for (int i = std::min<int>(s.length, 255) - 1; i >= 0; i--)
        if (s.unicode[i] == ch) return (short)i;
    return -1;
}

short hfsstr(const HFSUniStr255& s, const uint16_t* p)
{
    const int n = p ? Bxstrlen(p) : 0, len = std::min<int>(s.length, 255);
    // Empty text is never found, unlike with strstr, which would answer the start.
    if (n == 0) return -1;
    for (int i = 0; i + n <= len; i++)
        if (std::memcmp(s.unicode + i, p, (size_t)n * 2) == 0) return (short)i;
    return -1;
}

HFSUniStr255& hfsdel(HFSUniStr255& s, short index, short count)
{
    const int len = std::min<int>(s.length, 255);
    if (index < 0 || count <= 0 || index >= len) return s;
    // A count past the end is cut to what is there: index 2 and count 10 in a name of 5 units
    // remove 3 and leave 2.
    if (index + count > len) count = (short)(len - index);
    std::memmove(s.unicode + index, s.unicode + index + count, (size_t)(len - index - count) * 2);
    s.length = (uint16_t)(len - count);
    Terminate(s);
    return s;
}

HFSUniStr255& hfstrim(HFSUniStr255& s)
{
    // Cuts at the last dot, so "a.tar.gz" becomes "a.tar" and ".profile" becomes empty. A name
    // without a dot stays whole.
    short dot = hfsrchr(s, '.');
    if (dot >= 0) {
        s.length = (uint16_t)dot;
        Terminate(s);
    }
    return s;
}

uint16_t* getxchar(const HFSUniStr255& s)
{
    // Shared by all calls: the next one overwrites the text, so two results cannot be used in one
    // expression.
    static uint16_t theBuff[256];
    return hfscpy(theBuff, s);
}

char* getchar(const HFSUniStr255& s)
{
    // Room for a whole name, so the text is never a cut path.
    static char theBuff[255 * 3 + 8];
    std::string t;
    // A name that does not convert whole still gives text: as much as the converter wrote. One
    // byte of the buffer is held back for the zero.
    if (!NameToUTF8(s, t)) {
        unsigned long room = sizeof theBuff - 1, in = (unsigned long)std::min<int>(s.length, 255) * 2;
        CUnicode::UTF16ToUTF8(theBuff, &room, s.unicode, &in);
        theBuff[room] = 0;
        return theBuff;
    }
    std::memcpy(theBuff, t.data(), t.size());
    theBuff[t.size()] = 0;
    return theBuff;
}
