// The file object: a file or folder named by its name and the full path of its
// folder, with its data fork, its resource fork (a resource file kept in an
// extended attribute), its Finder information, creation, copy, move, deletion
// and the folder walk; the desktop services reached through it (dialogs,
// launching, sounds); and the paths and names they travel in.
//
// Operations answer signed 16-bit codes (0 or a File Manager code) and never
// raise. The name functions (hfscpy, hfscat, JoinPath, ClosePath, SplitPath)
// raise kNameTooLongErr when a result would not fit in 255 units, so a path is
// never cut into the path of another item.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "BBase.h"
#include "BString.h"
#include "BUniTypes.h"
#include "PFiles.h"

class CType; // a job entry (the engine's model)
class PResFile;
struct XFolderWalk;
typedef XFolderWalk* FSIterator;

// A four-character code such as 'TEXT'.
constexpr uint32_t BFourCC(const char (&s)[5])
{
    return (uint32_t)(uint8_t)s[0] << 24 | (uint32_t)(uint8_t)s[1] << 16 | (uint32_t)(uint8_t)s[2] << 8 |
           (uint32_t)(uint8_t)s[3];
}
constexpr uint32_t kUnknownFileType = BFourCC("????");

#define OS_SEPARATOR "/"
#define OS_SEPARATOR_CHAR ((uint16_t)0x002F)
#define OS_ENDOFLINE "\r"

// Permissions of the forks.
enum : uint32_t { kPermRead = 1, kPermWrite = 2, kPermReadWrite = 3 };
// Positioning modes of Read, Write and SetPos.
enum : int16_t { kAtMark = 0, kFromStart = 1, kFromEnd = 2, kFromMark = 3 };
// A file stands where Create() should make a folder.
enum : int16_t { kFileInTheWay = 20 };

// The application's temporary folder, a path ending in "/". Set at start-up;
// while it is empty the private temporary folder is used.
extern HFSUniStr255 gTempFolder;

class CFile : public CBase {
public:
    CFile(const HFSUniStr255& name, const HFSUniStr255& folder, unsigned long type = kUnknownFileType,
          unsigned long creator = kUnknownFileType, short useDataFork = 1, short useResFork = 0,
          unsigned long dataPerm = kPermReadWrite, unsigned long resPerm = kPermReadWrite);
    CFile(const uint16_t* name, const HFSUniStr255& folder, unsigned long type = kUnknownFileType,
          unsigned long creator = kUnknownFileType, short useDataFork = 1, short useResFork = 0,
          unsigned long dataPerm = kPermReadWrite, unsigned long resPerm = kPermReadWrite);
    // A full path, split at its last "/".
    explicit CFile(const HFSUniStr255& fullPath, unsigned long type = kUnknownFileType,
                   unsigned long creator = kUnknownFileType, short useDataFork = 1, short useResFork = 0,
                   unsigned long dataPerm = kPermReadWrite, unsigned long resPerm = kPermReadWrite);
    explicit CFile(const uint16_t* fullPath, unsigned long type = kUnknownFileType,
                   unsigned long creator = kUnknownFileType, short useDataFork = 1, short useResFork = 0,
                   unsigned long dataPerm = kPermReadWrite, unsigned long resPerm = kPermReadWrite);
    // A temporary file in the temporary folder; Create picks its name. It is
    // removed again when the object is deleted.
    CFile(unsigned long type, unsigned long creator, short useDataFork, short useResFork, unsigned long dataPerm,
          unsigned long resPerm);
    CFile();
    ~CFile() override;

    virtual void Specify(const HFSUniStr255& name, const HFSUniStr255& folder);
    virtual short Change(unsigned long type, unsigned long creator, short useDataFork, short useResFork,
                         unsigned long dataPerm, unsigned long resPerm);
    // Type and creator of the item; name (UTF-8) and lower-case extension when
    // both buffers (256 bytes each) are given ("???" when there is none).
    virtual short GetInfo(unsigned long& type, unsigned long& creator, char* name, char* extension);
    // Creates the file (replace 1 deletes an existing one first).
    virtual short Create(short replace);
    // Creates the folder; an existing folder is fine, a file of the name is left
    // alone and answers kFileInTheWay.
    virtual short Create();
    virtual short Delete();
    // Copies the item (name, folder) onto the item this object names; folders are
    // copied with their items, and the first item that fails is answered.
    virtual short Copy(const HFSUniStr255& name, const HFSUniStr255& folder);
    // Moves the item into folder; an item of the same name there is not replaced.
    virtual short Move(const HFSUniStr255& folder);
    virtual short Open();
    virtual short Close();

    // One line (printf formats, C locale) and a carriage return at the end of the
    // data fork. Always answers 0.
    template <class... A>
    short Print(const char* format, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        Bvprint(fBuff, sizeof fBuff - 1, format, BArgList(list.data(), list.size()));
        return PrintBuffer();
    }
    template <class... A>
    short Print(int16_t stringId, const A&... args)
    {
        const std::array<BArg, sizeof...(A)> list{BArg(args)...};
        Bvprint(fBuff, sizeof fBuff - 1, stringId, BArgList(list.data(), list.size()));
        return PrintBuffer();
    }

    // Resources of the open resource fork. Index counts from 1; the data comes
    // back in a new memory block (XAlloc) that the caller frees.
    virtual short Count(unsigned long type, short& count);
    virtual short Index(void*& data, unsigned long& length, unsigned long type, short index, short& id,
                        unsigned char* name);
    virtual short Read(void*& data, unsigned long& length, unsigned long type, short id, unsigned char* name);
    virtual short Write(const void* data, unsigned long length, unsigned long type, short id,
                        const unsigned char* name);
    // The data fork: length bytes at the position the mode gives; a read past the
    // end answers kEofErr.
    virtual short Read(void* buffer, unsigned long length, short mode, long offset);
    virtual short Write(const void* buffer, unsigned long length, short mode, long offset);
    // Dates as seconds since 1904 (UTC2secs).
    virtual short GetDate(unsigned long& created, unsigned long& modified);
    virtual short SetDate(unsigned long& created, unsigned long& modified);
    virtual short GetEOF(unsigned long& length);
    virtual short SetEOF(unsigned long length);
    virtual short GetPos(unsigned long& position);
    virtual short SetPos(short mode, long offset);
    virtual short Check();
    virtual short Query(short& hasData, short& hasResource, short& isFolder, short& hasItems);
    // 1 when a file can be created in the folder this object names. An existing
    // item is never touched by the probe.
    virtual short IsWritable();
    virtual short IsDirectory();
    virtual short Hide();
    // The next item of the folder this object names, in name order, hidden items
    // skipped; null at the end (the next call starts again). The caller deletes it.
    virtual CFile* Index();
    virtual HFSUniStr255* Name();
    virtual HFSUniStr255* Path();
    virtual FSRef* FRef();
    // Folder path + name + "/": the item as a folder path.
    virtual HFSUniStr255* Full(HFSUniStr255& out);
    // Folder path + name in a shared 512-unit buffer.
    virtual uint16_t* Full();
    // The data fork's length (0 on failure; lengths beyond 32 bits read as 0xFFFFFFFF).
    virtual uint32_t Size();
    virtual uint32_t CrDt();
    virtual uint32_t MdDt();

    static short PathToFSRef(const HFSUniStr255& path, FSRef& ref);
    static short FSRefToPath(const FSRef& ref, HFSUniStr255& out);
    static short FullToFSRef(const HFSUniStr255& name, const HFSUniStr255& folder, FSRef& ref);
    // Copies one fork whole: whichFork 1 the data fork, anything else the resource fork.
    static short CopyFork(const FSRef* from, const FSRef* to, short whichFork, const FSCatalogInfo* info);
    static short ValidateFile(const HFSUniStr255& name, const HFSUniStr255& folder, unsigned long& type,
                              unsigned long& creator, char* nameOut, char* extensionOut);

    // Desktop services. Dialogs answer 0, -9999 when cancelled (-128 for the save
    // dialog) or a code; name and folder stay as they were unless one is chosen.
    static short GetFolder(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt);
    static short GetApplication(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt);
    // The file types after count do not limit the choice.
    static short GetOldFile(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt, short count, ...);
    static short GetNewFile(HFSUniStr255& name, HFSUniStr255& folder, const uint16_t* prompt, unsigned long type,
                            unsigned long creator);
    static short LaunchURL(const HFSUniStr255& url);
    static short LaunchObject(const HFSUniStr255& path);
    // A memory block of job entries; defined with the job entries.
    static short LaunchDocuments(CType* entries);
    static short LaunchDocumentsWithApp(const HFSUniStr255& appName, const HFSUniStr255& appFolder, CType* entries);
    static short GetDefaultApplication(unsigned long type, unsigned long creator, const char* extension,
                                       HFSUniStr255& name, HFSUniStr255& folder);
    static short SetDefaultApplication(unsigned long type, unsigned long creator, const char* extension,
                                       HFSUniStr255& name, HFSUniStr255& folder);
    // out holds 256 units.
    static short GetDisplayName(const HFSUniStr255& name, const HFSUniStr255& folder, uint16_t* out);
    static short GetVolumeName(const HFSUniStr255& name, const HFSUniStr255& folder, HFSUniStr255& out);
    static short GetVolume(short index, short& volume, unsigned char* name);
    static short PlaySoundFile(const HFSUniStr255& name, const HFSUniStr255& folder);
    // Opens full paths (UTF-8) in their default applications, or in app.
    static short LaunchPaths(const std::string* paths, long count, const std::string& app);

    // The item's path for the system, UTF-8; 0 or the code.
    short ItemPath(std::string& out) const;

    HFSUniStr255 fFileName;
    HFSUniStr255 fFolderPath;
    FSIterator fIterator;
    uint32_t fFileType;
    uint32_t fFileCreator;
    FSRef fFolderRef;
    int16_t fUseDataFork;
    int16_t fUseResFork;
    int16_t fDataRefNum;
    int16_t fResRefNum;
    int16_t fIsTemporary;
    uint32_t fDataPerm;
    uint32_t fResPerm;

    static char fBuff[4096];

    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

private:
    void Init(unsigned long type, unsigned long creator, short useDataFork, short useResFork, unsigned long dataPerm,
              unsigned long resPerm);
    short PrintBuffer();
    short PickTemporaryName();
    short CreateFile(const std::string& path);
    short SaveResources();

    int16_t fFolderErr = 0;   // the failure of making fFolderRef, answered by later operations
    int fFd = -1;
    PResFile* fRes = nullptr;
    std::string fTempPath;    // the temporary file this object made, removed with it
};

// Dates: seconds since 1904-01-01 UTC, as 32 bits (later dates read as 0xFFFFFFFF).
uint32_t UTC2secs(UTCDateTime date);
UTCDateTime* secs2UTC(unsigned long secs);

// ---------------------------------------------------------------------------
// Paths: a folder path is a full POSIX path ending in "/".

HFSUniStr255& OpenPath(HFSUniStr255& path);
HFSUniStr255& ClosePath(HFSUniStr255& path);
HFSUniStr255* JoinPath(const HFSUniStr255& name, const HFSUniStr255& folder, HFSUniStr255& out);
// Splits at the last "/": name after it, folder up to it (strip 1 first drops a
// final "/", so a folder path yields the folder's own name).
void SplitPath(const HFSUniStr255& path, HFSUniStr255& name, HFSUniStr255& folder, short strip);
void SplitPath(const uint16_t* path, HFSUniStr255& name, HFSUniStr255& folder, short strip);
void SplitPath(const char* path, HFSUniStr255& name, HFSUniStr255& folder, short strip);
// 1 when a file can be created in the folder at path.
short ValidPath(const HFSUniStr255& path);
// The bundle's resources folder, ending in "/"; "/" when it cannot be found.
HFSUniStr255* GetResourceFolder();

// Names: hfscpy and hfscat copy and append; the forms into a name raise
// kNameTooLongErr rather than cut.
HFSUniStr255& hfscpy(HFSUniStr255& dst, const HFSUniStr255& s);
HFSUniStr255& hfscat(HFSUniStr255& dst, const HFSUniStr255& s);
HFSUniStr255& hfscpy(HFSUniStr255& dst, const uint16_t* p);
HFSUniStr255& hfscat(HFSUniStr255& dst, const uint16_t* p);
HFSUniStr255& hfscpy(HFSUniStr255& dst, const char* utf8);
HFSUniStr255& hfscat(HFSUniStr255& dst, const char* utf8);
uint16_t* hfscpy(uint16_t* dst, const HFSUniStr255& s);
uint16_t* hfscat(uint16_t* dst, const HFSUniStr255& s);
// UTF-8, at most 255 bytes cut at a character, and a 0 byte.
char* hfscpy(char* dst, const HFSUniStr255& s);
char* hfscat(char* dst, const HFSUniStr255& s);
short hfschr(const HFSUniStr255& s, uint16_t ch);
short hfsrchr(const HFSUniStr255& s, uint16_t ch);
// Index of the first occurrence of p (from 0), -1 when absent or p is empty.
short hfsstr(const HFSUniStr255& s, const uint16_t* p);
HFSUniStr255& hfsdel(HFSUniStr255& s, short index, short count);
HFSUniStr255& hfstrim(HFSUniStr255& s);
// s in shared buffers: 16-bit (256 units) and UTF-8 (the whole name).
uint16_t* getxchar(const HFSUniStr255& s);
char* getchar(const HFSUniStr255& s);

// Strict conversions for names handed to or read from the system: they fail
// (answer false) instead of dropping or cutting anything.
bool NameToUTF8(const HFSUniStr255& s, std::string& out);
bool UTF8ToName(const char* s, size_t n, HFSUniStr255& out);
