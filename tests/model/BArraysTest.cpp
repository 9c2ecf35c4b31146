/*
 * Exercises entry and task lists, entries read from real files, and the launching of several
 * documents at once. N and S convert between UTF-8 and the counted Unicode names; Entry sets just
 * a name and folder, while the CType constructors that take a name or path fill in size, type and
 * flags from the disk. List positions start at 1, and 0 or null means that nothing was found.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "BAlloc.h"
#include "BArrays.h"
#include "PDesktop.h"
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

CType Entry(const char* name, const char* folder = "/f/")
{
    CType e;
    e.fName = N(name);
    e.fFolder = N(folder);
    return e;
}

std::vector<std::string> Names(CTypeArray& list)
{
    std::vector<std::string> out;
    for (int32_t i = 1; i <= list.GetSize(); i++) out.push_back(S(list.GetType(i)->fName));
    return out;
}
} // namespace

TEST(JobEntries, OrderAndLookup)
{
    CTypeArray list;
    // A last argument of 1 keeps the list sorted; capital B (0x42) comes before a (0x61).
    for (const char* n : {"b", "a", "c", "B"}) list.AddType(Entry(n), 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"B", "a", "b", "c"}));
    // The folder is part of the key, so two entries named a can stand side by side.
    list.AddType(Entry("a", "/g/"), 1);
    EXPECT_EQ(list.GetType(Entry("a", "/g/")), list.GetType(Entry("a", "/g/")));
    EXPECT_NE(list.GetType(Entry("a", "/g/")), 0);
    EXPECT_NE(list.GetType(Entry("a", "/f/")), 0);
    EXPECT_EQ(list.GetType(Entry("a", "/h/")), 0);
    EXPECT_EQ(list.DelType(Entry("zz")), 0);
    EXPECT_EQ(list.GetSize(), 5);
    int32_t at = list.DelType(Entry("a", "/g/"));
    EXPECT_GT(at, 0);
    EXPECT_EQ(list.GetType(Entry("a", "/g/")), 0);
    EXPECT_EQ(list.GetType((int32_t)0), nullptr);
    EXPECT_EQ(list.GetType(list.GetSize() + 1), nullptr);

    // A list filled at the end in any order still finds its entries.
    CTypeArray results;
    // An argument of 0 appends, and a repeated entry is kept as a second one.
    for (const char* n : {"z", "m", "a", "m"}) results.AddType(Entry(n, n), 0);
    EXPECT_EQ(Names(results), (std::vector<std::string>{"z", "m", "a", "m"}));
    EXPECT_EQ(results.GetType(Entry("a", "a")), 3);
    EXPECT_EQ(results.DelType(Entry("z", "z")), 1);
}

TEST(JobEntries, CommandNumbers)
{
    CTypeArray list;
    EXPECT_EQ((uint32_t)list.UniqueCmnd(), 0x646F6975u);
    CType e = Entry("x");
    e.SetCommand(0x006F6975);
    e.SetKind(kEntryFolder);
    list.AddType(e, 0);
    // The entry's command has 0 in its top byte and still blocks 0x646F6975, so just the lower
    // three bytes are compared and the next number is one higher.
    EXPECT_EQ((uint32_t)list.UniqueCmnd(), 0x646F6976u);
    EXPECT_EQ(list.GetTypeByCmnd(0x006F6975), list.GetType(1));
    EXPECT_EQ(list.GetType(1)->Kind(), kEntryFolder);
    EXPECT_EQ(list.GetTypeByCmnd(5), nullptr);

    CTaskArray tasks;
    CTask t{Entry("b"), Entry("x")}, u{Entry("a"), Entry("y")};
    tasks.AddTask(t, 1);
    tasks.AddTask(u, 1);
    EXPECT_EQ(S(tasks.GetTask(1)->fFirst.fName), "a");
    // Tasks are sorted by their first entry, so t moved to 2 when u was put in front.
    EXPECT_EQ(tasks.DelTask(t), 2);
    EXPECT_EQ(tasks.GetTask(2), nullptr);
}

TEST(JobEntries, BuiltFromTheFileSystem)
{
    CTestFolder dir;
    mkdir((dir / "folder").c_str(), 0700);
    CTestFolder::Write(dir / "doc.docx", "12345");
    // Finder info holds the type, the creator and then the flags 0x4004: 0x4000 is invisible, and
    // 0x04 lies in the label bits, kept as 4 * 128 = 512.
    uint8_t info[32] = {'W', 'X', 'B', 'N', 'M', 'S', 'W', 'D', 0x40, 0x04};
    setxattr((dir / "doc.docx").c_str(), "user.com.apple.FinderInfo", info, 32, 0);
    setxattr((dir / "doc.docx").c_str(), "user.com.apple.ResourceFork", "abc", 3, 0);
    symlink((dir / "doc.docx").c_str(), (dir / "link").c_str());

    CType folder(N("folder"), N(dir.Path()));
    EXPECT_EQ(folder.Kind(), kEntryFolder);
    EXPECT_EQ(folder.fSize, 0u);
    EXPECT_EQ(folder.fType, kFolderType);
    EXPECT_EQ(folder.fCreator, kFolderType);

    CType doc(N("doc.docx"), N(dir.Path()));
    EXPECT_EQ(doc.Kind(), kEntryFile);
    EXPECT_EQ(doc.fSize, 8u); // both forks
    EXPECT_EQ(doc.fType, BFourCC("WXBN"));
    EXPECT_EQ(doc.fInvisible, 1);
    EXPECT_EQ(doc.fLabel, 4 * 128);
    EXPECT_NE(doc.fMdDate, 0u);

    std::u16string full = std::u16string((char16_t*)doc.Full());
    CType byPath((const uint16_t*)full.c_str());
    EXPECT_EQ(S(byPath.fName), "doc.docx");
    EXPECT_EQ(byPath.fSize, 8u);

    CType link(N("link"), N(dir.Path()));
    EXPECT_EQ(S(link.fName), "link");
    // A link keeps its own name but takes type and size from the file it points to.
    EXPECT_EQ(link.fType, BFourCC("WXBN"));
    EXPECT_EQ(link.fSize, 8u);

    CType missing(N("none"), N(dir.Path()));
    EXPECT_EQ(S(missing.fName), "none");
    EXPECT_EQ(missing.fSize, 0u);
}

TEST(JobEntries, LaunchedAsOneRequest)
{
    CTestFolder dir;
    for (const char* n : {"a", "b", "c"}) CTestFolder::Write(dir / n, n);
    PFakeDesktop fake;
    SetDesktop(&fake);
    // LaunchDocuments gets no count, so the number of entries has to follow from this block
    // itself. The memory is raw, hence the construction in place.
    auto* block = (CType*)XAlloc(3 * sizeof(CType));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 3; i++) new (&block[i]) CType(Entry(std::string(1, (char)('a' + i)).c_str(), dir.Path().c_str()));
    EXPECT_EQ(CFile::LaunchDocuments(block), 0);
    ASSERT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.calls[0], "Open |" + dir / "a" + "|" + dir / "b" + "|" + dir / "c");
    unlink((dir / "b").c_str());
    EXPECT_EQ(CFile::LaunchDocuments(block), kFnfErr);
    EXPECT_EQ(fake.calls.size(), 1u); // none opened
    CTestFolder::Write(dir / "b", "b");
    CTestFolder::Write(dir / "app", "#!/bin/sh\n");
    EXPECT_EQ(CFile::LaunchDocumentsWithApp(N("app"), N(dir.Path()), block), 0);
    EXPECT_EQ(fake.calls.back().rfind("Open " + dir / "app" + "|", 0), 0u);
    XFree(block);
    // The fake lives on this stack frame, so the global pointer must not outlast it.
    SetDesktop(nullptr);
}
