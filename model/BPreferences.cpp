/*
 * Moves the user's settings between a global record and a file whose layout doesn't depend on the
 * machine's byte order or struct padding. Encoding and decoding are two hand-written walks over
 * the same fields, each through a small cursor class, so the order of calls in them is the file
 * format. Defaults have to be set before reading, because a read that finds no usable file leaves
 * the global record as it was. Saving encodes that record into a temporary file in the same folder
 * and renames it over the old one. The per-request settings stand apart and never reach the disk.
 */
#include "BPreferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BString.h"

const char kDefaultDocxExporter[] = "RTF";
const char kDefaultXlsxExporter[] = "CSV";

Preferences gPreferences;
// 0xE0 is 0x80 + 0x40 + 0x20, so pictures and table anchors pass and the set bit is on; 255 has
// bits 0 to 7 on, one for each story kind from 1 to 8.
ConversionSettings gSettings = {100, 0xE0, 255};

int16_t Preferences::SubStoryPolicy(int16_t kind) const
{
    // Kinds 1 to 8 land on indexes 2 to 9, the last of the ten slots; slots 0 and 1 are never
    // reached from here. The range test keeps a kind such as 9 from reading index 10, past the
    // array.
    return kind >= 1 && kind <= 8 ? subStoryModes[kind + 1] : 0;
}

int16_t Preferences::NumberedLine(int16_t kind) const
{
    return kind >= 1 && kind <= 8 ? numberedLines[kind + 1] : 0;
}

namespace {

// Big-endian writer and reader over the record's bytes.
class Out {
public:
    // The cursor moves without a limit, so the caller's buffer must have room for everything
    // written.
    explicit Out(uint8_t* p) : fBase(p), fAt(p) {}
    void S16(int16_t v)
    {
        *fAt++ = (uint8_t)((uint16_t)v >> 8);
        *fAt++ = (uint8_t)v;
    }
    void U16(uint16_t v) { S16((int16_t)v); }
    void Bytes(const void* p, size_t n)
    {
        std::memcpy(fAt, p, n);
        fAt += n;
    }
    void Name(const HFSUniStr255& n)
    {
        U16(n.length);
        // All 255 units go out whatever the length says, so a name takes 2 + 510 = 512 bytes and
        // the fields after it keep fixed offsets.
        for (int i = 0; i < 255; i++) U16(n.unicode[i]);
    }
    void Double(double d)
    {
        // The bit pattern is copied into an integer so that shifts can send the top byte first on
        // a machine of either byte order.
        uint64_t v;
        std::memcpy(&v, &d, 8);
        for (int shift = 56; shift >= 0; shift -= 8) *fAt++ = (uint8_t)(v >> shift);
    }
    long Offset() const { return fAt - fBase; }

private:
    uint8_t* fBase;
    uint8_t* fAt;
};

class In {
public:
    explicit In(const uint8_t* p) : fBase(p), fAt(p) {}
    int16_t S16()
    {
        // The bytes are joined as unsigned and only then made signed: FF FE gives 0xFFFE, which is
        // -2.
        uint16_t v = (uint16_t)(fAt[0] << 8 | fAt[1]);
        fAt += 2;
        return (int16_t)v;
    }
    uint16_t U16() { return (uint16_t)S16(); }
    void Bytes(void* p, size_t n)
    {
        std::memcpy(p, fAt, n);
        fAt += n;
    }
    void Name(HFSUniStr255& n)
    {
        n.length = U16();
        // Only the length is cut; the loop still consumes all 255 units, so a bad length can't
        // shift the fields that follow.
        if (n.length > 255) n.length = 255;
        for (int i = 0; i < 255; i++) n.unicode[i] = U16();
    }
    double Double()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v = v << 8 | *fAt++;
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    long Offset() const { return fAt - fBase; }

private:
    const uint8_t* fBase;
    const uint8_t* fAt;
};

// Has to name the fields in the same order as DecodeConverter. Eight names of 512 bytes, the
// 64-byte name and three 16-bit values make 4160 + 6 = 4166 bytes.
void EncodeConverter(Out& o, const ConverterPrefs& c)
{
    o.Bytes(c.exporterName, 64);
    o.S16(c.destinationMode);
    o.Name(c.chosenDisplay);
    o.Name(c.chosenName);
    o.Name(c.chosenParent);
    o.S16(c.openAfter);
    o.Name(c.appName);
    o.Name(c.appFolder);
    o.Name(c.destDisplay);
    o.Name(c.askedName);
    o.S16(c.redirectCount);
    o.Name(c.askedParent);
}

void DecodeConverter(In& in, ConverterPrefs& c)
{
    in.Bytes(c.exporterName, 64);
    // Stored bytes may lack a terminator, and later string calls on the name would run on into the
    // next field.
    c.exporterName[63] = 0;
    c.destinationMode = in.S16();
    in.Name(c.chosenDisplay);
    in.Name(c.chosenName);
    in.Name(c.chosenParent);
    c.openAfter = in.S16();
    in.Name(c.appName);
    in.Name(c.appFolder);
    in.Name(c.destDisplay);
    in.Name(c.askedName);
    c.redirectCount = in.S16();
    in.Name(c.askedParent);
}

HFSUniStr255 FileName(int16_t id)
{
    HFSUniStr255 name{};
    char text[256];
    Bstrget(text, id);
    hfscpy(name, text);
    return name;
}

} // namespace

void SetDefaultPreferences(Preferences& prefs)
{
    std::memset(&prefs, 0, sizeof prefs);
    Bstrcpy(prefs.docx.exporterName, kDefaultDocxExporter, sizeof prefs.docx.exporterName);
    prefs.docx.openAfter = kOpenDefault;
    Bstrcpy(prefs.xlsx.exporterName, kDefaultXlsxExporter, sizeof prefs.xlsx.exporterName);
    prefs.xlsx.openAfter = kOpenDefault;
    // The sounds folder is optional: when the lookup throws or finds nothing, its length stays or
    // becomes 0 and the other defaults hold.
    try {
        uint16_t name[256];
        std::memset(name, 0, sizeof name);
        Bstrget(name, 10722);
        const uint16_t* path = GetLocalizedFileName(name);
        if (path && *path) {
            hfscpy(prefs.soundsFolder, path);
            ClosePath(prefs.soundsFolder);
        }
    } catch (CFail& f) {
        f.Hook();
        prefs.soundsFolder.length = 0;
    }
}

// A field added, removed or moved here needs the same change in DecodePreferences and in
// kPreferencesSize, or files already stored will be misread.
void EncodePreferences(const Preferences& p, uint8_t* bytes)
{
    Out o(bytes);
    o.S16(p.reserved0);
    o.S16(p.dumpMessages);
    o.S16(p.openIntermediate);
    o.S16(p.checkBox5005);
    o.S16(p.dontAskContextual);
    o.S16(p.dontAskMappings);
    o.S16(p.dontAskManyResults);
    o.S16(p.dontAskUnrecognised);
    o.S16(p.answerUnrecognised);
    o.S16(p.datedNames);
    o.S16(p.savedFrameInterface);
    EncodeConverter(o, p.docx);
    EncodeConverter(o, p.xlsx);
    o.S16(p.keepLog);
    o.Name(p.logFolderName);
    o.S16(p.endOfRun);
    o.Name(p.logFolderParent);
    o.Name(p.soundName);
    o.Name(p.soundsFolder);
    o.S16(p.tablePolicy);
    for (int16_t v : p.subStoryModes) o.S16(v);
    for (int16_t v : p.numberedLines) o.S16(v);
    o.Bytes(p.reserved10448, sizeof p.reserved10448);
    o.S16(p.manyResultsRefused);
    // Padding is written out like any field: the flag before it ends at 10474, and these two bytes
    // bring the next block to 10476.
    o.Bytes(p.padding10474, sizeof p.padding10474);
    o.Bytes(p.reserved10476, sizeof p.reserved10476);
    o.S16(p.frameSaved);
    o.S16(p.frameTop);
    o.S16(p.frameLeft);
    o.S16(p.frameHeight);
    o.S16(p.frameWidth);
    o.Bytes(p.padding10538, sizeof p.padding10538);
    for (double d : p.reserved10540) o.Double(d);
}

void DecodePreferences(const uint8_t* bytes, Preferences& p)
{
    In in(bytes);
    p.reserved0 = in.S16();
    p.dumpMessages = in.S16();
    p.openIntermediate = in.S16();
    p.checkBox5005 = in.S16();
    p.dontAskContextual = in.S16();
    p.dontAskMappings = in.S16();
    p.dontAskManyResults = in.S16();
    p.dontAskUnrecognised = in.S16();
    p.answerUnrecognised = in.S16();
    p.datedNames = in.S16();
    p.savedFrameInterface = in.S16();
    DecodeConverter(in, p.docx);
    DecodeConverter(in, p.xlsx);
    p.keepLog = in.S16();
    in.Name(p.logFolderName);
    p.endOfRun = in.S16();
    in.Name(p.logFolderParent);
    in.Name(p.soundName);
    in.Name(p.soundsFolder);
    p.tablePolicy = in.S16();
    for (int16_t& v : p.subStoryModes) v = in.S16();
    for (int16_t& v : p.numberedLines) v = in.S16();
    in.Bytes(p.reserved10448, sizeof p.reserved10448);
    p.manyResultsRefused = in.S16();
    in.Bytes(p.padding10474, sizeof p.padding10474);
    in.Bytes(p.reserved10476, sizeof p.reserved10476);
    p.frameSaved = in.S16();
    p.frameTop = in.S16();
    p.frameLeft = in.S16();
    p.frameHeight = in.S16();
    p.frameWidth = in.S16();
    in.Bytes(p.padding10538, sizeof p.padding10538);
    for (double& d : p.reserved10540) d = in.Double();
}

void ReadPreferences()
{
    try {
        HFSUniStr255 folder{};
        folder = *GetPreferencesFolder();
        HFSUniStr255 name = FileName(10702);
        CFile file(name, folder, BFourCC("TEXT"), BFourCC("ttxt"), 1, 0, kPermReadWrite, kPermReadWrite);
        if (file.Check() != 1) return; // no file yet: the defaults stay
        if (file.Open() != 0) return;
        unsigned long length = 0;
        file.GetEOF(length);
        if (length != (unsigned long)kPreferencesSize) {
            file.Close();
            file.Delete();
            return;
        }
        std::vector<uint8_t> bytes(kPreferencesSize);
        short err = file.Read(bytes.data(), kPreferencesSize, kFromStart, 0);
        file.Close();
        // Decoding starts only after the whole record was read without error, so a failed read
        // can't leave gPreferences half replaced.
        if (err == 0) DecodePreferences(bytes.data(), gPreferences);
    } catch (CFail& f) {
        f.Hook();
    }
}

int16_t WritePreferences()
{
    std::string tmp;
    try {
        HFSUniStr255 folder{};
        folder = *GetPreferencesFolder();
        HFSUniStr255 name = FileName(10702);
        std::string folderPath, namePath;
        // The two parts are joined without a separator, so the folder's path must already end in
        // one. A slash inside the name would lead to another folder and is refused.
        if (!NameToUTF8(folder, folderPath) || !NameToUTF8(name, namePath) || namePath.empty() ||
            namePath.find('/') != std::string::npos)
            return kBdNamErr;
        std::string path = folderPath + namePath;

        std::vector<uint8_t> bytes(kPreferencesSize);
        EncodePreferences(gPreferences, bytes.data());

        // The new record goes into a file of its own, made by us, that then replaces
        // the old one in one step.
        tmp = folderPath + "." + namePath + ".XXXXXX";
        // mkstemp overwrites the six X characters in place, so it needs a writable,
        // zero-terminated copy; the name it chose is then taken back into tmp for the cleanup
        // paths.
        std::vector<char> pattern(tmp.begin(), tmp.end());
        pattern.push_back(0);
        int fd = mkstemp(pattern.data());
        if (fd < 0) {
            tmp.clear();
            return platform::ErrnoToOSErr(errno);
        }
        tmp = pattern.data();
        size_t done = 0;
        // write may take only part of the bytes, so the loop goes on from done; an interrupted
        // call is simply repeated.
        while (done < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // errno is saved first because close and unlink may change it. A write of 0 bytes
                // may leave it at 0, which would read as success, so EIO stands in.
                int err = errno;
                close(fd);
                unlink(tmp.c_str());
                return platform::ErrnoToOSErr(err ? err : EIO);
            }
            done += (size_t)n;
        }
        // The bytes are forced to disk before the rename, so that after a crash the final name
        // can't point at a record that was never fully stored.
        if (fsync(fd) != 0 || close(fd) != 0) {
            int err = errno;
            unlink(tmp.c_str());
            return platform::ErrnoToOSErr(err);
        }
        // An existing file keeps its type and creator.
        struct stat st;
        // Done before the rename, while the old file still exists to copy from; on a first save
        // there is none and the step is skipped.
        if (lstat(path.c_str(), &st) == 0) platform::CopyAttributes(path.c_str(), tmp.c_str());
        // Both names are in one folder, so the rename swaps the file in a single step and readers
        // see either the old record or the new one.
        if (rename(tmp.c_str(), path.c_str()) != 0) {
            int err = errno;
            unlink(tmp.c_str());
            return platform::ErrnoToOSErr(err);
        }
        return 0;
    } catch (CFail& f) {
        f.Hook();
        if (!tmp.empty()) unlink(tmp.c_str());
        return f.fError;
    }
}

void GetConversionSettings()
{
    gSettings = ConversionSettings{100, 0xE0, 255};
}
