/*
 * Reads the parts of an Office package, from a zip or from an unpacked folder, and follows the
 * relationships that link them. UpdateUnzipper, or a constructor given an unzipper, picks the
 * source; UpdateRelationship then replaces the table's entries with those of one relationships
 * part and sets fSourceFolder, against which ResolveTarget resolves the targets. Loads answer a
 * code and leave the reason for a failure in fFault and fFaultDetail, which the next load
 * overwrites, so read them first. The table owns its entries, while loaded bytes and XML trees
 * pass to the caller.
 */
#include "BRelationship.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BFailure.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"

CRelationshipsTable* gRelationshipsTable = nullptr;

namespace {

// Tables keep and copy a bare pointer to this literal in fSeparator, so nothing may free it.
char const* const kSeparator = "/";

// File Manager codes for what the file system answered.
short CodeOfErrno(int e)
{
    switch (e) {
    case ENOENT:
    case ENOTDIR: return -43;  // no such file
    case EACCES:
    case EPERM: return -54;    // permission
    case ELOOP: return kFailNot; // a symbolic link, which is never followed
    case ENOMEM: return kFailNil;
    default: return -36;       // input/output
    }
}

// Owns one descriptor and closes it on leaving the scope, also when a failure is thrown. A copy
// would close the same descriptor twice, so it is passed by reference or not at all.
struct Fd {
    int fd = -1;
    ~Fd() { if (fd >= 0) close(fd); }
    // The argument is evaluated before the old descriptor is closed, so a folder can be opened
    // relative to the one it replaces.
    void Take(int n) { if (fd >= 0) close(fd); fd = n; }
};

// The folder part of a path, "/" included; empty when it has none.
void FolderOf(char const* path, char* out)
{
    char const* slash = std::strrchr(path, '/');
    size_t n = slash ? (size_t)(slash - path) + 1 : 0;
    // Keeps room for the terminator: a folder of 255 bytes still fits, a longer one is answered as
    // empty.
    if (n >= kPartPathSize) n = 0;
    std::memcpy(out, path, n);
    out[n] = 0;
}

} // namespace

// Uses out as a stack: each name is pushed with a "/" after it and ".." pops the last one.
// "/xl/./worksheets/../media/a.png" grows to "xl/worksheets/", drops back to "xl/" and ends as
// "xl/media/a.png". out is cleared before path is read, so the two must be separate buffers.
bool NormalizePartPath(char const* path, char* out)
{
    out[0] = 0;
    if (!path) return false;
    size_t at = 0;
    char const* p = path;
    while (*p) {
        while (*p == '/') p++;
        if (!*p) break;
        char const* end = std::strchr(p, '/');
        size_t n = end ? (size_t)(end - p) : std::strlen(p);
        if (n == 1 && p[0] == '.') {
            // a "." step names the same folder
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (at == 0) {
                out[0] = 0;
                return false; // above the package root
            }
            // First steps back over the "/" that ends the last name, then over the name itself;
            // without the first step the loop would stop at once and drop nothing.
            at--; // drop the last component and its "/"
            while (at > 0 && out[at - 1] != '/') at--;
        } else {
            // Each name needs its own bytes and a "/". The last "/" later becomes the terminator,
            // so the longest result is 255 bytes in a buffer of 256.
            if (at + n + 1 > kPartPathSize) {
                out[0] = 0;
                return false;
            }
            std::memcpy(out + at, p, n);
            at += n;
            out[at++] = '/';
        }
        p += n;
    }
    // Paths such as "/", "." or "a/.." leave no name at all.
    if (at == 0) {
        out[0] = 0;
        return false;
    }
    // A path that ends in a step names a part only when the last step was a name.
    size_t len = std::strlen(path);
    // At least one name was kept, so path is not empty and len - 1 is in range.
    bool endsAsFolder = path[len - 1] == '/';
    at--; // the "/" after the last component
    out[at] = 0;
    if (endsAsFolder) {
        out[0] = 0;
        return false;
    }
    return true;
}

// ---- CRelationship

CRelationship::CRelationship(char* id, char* target, short internal) : fId(id), fTarget(target), fInternal(internal) {}

// The strings are freed with XFree, so whoever builds a relationship must pass blocks of that
// allocator, such as those XStrDup gives, and not literals.
CRelationship::~CRelationship()
{
    XFree(fId);
    XFree(fTarget);
    XFree(fType);
}

// ---- CRelationshipsTable

CRelationshipsTable::CRelationshipsTable(CUnzipper* unzipper)
    : CArray(0, sizeof(CRelationship*)), fUnzipper(unzipper), fUnzipperGiven(unzipper ? 1 : 0),
      fSeparator(kSeparator), fMode(unzipper ? kPackageZip : kPackageNone)
{
    std::memset(&fPackagePath, 0, sizeof fPackagePath);
    fPartFolder[0] = 0;
    fSourceFolder[0] = 0;
}

CRelationshipsTable::~CRelationshipsTable()
{
    // fUnzipperGiven is 1 when the unzipper came in through the constructor and belongs to another
    // owner; one made by UpdateUnzipper is the table's own and is deleted.
    if (fUnzipperGiven != 1) deleteIf(fUnzipper);
    fUnzipper = nullptr;
    // In a destructor this call runs this class's DeleteAll, so the entries are freed while the
    // array that holds their pointers still exists.
    DeleteAll();
}

// The array counts from 1 and stores bare pointers, so the entries are deleted before the base
// class drops them. Pointers got from GetRelationship, and targets got from FindRelation, are dead
// afterwards.
void CRelationshipsTable::DeleteAll()
{
    for (int32_t i = 1; i <= GetSize(); i++) {
        CRelationship* r = nullptr;
        GetElementsAt(i, &r, 1);
        deleteIf(r);
    }
    CArray::DeleteAll();
}

// Answers 1 when the table has taken r over, 0 when r is null or its id is already present. After
// 0 the caller still owns r; of two relationships with the same id the first one stays.
short CRelationshipsTable::AddRelationship(CRelationship* r)
{
    if (!r || GetRelationship(r->fId)) return 0;
    InsertElementsBefore(GetSize() + 1, &r, 1);
    return 1;
}

CRelationship* CRelationshipsTable::GetRelationship(char const* id)
{
    if (!id) return nullptr;
    for (int32_t i = 1; i <= GetSize(); i++) {
        CRelationship* r = nullptr;
        GetElementsAt(i, &r, 1);
        if (r && Bstrcmp(r->fId, id, 0) == 0) return r;
    }
    return nullptr;
}

void CRelationshipsTable::CleanRelationship()
{
    // A table that shares another's zip only lets go of it.
    if (fUnzipperGiven != 1) deleteIf(fUnzipper);
    fUnzipper = nullptr;
    fUnzipperGiven = 0;
    // In this mode LoadFile refuses any part, so fPackagePath and the folder fields can keep their
    // old values.
    fMode = kPackageNone;
    // The callback goes with the package, so a later load does not call into an importer that has
    // finished.
    fLeftOut = nullptr;
    DeleteAll();
}

// Switches the table to another package, or to none when name or folder is null. The relationships
// already in the table are not touched; UpdateRelationship replaces them.
void CRelationshipsTable::UpdateUnzipper(HFSUniStr255* name, HFSUniStr255* folder, char const* root, short isFolder)
{
    if (fUnzipperGiven != 1) deleteIf(fUnzipper);
    fUnzipper = nullptr;
    fUnzipperGiven = 0;
    // Set before anything below can raise, so that a failed switch leaves the table with no
    // package instead of half of the old one.
    fMode = kPackageNone;
    if (!name || !folder) return;

    // folder + name as a folder path; it must fit whole.
    HFSUniStr255 path;
    std::memset(&path, 0, sizeof path);
    // The lengths are 16-bit but are added as int, so the sum cannot wrap round before it is
    // compared with 255.
    int total = folder->length + name->length;
    bool fits = folder->length <= 255 && name->length <= 255 && total <= 255;
    if (fits) {
        std::memcpy(path.unicode, folder->unicode, folder->length * sizeof(uint16_t));
        std::memcpy(path.unicode + folder->length, name->unicode, name->length * sizeof(uint16_t));
        path.length = (uint16_t)total;
        // The closing "/" needs a unit of its own: 200 units of folder and 55 of name make 255,
        // which fits only if the last one is already "/".
        if (path.length == 0 || path.unicode[path.length - 1] != '/') {
            if (path.length < 255) path.unicode[path.length++] = '/';
            else fits = false;
        }
    }

    if (isFolder == 1) {
        // Parts are read below this path, so it is refused rather than cut.
        FAILED_NOT(fits);
        fSeparator = kSeparator;
    } else {
        // The zip is opened from name and folder separately, so a joined path that does not fit is
        // no failure here; fPackagePath is merely left empty.
        fUnzipper = new CUnzipper(*name, *folder);
        fSeparator = kSeparator;
    }
    if (fits) fPackagePath = path;
    else std::memset(&fPackagePath, 0, sizeof fPackagePath);
    fMode = isFolder == 1 ? kPackageFolder : kPackageZip;

    // Parts at the package root have no folder to name.
    int n = std::snprintf(fPartFolder, sizeof fPartFolder, "%s%s", root ? root : "", root && *root ? fSeparator : "");
    if (n < 0 || n >= (int)sizeof fPartFolder) fPartFolder[0] = 0;
    std::strcpy(fSourceFolder, fPartFolder);
}

// With inPartFolder 1, part is a name beside the main part: "document.xml" with the part folder
// "word/" reads "word/_rels/document.xml.rels". Otherwise part is the path of the relationships
// part itself. A load failure is kept in fRelsFailure and leaves the table empty; running out of
// memory while the entries are built raises.
void CRelationshipsTable::UpdateRelationship(char const* part, short inPartFolder)
{
    DeleteAll();
    fRelsPath[0] = 0;
    fRelsFailure = 0;
    if (!part) return;
    char path[kPartPathSize];
    char source[kPartPathSize];
    if (inPartFolder == 1) {
        int n = std::snprintf(path, sizeof path, "%s_rels%s%s.rels", fPartFolder, fSeparator, part);
        int m = std::snprintf(source, sizeof source, "%s%s", fPartFolder, part);
        if (n < 0 || n >= (int)sizeof path || m < 0 || m >= (int)sizeof source) return;
        FolderOf(source, fSourceFolder);
    } else {
        if (std::strlen(part) >= sizeof path) return;
        std::strcpy(path, part);
        // "<folder>/_rels/<name>.rels" holds the relationships of "<folder>/<name>".
        FolderOf(path, source);
        size_t len = std::strlen(source);
        // "xl/worksheets/_rels/" is cut to "xl/worksheets/", and "_rels/" to the empty package
        // root. The byte before must be "/" or absent, so that a folder named "my_rels/" is not
        // cut.
        if (len >= 6 && std::strcmp(source + len - 6, "_rels/") == 0 &&
            (len == 6 || source[len - 7] == '/'))
            source[len - 6] = 0;
        std::strcpy(fSourceFolder, source);
    }

    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    std::strcpy(fRelsPath, path);
    fRelsFailure = LoadAsXML(path, doc, root);
    if (fRelsFailure != 0) return;
    // The tree already exists at this point, so a wrong root is recorded and control runs on to
    // the xmlFreeDoc at the end instead of returning.
    if (!VerifyNode(root, nullptr, "Relationships")) {
        fRelsFailure = kFailNot;
        fFault = kFaultWrongKind;
        fFaultDetail.clear();
    }
    try {
        if (fRelsFailure == 0) {
            for (xmlNode* n = root->children; n; n = n->next) {
                if (!VerifyNode(n, nullptr, "Relationship")) continue;
                short found = 0;
                char* value = GetPropAsChar(n, "Id", found);
                if (!value) continue;
                char* id = XStrDup(value);
                FAILED_NIL(id);
                value = GetPropAsChar(n, "Target", found);
                if (!value) {
                    XFree(id);
                    continue;
                }
                char* target = XStrDup(value);
                // Checked by hand, because id has no owner yet and must be freed before the
                // failure is raised.
                if (!target) {
                    XFree(id);
                    FAILED_NIL(nullptr);
                }
                value = GetPropAsChar(n, "TargetMode", found);
                // A missing TargetMode counts as internal, as does any value that does not compare
                // equal to "External".
                short internal = (value && Compare(value, "External") == 0) ? 0 : 1;
                // The form of new that answers null lets both strings be freed here. Once r exists
                // it owns them, and the steps below free r alone.
                CRelationship* r = new (std::nothrow) CRelationship(id, target, internal);
                if (!r) {
                    XFree(id);
                    XFree(target);
                    FAILED_NIL(nullptr);
                }
                try {
                    if ((value = GetPropAsChar(n, "Type", found)) != nullptr) {
                        r->fType = XStrDup(value);
                        FAILED_NIL(r->fType);
                    }
                    // A refused duplicate is still owned here, so it is deleted.
                    if (!AddRelationship(r)) deleteIf(r);
                } catch (CFail&) {
                    deleteIf(r);
                    throw;
                }
            }
        }
    } catch (CFail& f) {
        f.Hook();
        // doc is a bare libxml2 pointer that nothing else frees when the failure travels on.
        // Entries added before the failure stay in the table.
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc);
}

// target points into the table's entry: the caller must not free it, and must copy it to keep it
// past the next change of relationships. When the id is unknown, internal and target are left as
// they were.
short CRelationshipsTable::FindRelation(char const* id, short& internal, char*& target)
{
    CRelationship* r = GetRelationship(id);
    if (!r) return 0;
    internal = r->fInternal;
    target = r->fTarget;
    return 1;
}

// With the source folder "word/", "media/image1.png" gives "word/media/image1.png" and
// "../customXml/item1.xml" gives "customXml/item1.xml".
bool CRelationshipsTable::ResolveTarget(char const* target, char* out) const
{
    out[0] = 0;
    if (!target) return false;
    // Twice the size of a path, because the joined text may be too long until its ".." steps are
    // taken out; the limit on the result is applied by NormalizePartPath.
    char joined[2 * kPartPathSize];
    // A target that starts with "/" is written from the package root.
    int n = target[0] == '/' ? std::snprintf(joined, sizeof joined, "%s", target)
                             : std::snprintf(joined, sizeof joined, "%s%s", fSourceFolder, target);
    if (n < 0 || n >= (int)sizeof joined) return false;
    return NormalizePartPath(joined, out);
}

// On 1 the caller owns data. On 0 internal and target may still be set, which is how a caller
// tells an external target from an unknown id. fFault speaks of this call only if a load was
// tried.
short CRelationshipsTable::FindRelation(char const* id, short& internal, char*& target, char*& data, uint32_t& length)
{
    data = nullptr;
    length = 0;
    if (!FindRelation(id, internal, target)) return 0;
    // External targets are never loaded.
    char path[kPartPathSize];
    if (!internal || !ResolveTarget(target, path)) return 0;
    return LoadAsBin(path, data, length) == 0 ? 1 : 0;
}

// On 1 the caller frees doc with xmlFreeDoc; root is a node of doc and goes with it.
short CRelationshipsTable::FindRelation(char const* id, short& internal, char*& target, xmlDoc*& doc, xmlNode*& root)
{
    doc = nullptr;
    root = nullptr;
    if (!FindRelation(id, internal, target)) return 0;
    char path[kPartPathSize];
    if (!internal || !ResolveTarget(target, path)) return 0;
    return LoadAsXML(path, doc, root) == 0 ? 1 : 0;
}

bool CRelationshipsTable::NamesPart(char const* part) const
{
    char wanted[kPartPathSize];
    if (!NormalizePartPath(part, wanted)) return false;
    // Both sides are compared by CUnzipper::PartKey, so spellings that share a key count as the
    // same part.
    const std::string key = CUnzipper::PartKey(wanted);
    for (int32_t i = 1; i <= GetSize(); i++) {
        CRelationship* r = nullptr;
        const_cast<CRelationshipsTable*>(this)->GetElementsAt(i, &r, 1);
        char path[kPartPathSize];
        if (r && r->fInternal && ResolveTarget(r->fTarget, path) && CUnzipper::PartKey(path) == key) return true;
    }
    return false;
}

// Call it straight after the load, before another load replaces fFault. It hands code back
// unchanged, so it can be wrapped around the load's answer.
short CRelationshipsTable::TellLeftOut(short code, char const* part, int16_t what, bool named)
{
    if (code == 0 || !fLeftOut) return code;
    // A copy, so the callback still sees this failure if it loads another part itself.
    XPartTrouble trouble = Trouble(code);
    // A part that is not there is no damage unless something names it.
    if (trouble.fault == kFaultMissing && !named && !NamesPart(part)) return code;
    fLeftOut(part, trouble, what);
    return code;
}

// Failures raised inside are turned into a returned code. On 0 the caller owns data and frees it
// with XFree.
short CRelationshipsTable::LoadFile(char const* part, char*& data, uint32_t& length)
{
    data = nullptr;
    length = 0;
    // The starting answer: with no package open, or a path that leaves the package, nothing below
    // changes it and the part counts as missing.
    fFault = kFaultMissing;
    fFaultDetail.clear();
    try {
        FAILED_NOT(fMode == kPackageZip || fMode == kPackageFolder);
        char path[kPartPathSize];
        FAILED_NOT(NormalizePartPath(part, path));
        if (fMode == kPackageZip) {
            FAILED_NOT(fUnzipper != nullptr);
            short code = fUnzipper->LoadFile(path, data, length);
            // The unzipper knows more exactly what went wrong, so its fault replaces the starting
            // one.
            fFault = code ? fUnzipper->fFault : kFaultNone;
            return code;
        }
        short code = LoadFolderPart(path, data, length);
        if (code == 0) fFault = kFaultNone;
        return code;
    } catch (CFail& f) {
        f.Hook();
        XFree(data);
        length = 0;
        return f.fError;
    }
}

// Before each stage fFault is set to what a failure there would mean, so the macros can raise
// without naming it; keep that order when adding a stage. part must come from NormalizePartPath,
// which removes ".." steps and bounds the length.
short CRelationshipsTable::LoadFolderPart(char const* part, char*& data, uint32_t& length)
{
    data = nullptr;
    length = 0;
    try {
        char root[PATH_MAX];
        FAILED_NOT(HFSPathToUTF8(&fPackagePath, nullptr, root, sizeof root));
        FAILED_NOT(root[0] != 0);
        Fd dir;
        dir.Take(open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A package folder that cannot be opened is unreadable even when it does not exist;
        // missing is kept for the steps below it.
        fFault = kFaultUnreadable;
        if (dir.fd < 0) FAILED_ERR(CodeOfErrno(errno));

        // Step by step below the package folder; no step may be a symbolic link, so nothing
        // outside the folder is reached.
        char const* p = part;
        Fd file;
        for (;;) {
            char const* slash = std::strchr(p, '/');
            char step[kPartPathSize];
            size_t n = slash ? (size_t)(slash - p) : std::strlen(p);
            // No check is needed here because a normalised path has at most 255 bytes, so one step
            // and its terminator fit.
            std::memcpy(step, p, n);
            step[n] = 0;
            if (slash) {
                // For "word/media/a.png" this opens "word", then "media" relative to it; the last
                // step is opened as a file below.
                int next = openat(dir.fd, step, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) {
                    int e = errno;
                    fFault = e == ENOENT || e == ENOTDIR ? kFaultMissing : kFaultUnreadable;
                    FAILED_ERR(CodeOfErrno(e));
                }
                dir.Take(next);
                p = slash + 1;
                continue;
            }
            // O_NONBLOCK keeps the open from waiting on a named pipe, which the S_ISREG test then
            // refuses, and O_NOCTTY keeps a terminal from becoming the controlling one. file is
            // still empty, so Take closes nothing and errno stays that of openat.
            file.Take(openat(dir.fd, step, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.fd < 0) {
                int e = errno;
                fFault = e == ENOENT || e == ENOTDIR ? kFaultMissing : kFaultUnreadable;
                FAILED_ERR(CodeOfErrno(e));
            }
            break;
        }
        struct stat st;
        // Asks the open descriptor, not the path, so the file that is checked is the one that is
        // read.
        if (fstat(file.fd, &st) != 0) FAILED_ERR(CodeOfErrno(errno));
        FAILED_NOT(S_ISREG(st.st_mode));
        fFault = kFaultTooLarge;
        // Compared in 64 bits, before the size is narrowed to 32 and before memory is taken.
        FAILED_NOT(st.st_size >= 0 && (uint64_t)st.st_size <= gMaxPartSize);
        fFault = kFaultNoMemory;
        uint32_t size = (uint32_t)st.st_size;
        data = (char*)XAlloc(size);
        FAILED_NIL(data);
        uint32_t total = 0;
        fFault = kFaultUnreadable;
        while (total < size) {
            ssize_t r = read(file.fd, data + total, size - total);
            // A signal interrupted the read before any byte came, so it is simply repeated.
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) FAILED_ERR(CodeOfErrno(errno));
            // The file ended before the size it had when asked; total stays below size and the
            // check below refuses it.
            if (r == 0) break;
            total += (uint32_t)r;
        }
        // A file that changed size while it was read is refused.
        fFault = kFaultShort;
        FAILED_NOT(total == size);
        length = size;
        return 0;
    } catch (CFail& f) {
        f.Hook();
        XFree(data);
        length = 0;
        return f.fError;
    }
}

short CRelationshipsTable::LoadAsBin(char const* part, char*& data, uint32_t& length)
{
    return LoadFile(part, data, length);
}

// Loads the bytes, parses them and frees them at once. On 0 the caller frees doc with xmlFreeDoc;
// root belongs to doc.
short CRelationshipsTable::LoadAsXML(char const* part, xmlDoc*& doc, xmlNode*& root)
{
    doc = nullptr;
    root = nullptr;
    char* data = nullptr;
    uint32_t length = 0;
    short code = LoadFile(part, data, length);
    if (code) return code;
    // What the parser meets is kept for the words about this part; a failure detail already
    // set stays the document's.
    const std::string before = FailureDetail();
    ClearFailureDetail();
    code = ParseXMLMemory(data, length, doc);
    XFree(data);
    if (code) {
        // Running out of memory says nothing about the part, so it is kept apart from a parse
        // fault and takes no parser words.
        fFault = code == kFailNil ? kFaultNoMemory : kFaultParse;
        if (fFault == kFaultParse) fFaultDetail = FailureDetail();
    }
    if (!before.empty()) {
        ClearFailureDetail();
        SetFailureDetail(before.c_str());
    }
    if (code) return code;
    root = xmlDocGetRootElement(doc);
    if (!root) {
        // Callers free doc only after an answer of 0, so a tree without a root is freed here.
        xmlFreeDoc(doc);
        doc = nullptr;
        fFault = kFaultParse;
        return kFailNil;
    }
    return 0;
}

namespace {

// Lets ReadRootElement pull bytes from the CMemberReader passed as context. A size of 0 or less
// reads nothing; cast to unsigned, -1 would ask for 4294967295 bytes.
int ReadMember(void* context, char* buffer, int size)
{
    return size > 0 ? ((CMemberReader*)context)->Read(buffer, (uint32_t)size) : 0;
}

} // namespace

short CRelationshipsTable::ReadPartRoot(char const* part, std::string& uri, std::string& name)
{
    uri.clear();
    name.clear();
    fFault = kFaultMissing;
    fFaultDetail.clear();
    if (fMode != kPackageZip) {
        // An unpacked part costs no inflating: it is read whole, as LoadFile reads it.
        char* data = nullptr;
        uint32_t length = 0;
        short code = LoadFile(part, data, length);
        // The load itself accepts a file of no bytes, so the empty case is told here, before the
        // parser could report it as a parse fault.
        if (code == 0 && length == 0) {
            code = kFailNot;
            fFault = kFaultEmpty;
        }
        if (code == 0) {
            code = ReadRootElement(data, length, uri, name);
            if (code) fFault = kFaultParse;
        }
        XFree(data);
        return code;
    }
    try {
        char path[kPartPathSize];
        FAILED_NOT(NormalizePartPath(part, path));
        FAILED_NOT(fUnzipper != nullptr);
        CMemberReader member(*fUnzipper, path);
        // Recorded before the check that may raise, so that a member that cannot be opened leaves
        // its own fault behind.
        fFault = member.Fault();
        FAILED_ERR(member.Failure());
        short code = ReadRootElement(ReadMember, &member, uri, name);
        // A failure of the bytes read decides over what the parser made of them.
        fFault = member.Fault();
        FAILED_ERR(member.Failure());
        fFault = code ? kFaultParse : kFaultNone;
        return code;
    } catch (CFail& f) {
        f.Hook();
        // The parser may have filled these before the bytes failed, and a failure must not answer
        // half a result.
        uri.clear();
        name.clear();
        return f.fError;
    }
}

bool CRelationshipsTable::DeclaresPart(char const* part, char const* kind)
{
    char wanted[kPartPathSize];
    if (!part || !kind || !NormalizePartPath(part, wanted)) return false;
    const std::string key = CUnzipper::PartKey(wanted);
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    XPartFault fault = fFault;
    std::string detail = fFaultDetail;
    short code = LoadAsXML("[Content_Types].xml", doc, root);
    // The question leaves the record of the part asked about as it was.
    fFault = fault;
    fFaultDetail = detail;
    if (code != 0) return false;
    bool declared = false;
    for (xmlNode* n = root->children; n && !declared; n = n->next) {
        // An Override names a single part; a Default, which covers a file extension, does not
        // count as a declaration here.
        if (!VerifyNode(n, nullptr, "Override")) continue;
        short found = 0;
        char* name = GetPropAsChar(n, "PartName", found);
        if (!name) continue;
        char named[kPartPathSize];
        // The name is normalised first, so "/xl/workbook.xml" as written matches the path
        // "xl/workbook.xml".
        if (!NormalizePartPath(name, named) || CUnzipper::PartKey(named) != key) continue;
        char* type = GetPropAsChar(n, "ContentType", found);
        declared = type && std::strstr(type, kind) != nullptr;
    }
    xmlFreeDoc(doc);
    return declared;
}

// Gives a second table on the same package, so that another part's relationships can be read
// without losing the current ones. The caller owns it and must drop it before this table closes or
// switches its zip, which it only borrows. Null means a failure was raised; a relationships part
// that does not load gives an empty table with fRelsFailure set. fLeftOut is not carried over.
CRelationshipsTable* CRelationshipsTable::CreateTemporaryRelationship(char const* relsPath)
{
    CRelationshipsTable* table = nullptr;
    try {
        table = new CRelationshipsTable(fUnzipper);
        table->fPackagePath = fPackagePath;
        table->fSeparator = fSeparator;
        // For an unpacked folder the constructor got a null unzipper and chose kPackageNone, so
        // the mode has to be copied.
        table->fMode = fMode;
        std::strcpy(table->fPartFolder, fPartFolder);
        table->UpdateRelationship(relsPath, 0);
        return table;
    } catch (CFail& f) {
        f.Hook();
        deleteIf(table);
        return nullptr;
    } catch (std::bad_alloc&) {
        deleteIf(table);
        return nullptr;
    }
}

bool CRelationshipsTable::ProbeMainPart(HFSUniStr255& name, HFSUniStr255& folder, short isFolder, char const* root,
                                        char const* fallback, char const* kind, std::string& uri, std::string& local)
{
    // The package stays open after the probe, while the entries of the table remain as they were.
    UpdateUnzipper(&name, &folder, root, isFolder);
    char mainPart[kPartPathSize];
    FindMainPart(fallback, mainPart);
    short code = ReadPartRoot(mainPart, uri, local);
    if (code == 0) return true;
    const bool missing = fFault == kFaultMissing;
    // A damaged "word/document.xml" at the fallback path answers false even if no content type
    // declares it. The same part missing and undeclared raises instead, since nothing then shows
    // the package to be of this kind.
    if (DeclaresPart(mainPart, kind) || (!missing && CUnzipper::PartKey(mainPart) == CUnzipper::PartKey(fallback)))
        return false;
    // code is not 0 here, so this raises.
    FAILED_ERR(code);
    return false;
}

void CRelationshipsTable::FindMainPart(char const* fallback, char* out)
{
    XPackagePart main{"officeDocument", fallback};
    FindPackageParts(&main, 1);
    std::strcpy(out, main.path);
}

void CRelationshipsTable::FindPackageParts(XPackagePart* parts, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        // The fallbacks go in first, so each path is usable even when "_rels/.rels" does not load
        // or names nothing that fits.
        std::snprintf(parts[i].path, kPartPathSize, "%s", parts[i].fallback ? parts[i].fallback : "");
        parts[i].named = false;
    }
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    if (LoadAsXML("_rels/.rels", doc, root) != 0) return;
    if (VerifyNode(root, nullptr, "Relationships")) {
        for (xmlNode* n = root->children; n; n = n->next) {
            if (!VerifyNode(n, nullptr, "Relationship")) continue;
            short found = 0;
            char* value = GetPropAsChar(n, "Type", found);
            if (!value) continue;
            std::string type = value;
            char* mode = GetPropAsChar(n, "TargetMode", found);
            if (mode && Compare(mode, "External") == 0) continue;
            char* target = GetPropAsChar(n, "Target", found);
            char path[kPartPathSize];
            // Targets of the package relationships are written from the package root.
            if (!target || !NormalizePartPath(target, path)) continue;
            // There is no break after a match, since two requested parts may ask for the same
            // type. named makes the first matching relationship win.
            for (size_t i = 0; i < count; i++) {
                XPackagePart& part = parts[i];
                const size_t len = std::strlen(part.type);
                // Matches the last segment of the type URI, whatever stands before it. For
                // "x/officeDocument" the sizes are 16 and 14, so the byte at 16 - 14 - 1 = 1 must
                // be "/"; requiring the type to be longer keeps that index in range.
                if (part.named || type.size() <= len || type[type.size() - len - 1] != '/' ||
                    type.compare(type.size() - len, len, part.type) != 0)
                    continue;
                std::strcpy(part.path, path);
                part.named = true;
            }
        }
    }
    xmlFreeDoc(doc);
}

// "word/document.xml" gives "word" and "document.xml"; "a.xml" gives an empty folder and "a.xml".
// Nothing is measured here, so path must be shorter than kPartPathSize.
void CRelationshipsTable::SplitPartPath(char const* path, char* folder, char* name)
{
    char const* slash = std::strrchr(path, '/');
    size_t at = slash ? (size_t)(slash - path) : 0;
    std::memcpy(folder, path, at);
    folder[at] = 0;
    std::strcpy(name, slash ? slash + 1 : path);
}

std::string PartFaultText(XPartFault fault, std::string const& detail)
{
    // Also the answer for a value outside the enum, which the switch lets through.
    int16_t id = 10173;
    switch (fault) {
    case kFaultMissing: id = 10165; break;
    case kFaultChecksum: id = 10166; break;
    case kFaultInflate: id = 10167; break;
    case kFaultShort: id = 10168; break;
    case kFaultTooLarge: id = 10169; break;
    case kFaultEmpty: id = 10170; break;
    // Without words from the parser a different text is chosen.
    case kFaultParse: id = detail.empty() ? 10174 : 10171; break;
    case kFaultWrongKind: id = 10175; break;
    case kFaultNoMemory: id = 10172; break;
    case kFaultNoRelation: id = 10179; break;
    case kFaultBadEntry: id = 10186; break;
    case kFaultUnreadable:
    case kFaultNone: id = 10173; break;
    }
    // Formatted in 16 bits: the parser's words are UTF-8, whatever the 8-bit encoding is.
    const std::u16string wide = UTF8ToUnits(detail);
    uint16_t text[1024];
    // The argument is a bare pointer into wide, which therefore has to live until this call
    // returns.
    Bvprint(text, 1024, id, {BArg((const uint16_t*)wide.c_str())});
    return UnitsToUTF8(text, (size_t)Bxstrlen(text));
}

// The order matters: the package must be open before its main part can be looked up, and the part
// folder must be that of the main part before UpdateRelationship builds a path from it. A main
// part "word/document.xml" sets "word/" and reads "word/_rels/document.xml.rels", whatever folder
// root named.
void CRelationshipsTable::OpenPackage(HFSUniStr255& name, HFSUniStr255& folder, short isFolder, char const* root,
                                      char const* fallback, char* mainPart)
{
    UpdateUnzipper(&name, &folder, root, isFolder);
    FindMainPart(fallback, mainPart);
    char partFolder[kPartPathSize], partName[kPartPathSize];
    SplitPartPath(mainPart, partFolder, partName);
    size_t n = std::strlen(partFolder);
    if (n + 2 > sizeof fPartFolder) n = 0; // cannot happen: the folder is shorter than its part
    std::memcpy(fPartFolder, partFolder, n);
    if (n) fPartFolder[n++] = '/';
    fPartFolder[n] = 0;
    std::strcpy(fSourceFolder, fPartFolder);
    UpdateRelationship(partName, 1);
}

void CRelationshipsTable::UpdateRelationshipOf(char const* part)
{
    if (!part) {
        UpdateRelationship(nullptr, 0);
        return;
    }
    char folder[kPartPathSize], name[kPartPathSize], rels[kPartPathSize];
    // SplitPartPath copies without a limit, so the length is checked before it. The entries are
    // dropped so that those of an earlier part are not taken for this one's.
    if (std::strlen(part) >= kPartPathSize) {
        DeleteAll();
        return;
    }
    SplitPartPath(part, folder, name);
    // "xl/worksheets/sheet1.xml" gives "xl/worksheets/_rels/sheet1.xml.rels", and "a.xml" at the
    // package root gives "_rels/a.xml.rels".
    int n = std::snprintf(rels, sizeof rels, "%s%s_rels/%s.rels", folder, *folder ? "/" : "", name);
    if (n < 0 || n >= (int)sizeof rels) {
        DeleteAll();
        return;
    }
    UpdateRelationship(rels, 0);
}

std::string CRelationshipsTable::PartOfType(char const* type, char const* usualName) const
{
    char path[kPartPathSize];
    if (FindPartOfType(type, path)) return path;
    // The usual name is put in fPartFolder, the main part's folder, and not in fSourceFolder,
    // which follows the relationships last read. Whether such a part exists shows only when it is
    // loaded.
    return std::string(fPartFolder) + usualName;
}

bool CRelationshipsTable::FindPartOfType(char const* type, char* out) const
{
    out[0] = 0;
    if (!type) return false;
    size_t typeLen = std::strlen(type);
    for (int32_t i = 1; i <= GetSize(); i++) {
        CRelationship* r = nullptr;
        GetElementsAt(i, &r, 1);
        if (!r || !r->fType || !r->fInternal) continue;
        size_t len = std::strlen(r->fType);
        if (len <= typeLen || r->fType[len - typeLen - 1] != '/' || std::strcmp(r->fType + len - typeLen, type) != 0)
            continue;
        // The first internal entry of the type decides: if its target leaves the package the
        // answer is false and later entries are not tried.
        return ResolveTarget(r->fTarget, out);
    }
    return false;
}
