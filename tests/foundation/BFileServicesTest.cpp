/*
 * Runs the dialog, launch, sound and volume services of CFile against a fake desktop. A test
 * queues an answer with Script, calls the service, and then looks at the returned names or at the
 * last entry in calls, where the fake notes what it was asked to do. The file name cases use a
 * real temporary folder, since those services look at the disk.
 */
#include <gtest/gtest.h>

#include "BFile.h"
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

// SetDesktop gets the address of a member, so TearDown has to take it back before the fixture is
// destroyed.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override { SetDesktop(&fFake); }
    void TearDown() override { SetDesktop(nullptr); }
    PFakeDesktop fFake;
};
} // namespace

TEST_F(ServicesTest, Dialogs)
{
    HFSUniStr255 name = N("keep"), folder = N("/keep/");
    const uint16_t prompt[] = {'P', 'i', 'c', 'k', 0};
    // With nothing scripted the call answers -9999 and leaves both names as they were.
    EXPECT_EQ(CFile::GetFolder(name, folder, prompt), -9999);
    EXPECT_EQ(S(name), "keep");
    EXPECT_EQ(S(folder), "/keep/");
    EXPECT_EQ(fFake.calls.back(), "ChooseFolder Pick");
    // The chosen path is split at its last slash: "Out" becomes the name and "/Users/x/" the
    // folder.
    fFake.Script(0, "/Users/x/Out");
    EXPECT_EQ(CFile::GetFolder(name, folder, nullptr), 0);
    EXPECT_EQ(S(name), "Out");
    EXPECT_EQ(S(folder), "/Users/x/");
    fFake.Script(0, "/usr/bin/viewer");
    EXPECT_EQ(CFile::GetApplication(name, folder, nullptr), 0);
    EXPECT_EQ(S(name), "viewer");
    fFake.Script(0, "/d/report.docx");
    EXPECT_EQ(CFile::GetOldFile(name, folder, nullptr, 2, BFourCC("TEXT"), BFourCC("WXBN")), 0);
    EXPECT_EQ(S(name), "report.docx");
    EXPECT_EQ(CFile::GetNewFile(name, folder, nullptr, 0, 0), kUserCanceledErr);
    // A new file comes as a folder and a typed name; the folder gets the closing slash it lacked.
    fFake.Script(0, "/Users/x/Out", "a.rtf");
    EXPECT_EQ(CFile::GetNewFile(name, folder, nullptr, 0, 0), 0);
    EXPECT_EQ(S(name), "a.rtf");
    EXPECT_EQ(S(folder), "/Users/x/Out/");
    fFake.Script(0, "/x/", "a/b");
    EXPECT_EQ(CFile::GetNewFile(name, folder, nullptr, 0, 0), kBdNamErr);
    // A name of 300 characters does not fit into an HFSUniStr255. The failed calls write nothing,
    // so the name still holds the last good answer.
    fFake.Script(0, "/" + std::string(300, 'x'));
    EXPECT_EQ(CFile::GetFolder(name, folder, nullptr), kNameTooLongErr);
    EXPECT_EQ(S(name), "a.rtf");
}

TEST_F(ServicesTest, NamesVolumesAndLaunching)
{
    CTestFolder dir;
    uint16_t out[256];
    // out is filled even when the call fails: a missing file gives the name without its extension,
    // an existing one the full name.
    EXPECT_EQ(CFile::GetDisplayName(N("report.docx"), N(dir.Path()), out), kFnfErr);
    EXPECT_EQ(std::u16string((char16_t*)out), u"report");
    CTestFolder::Write(dir / "report.docx", "x");
    EXPECT_EQ(CFile::GetDisplayName(N("report.docx"), N(dir.Path()), out), 0);
    EXPECT_EQ(std::u16string((char16_t*)out), u"report.docx");

    HFSUniStr255 volume;
    EXPECT_EQ(CFile::GetVolumeName(N(""), N("/"), volume), 0);
    EXPECT_EQ(S(volume), "/");
    HFSUniStr255 name, folder;
    SplitPath(dir.Path().c_str(), name, folder, 1);
    // An ordinary folder is not a volume, and the "/" from the call before is cleared, not kept.
    EXPECT_EQ(CFile::GetVolumeName(name, folder, volume), kNsvErr);
    EXPECT_EQ(volume.length, 0);
    short ref = 0;
    unsigned char vname[256];
    EXPECT_EQ(CFile::GetVolume(1, ref, vname), 0);
    EXPECT_EQ(CFile::GetVolume(32000, ref, vname), kNsvErr);

    EXPECT_EQ(CFile::LaunchObject(N(dir / "report.docx")), 0);
    // "/" binds tighter than "+", so the path is joined before the prefix is put in front.
    EXPECT_EQ(fFake.calls.back(), "Open |" + dir / "report.docx");
    EXPECT_EQ(CFile::LaunchObject(N(dir / "missing")), kFnfErr);
    EXPECT_EQ(CFile::LaunchURL(N("https://example.invalid/")), 0);
    EXPECT_EQ(fFake.calls.back(), "OpenURL https://example.invalid/");
    EXPECT_EQ(CFile::PlaySoundFile(N("report.docx"), N(dir.Path())), 0);
    EXPECT_EQ(fFake.calls.back(), "PlaySound " + dir / "report.docx");
    EXPECT_EQ(CFile::GetDefaultApplication(0, 0, "docx", name, folder), kAppNotFoundErr);
    // The application is set as one path and comes back split into name and folder.
    fFake.defaultApplication = dir / "viewer";
    EXPECT_EQ(CFile::GetDefaultApplication(0, 0, "docx", name, folder), 0);
    EXPECT_EQ(S(name), "viewer");
    EXPECT_EQ(S(folder), dir.Path());
}
