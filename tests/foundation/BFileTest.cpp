/*
 * Drives CFile on real files: reading and writing both forks, creating, copying, moving and
 * deleting, temporary names, folder walks and dates. Each test has a folder of its own, and the
 * fixture points the global gTempFolder into it. An object just names a place until Create makes
 * the item and Open gives access to it; after Close, calls that need an open file answer
 * kFnOpnErr. Results are often read back through CTestFolder or system calls, so that an error in
 * CFile cannot hide itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"
#include "PResFile.h"
#include "TestFolder.h"

namespace {
HFSUniStr255 N(const std::string& s)
{
    HFSUniStr255 n;
    hfscpy(n, s.c_str());
    return n;
}

std::string S(const HFSUniStr255& n)
{
    std::string s;
    NameToUTF8(n, s);
    return s;
}

// Builds a string with its length in the first byte, for at most 255 characters. The buffer is
// static: the next call overwrites the result, so two results cannot be in use at once.
const unsigned char* P(const char* s)
{
    static unsigned char buf[256];
    buf[0] = (unsigned char)std::strlen(s);
    std::memcpy(buf + 1, s, buf[0]);
    return buf;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // gTempFolder is shared by the whole process. It is put back in TearDown, or later tests
        // would use a folder that belongs to this one.
        fSaved = gTempFolder;
        mkdir((fDir / "tmp").c_str(), 0700);
        gTempFolder = N(fDir / "tmp/");
    }
    void TearDown() override { gTempFolder = fSaved; }
    HFSUniStr255 Folder() const { return N(fDir.Path()); }

    CTestFolder fDir;
    HFSUniStr255 fSaved;
};
} // namespace

TEST_F(FileTest, DataForkReadWritePositions)
{
    CFile f(N("a.txt"), Folder());
    ASSERT_EQ(f.Create(0), 0);
    ASSERT_EQ(f.Open(), 0);
    EXPECT_NE(f.fDataRefNum, 0);
    EXPECT_EQ(f.Write("hello world", 11, kFromStart, 0), 0);
    unsigned long n = 0;
    EXPECT_EQ(f.GetEOF(n), 0);
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(f.Size(), 11u);
    char buf[16] = {};
    // The read starts at 6 and takes 5 bytes, which leaves the mark at 11, the end of the file.
    EXPECT_EQ(f.Read(buf, 5, kFromStart, 6), 0);
    EXPECT_STREQ(buf, "world");
    EXPECT_EQ(f.GetPos(n), 0);
    EXPECT_EQ(n, 11u);
    // An offset from the end is negative: 11 - 4 starts at 7. The mark is at the end again
    // afterwards, so the next read finds nothing.
    EXPECT_EQ(f.Read(buf, 4, kFromEnd, -4), 0); // the last 4 bytes
    EXPECT_EQ(f.Read(buf, 2, kAtMark, 0), kEofErr);                     // a read past the end
    // Writing at mark 2 replaces "ll" and gives "heLLo world"; setting the end to 5 then cuts off
    // the rest.
    EXPECT_EQ(f.SetPos(kFromStart, 2), 0);
    EXPECT_EQ(f.Write("LL", 2, kAtMark, 0), 0);
    EXPECT_EQ(f.SetEOF(5), 0);
    f.Close();
    EXPECT_EQ(CTestFolder::Read(fDir / "a.txt"), "heLLo");
    // A closed object: -38 and zeros.
    EXPECT_EQ(f.GetEOF(n), kFnOpnErr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(f.GetPos(n), kFnOpnErr);
    EXPECT_EQ(f.Size(), 0u);
    EXPECT_EQ(f.Read(buf, 1, kFromStart, 0), kFnOpnErr);
    EXPECT_EQ(f.Write(buf, 1, kFromStart, 0), kFnOpnErr);
}

TEST_F(FileTest, CreateReplaceDeleteAndFolders)
{
    CFile f(N("x.rtf"), Folder(), BFourCC("RTF "), BFourCC("MSWD"));
    ASSERT_EQ(f.Create(0), 0);
    // With 0 an existing file is an error; with 1 it is replaced and its old contents are gone.
    EXPECT_EQ(f.Create(0), kDupFNErr);
    CTestFolder::Write(fDir / "x.rtf", "old");
    EXPECT_EQ(f.Create(1), 0);
    EXPECT_EQ(CTestFolder::Read(fDir / "x.rtf"), "");
    unsigned long type, creator;
    char name[256], ext[256];
    EXPECT_EQ(f.GetInfo(type, creator, name, ext), 0);
    EXPECT_EQ(type, BFourCC("RTF "));
    EXPECT_EQ(creator, BFourCC("MSWD"));
    EXPECT_STREQ(ext, "rtf");

    // Delete on an open object closes it first.
    ASSERT_EQ(f.Open(), 0);
    EXPECT_EQ(f.Delete(), 0);
    EXPECT_EQ(f.fDataRefNum, 0);
    // Check answers 0 when nothing exists under the name.
    EXPECT_EQ(f.Check(), 0);

    // Folders: an existing one is fine; a file of the name is left alone.
    CFile folder(N("sub"), Folder());
    EXPECT_EQ(folder.Create(), 0);
    EXPECT_EQ(folder.Create(), 0);
    EXPECT_EQ(folder.IsDirectory(), 1);
    CTestFolder::Write(fDir / "sub/in.txt", "x");
    // A folder that still holds something is not deleted.
    EXPECT_EQ(folder.Delete(), kFBsyErr);
    CTestFolder::Write(fDir / "plain", "keep");
    CFile inTheWay(N("plain"), Folder());
    EXPECT_EQ(inTheWay.Create(), kFileInTheWay);
    EXPECT_EQ(CTestFolder::Read(fDir / "plain"), "keep");
}

TEST_F(FileTest, NamesAreNeverJoinedUnchecked)
{
    for (const char* bad : {"..", ".", "a/b"}) {
        HFSUniStr255 n;
        n.length = 0;
        // The units are filled in by hand so that the bad names reach CFile exactly as written,
        // without passing through a conversion.
        for (const char* p = bad; *p; p++) n.unicode[n.length++] = (uint16_t)*p;
        CFile f(n, Folder());
        EXPECT_EQ(f.Create(0), kBdNamErr) << bad;
        EXPECT_EQ(f.Check(), 0);
    }
    // A folder under a regular file cannot hold anything (and is not writable).
    CTestFolder::Write(fDir / "file", "x");
    CFile under(N("a"), N(fDir / "file/"));
    EXPECT_EQ(under.Create(0), kFnfErr);
    EXPECT_EQ(ValidPath(N(fDir / "file/")), 0);
}

TEST_F(FileTest, GetInfoAndFullPaths)
{
    const std::string missing = fDir / "x/";
    CFile f(N("Report.DOCX"), N(missing));
    unsigned long type, creator;
    char name[256], ext[256];
    EXPECT_NE(f.GetInfo(type, creator, name, ext), 0); // the folder is missing
    EXPECT_STREQ(name, "Report.DOCX");
    EXPECT_STREQ(ext, "docx");
    EXPECT_EQ(type, kUnknownFileType);
    CFile g(N("README"), N(missing));
    g.GetInfo(type, creator, name, ext);
    EXPECT_STREQ(ext, "???");
    CFile a(N("a.txt"), N(missing));
    HFSUniStr255 out;
    // Full with a buffer ends the path with a slash even for a file; Full without one does not, so
    // the two results cannot be swapped.
    EXPECT_EQ(S(*a.Full(out)), missing + "a.txt/");
    const std::string full = missing + "a.txt";
    EXPECT_EQ(std::u16string((char16_t*)a.Full()), std::u16string(full.begin(), full.end()));
}

TEST_F(FileTest, TemporaryNamesAreReusedAndRemoved)
{
    const std::string tmp = fDir / "tmp/";
    // No name is given here: Create picks the first free number in the temporary folder.
    auto* one = new CFile(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
    auto* two = new CFile(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
    ASSERT_EQ(one->Create(0), 0);
    ASSERT_EQ(two->Create(0), 0);
    EXPECT_EQ(S(*one->Name()), "Parlivo temporary file 1");
    EXPECT_EQ(S(*two->Name()), "Parlivo temporary file 2");
    struct stat st;
    ASSERT_EQ(stat((tmp + "Parlivo temporary file 1").c_str(), &st), 0);
    // Neither the group nor others have any access to a temporary file.
    EXPECT_EQ(st.st_mode & 077, 0u);
    deleteIf(one); // removed with its object
    EXPECT_FALSE(CTestFolder::Exists(tmp + "Parlivo temporary file 1"));
    // Deleting the first object freed number 1 while 2 is still in use, so the third file gets 1
    // again.
    CFile three(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
    ASSERT_EQ(three.Create(0), 0);
    EXPECT_EQ(S(*three.Name()), "Parlivo temporary file 1");
    deleteIf(two);

    // A temporary folder that cannot exist ends the search with an error.
    CTestFolder::Write(fDir / "blocker", "x");
    gTempFolder = N(fDir / "blocker/");
    CFile lost(kUnknownFileType, kUnknownFileType, 1, 0, kPermReadWrite, kPermReadWrite);
    EXPECT_NE(lost.Create(0), 0);
}

TEST_F(FileTest, WritabilityProbeTouchesNoUserFile)
{
    CFile folder(N("out"), Folder());
    ASSERT_EQ(folder.Create(), 0);
    uint16_t probe[256];
    // String 10712 is the name that the writability probe uses. A user file of that very name is
    // put in the way, and the probe must neither replace nor remove it.
    Bstrget(probe, (int16_t)10712);
    HFSUniStr255 probeName;
    hfscpy(probeName, probe);
    CTestFolder::Write(fDir / "out/" + S(probeName), "user data");
    EXPECT_EQ(folder.IsWritable(), 1);
    EXPECT_EQ(CTestFolder::Read(fDir / "out/" + S(probeName)), "user data");
    unlink((fDir / "out/" + S(probeName)).c_str());
    EXPECT_EQ(ValidPath(N(fDir / "out/")), 1);
    // rmdir works only on an empty folder, so it would fail if either probe had left its file.
    EXPECT_EQ(rmdir((fDir / "out").c_str()), 0); // nothing left behind
}

TEST_F(FileTest, PrintAppendsLines)
{
    CFile log(N("log.txt"), Folder());
    // Printing to a file that is not open is no error and writes nothing.
    EXPECT_EQ(log.Print("not open %d", 1), 0);
    ASSERT_EQ(log.Create(0), 0);
    ASSERT_EQ(log.Open(), 0);
    log.Print("line %d of %s", 1, "two");
    // 1 << 40 needs 64 bits, so a shortened argument would show. Every line ends with a carriage
    // return, not a line feed.
    log.Print("%lld", (long long)1 << 40);
    log.Close();
    EXPECT_EQ(CTestFolder::Read(fDir / "log.txt"), "line 1 of two\r1099511627776\r");
}

TEST_F(FileTest, ResourcesWrittenReadAndCarried)
{
    CFile f(N("styled.txt"), Folder(), BFourCC("TEXT"), BFourCC("ttxt"), 1, 1);
    ASSERT_EQ(f.Create(0), 0);
    ASSERT_EQ(f.Open(), 0);
    EXPECT_NE(f.fResRefNum, 0);
    // Write and Read come in two forms: type, id and name address a resource, a start and an
    // offset address the data fork.
    EXPECT_EQ(f.Write("styles", 6, BFourCC("styl"), 128, nullptr), 0);
    EXPECT_EQ(f.Write("named", 5, BFourCC("styl"), 129, P("second")), 0);
    EXPECT_EQ(f.Write("STYLES", 6, BFourCC("styl"), 128, nullptr), 0); // replaces id 128
    f.Write("data fork", 9, kFromStart, 0);
    f.Close();

    // Copy, then move the copy; the resources travel with it.
    CFile copy(N("copy.txt"), Folder(), BFourCC("TEXT"), BFourCC("ttxt"), 1, 1, kPermRead, kPermRead);
    // The object is the destination of Copy; the arguments name the source.
    ASSERT_EQ(copy.Copy(N("styled.txt"), Folder()), 0);
    CFile moved(N("copy.txt"), Folder());
    CFile dest(N("dest"), Folder());
    ASSERT_EQ(dest.Create(), 0);
    ASSERT_EQ(moved.Move(N(fDir / "dest/")), 0);
    EXPECT_EQ(moved.Check(), 0); // the object still names the old place

    CFile back(N("copy.txt"), N(fDir / "dest/"), BFourCC("TEXT"), BFourCC("ttxt"), 1, 1, kPermRead, kPermRead);
    ASSERT_EQ(back.Open(), 0);
    short count = 0;
    EXPECT_EQ(back.Count(BFourCC("styl"), count), 0);
    EXPECT_EQ(count, 2);
    void* data = nullptr;
    unsigned long length = 0;
    short id = 0;
    unsigned char name[256];
    // Index counts from 1. The rewritten id 128 now stands behind 129, so it is the second entry.
    EXPECT_EQ(back.Index(data, length, BFourCC("styl"), 2, id, name), 0);
    EXPECT_EQ(std::string((char*)data, length), "STYLES");
    EXPECT_EQ(id, 128);
    // Each resource read gives a new block that the caller has to free before data is used again.
    XFree(data);
    // With a name given, the resource is found by it and the id may be 0.
    EXPECT_EQ(back.Read(data, length, BFourCC("styl"), 0, (unsigned char*)P("second")), 0);
    EXPECT_EQ(std::string((char*)data, length), "named");
    XFree(data);
    EXPECT_EQ(back.Read(data, length, BFourCC("styl"), 130, nullptr), kResNotFound);
    // The object was opened with read permission for both forks, so the resource cannot be
    // written.
    EXPECT_EQ(back.Write("no", 2, BFourCC("styl"), 1, nullptr), kWrPermErr);
    unsigned long type, creator;
    char n8[256], ext[256];
    back.GetInfo(type, creator, n8, ext);
    EXPECT_EQ(type, BFourCC("TEXT"));
    EXPECT_EQ(creator, BFourCC("ttxt"));
    char buf[10] = {};
    EXPECT_EQ(back.Read(buf, 9, kFromStart, 0), 0);
    EXPECT_STREQ(buf, "data fork");

    // The attribute holds a real resource file.
    std::vector<uint8_t> raw(getxattr((fDir / "dest/copy.txt").c_str(), "user.com.apple.ResourceFork", nullptr, 0));
    getxattr((fDir / "dest/copy.txt").c_str(), "user.com.apple.ResourceFork", raw.data(), raw.size());
    PResFile parsed;
    EXPECT_EQ(parsed.Parse(raw), 0);
    EXPECT_EQ(parsed.Size(), 2u);
    // The offset is stored with its high byte first, so 256 is a 1 in byte 2 and a 0 in byte 3.
    EXPECT_EQ(raw[3], 0); // data starts at 256
    EXPECT_EQ(raw[2], 1);

    CFile closed(N("styled.txt"), Folder());
    EXPECT_EQ(closed.Count(BFourCC("styl"), count), kFnOpnErr);
}

TEST_F(FileTest, CopyAndMoveGuardExistingItems)
{
    CTestFolder::Write(fDir / "a", "A");
    CTestFolder::Write(fDir / "b", "B");
    CFile self(N("a"), Folder());
    EXPECT_EQ(self.Copy(N("a"), Folder()), kDupFNErr); // onto itself: nothing is lost
    EXPECT_EQ(CTestFolder::Read(fDir / "a"), "A");
    mkdir((fDir / "d").c_str(), 0700);
    CTestFolder::Write(fDir / "d/a", "other");
    CFile mover(N("a"), Folder());
    // Move refuses a taken name, and both files keep their contents.
    EXPECT_EQ(mover.Move(N(fDir / "d/")), kDupFNErr);
    EXPECT_EQ(CTestFolder::Read(fDir / "d/a"), "other");
    EXPECT_EQ(CTestFolder::Read(fDir / "a"), "A");
    CFile missing(N("c"), Folder());
    EXPECT_EQ(missing.Copy(N("nothing"), Folder()), kFnfErr);
}

TEST_F(FileTest, FolderWalkAndRecursiveCopy)
{
    mkdir((fDir / "src").c_str(), 0700);
    mkdir((fDir / "src/inner").c_str(), 0700);
    for (const char* n : {"b.txt", "a.txt", "B.txt", ".hidden", "inner/deep.txt"})
        CTestFolder::Write(fDir / "src/" + n, n);
    CTestFolder::Write(fDir / std::string("src/bad\xFFname"), "not UTF-8");
    symlink((fDir / "src/nowhere-target").c_str(), (fDir / "src/dangling").c_str());

    CFile src(N("src"), Folder());
    std::vector<std::string> names;
    // Each Index call gives a new object that the caller deletes, and null ends the walk. Items
    // inside "inner" are not visited.
    while (CFile* item = src.Index()) {
        names.push_back(S(*item->Name()));
        EXPECT_EQ(S(*item->Path()), fDir / "src/");
        delete item;
    }
    // The order is by byte value, so "B.txt" comes before "a.txt". The hidden file and the name
    // that is not UTF-8 are left out, while a link without a target is listed.
    EXPECT_EQ(names, (std::vector<std::string>{"B.txt", "a.txt", "b.txt", "dangling", "inner"}));
    CFile* again = src.Index(); // a new walk starts after the end
    EXPECT_NE(again, nullptr);
    delete again;
    // The second walk stopped after one item; Close ends it.
    src.Close();

    // The dangling link fails; every other item is copied and the failure is answered.
    CFile dst(N("dst"), Folder());
    EXPECT_EQ(dst.Copy(N("src"), Folder()), kFnfErr);
    EXPECT_EQ(CTestFolder::Read(fDir / "dst/a.txt"), "a.txt");
    EXPECT_EQ(CTestFolder::Read(fDir / "dst/inner/deep.txt"), "inner/deep.txt");
    EXPECT_FALSE(CTestFolder::Exists(fDir / "dst/.hidden"));

    unsigned long type, creator;
    EXPECT_EQ(CFile::ValidateFile(N("dst"), Folder(), type, creator, nullptr, nullptr), 0);
    EXPECT_EQ(CFile::ValidateFile(N("missing.docx"), Folder(), type, creator, nullptr, nullptr), kFailRefused);
    short d, r, isFolder, items;
    EXPECT_EQ(dst.Query(d, r, isFolder, items), 0);
    EXPECT_EQ(isFolder, 1);
    // items is 1 although dst holds more than one entry, so it must not be read as a count of
    // them.
    EXPECT_EQ(items, 1);
}

TEST_F(FileTest, DatesAndHiding)
{
    CFile f(N("dated"), Folder());
    ASSERT_EQ(f.Create(0), 0);
    // The value is above 2147483647, so it would turn negative in a signed 32-bit variable. The
    // creation date passed as 0 does not read back as 0.
    unsigned long created = 0, modified = 3000000000ul; // 1999 in seconds since 1904
    EXPECT_EQ(f.SetDate(created, modified), 0);
    EXPECT_EQ(f.MdDt(), 3000000000u);
    EXPECT_NE(f.CrDt(), 0u);
    EXPECT_EQ(f.Hide(), 0);
    uint8_t info[32];
    platform::GetFinderInfo((fDir / "dated").c_str(), info);
    // Byte 8 is the high byte of the Finder flags, and 0x40 in it is the invisible flag.
    EXPECT_EQ(info[8] & 0x40, 0x40);
}
