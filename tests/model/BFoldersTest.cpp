/*
 * Checks where converted documents go and which standard folders are used, inside a throwaway home
 * directory. Each test first builds a Home, which redirects the environment and installs a fake
 * desktop. Answers queued with Script stand for the user's picks in the folder dialog, and the
 * desktop's calls list shows how many dialogs appeared and what they said. The destination tests
 * also check what CreateDestinationPath writes back into the settings, since the next document
 * depends on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BPreferences.h"
#include "PDesktop.h"

namespace fs = std::filesystem;

namespace {

// Must exist before any folder function is called. The destructor removes the directory but leaves
// the environment variables pointing at it, so every test here makes a Home of its own.
class Home {
public:
    Home()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char tmpl[] = "/tmp/marlet-folders-XXXXXX";
        fPath = mkdtemp(tmpl);
        fPath += "/";
        setenv("HOME", fPath.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fPath + "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (fPath + "cache").c_str(), 1);
        setenv("TMPDIR", fPath.c_str(), 1);
        // With this unset, the private temporary folder falls under TMPDIR, where the folder test
        // expects it.
        unsetenv("XDG_RUNTIME_DIR");
        SetDesktop(&fDesktop);
    }
    ~Home()
    {
        // Unhooks the fake desktop before the member is destroyed, so no global pointer to it
        // remains.
        SetDesktop(nullptr);
        fs::remove_all(fPath);
    }
    std::string fPath;
    PFakeDesktop fDesktop;
};

HFSUniStr255 Name(const std::string& s)
{
    HFSUniStr255 n{};
    hfscpy(n, s.c_str());
    return n;
}

// A null path becomes readable text, so a failed expectation reports it instead of crashing.
std::string Text(const HFSUniStr255* p) { return p ? std::string(getchar(*p)) : std::string("(null)"); }

// Destination settings whose chosen folder is the folder at path (name and parent).
ConverterPrefs Chosen(const std::string& folder)
{
    ConverterPrefs c;
    std::memset(&c, 0, sizeof c);
    c.destinationMode = kChosenFolder;
    // Drops the final slash so that the last component is the folder's own name: ".../out/" is
    // split as ".../out".
    HFSUniStr255 bare = Name(folder.substr(0, folder.size() - 1));
    SplitPath(bare, c.chosenName, c.chosenParent, 0);
    return c;
}

} // namespace

TEST(Destination, NextToTheSourceGivesNull)
{
    Home home;
    ConverterPrefs* none = nullptr;
    EXPECT_EQ(CreateDestinationPath(none), nullptr);
    // The null settings above and each of these modes mean the same: no separate destination and
    // no dialog.
    for (int16_t mode : {0, 3, -1, 200}) {
        ConverterPrefs c;
        std::memset(&c, 0, sizeof c);
        c.destinationMode = mode;
        ConverterPrefs* p = &c;
        EXPECT_EQ(CreateDestinationPath(p), nullptr) << mode;
    }
    EXPECT_TRUE(home.fDesktop.calls.empty());
}

TEST(Destination, WritableChosenFolderNeedsNoDialog)
{
    Home home;
    fs::create_directories(home.fPath + "out");
    ConverterPrefs c = Chosen(home.fPath + "out/");
    c.chosenDisplay = Name("Shown");
    ConverterPrefs* p = &c;
    EXPECT_EQ(Text(CreateDestinationPath(p)), home.fPath + "out/");
    EXPECT_EQ(Text(&c.destDisplay), "Shown");
    EXPECT_TRUE(home.fDesktop.calls.empty());
}

TEST(Destination, UnwritableChosenFolderAsksUntilOneCanBeWritten)
{
    Home home;
    fs::create_directories(home.fPath + "good");
    ConverterPrefs c = Chosen(home.fPath + "gone/"); // a folder that no longer exists
    ConverterPrefs* p = &c;
    // The first answer does not exist either, so a second dialog follows, and it names the
    // rejected pick rather than the original folder.
    home.fDesktop.Script(0, home.fPath + "alsogone");
    home.fDesktop.Script(0, home.fPath + "good");
    EXPECT_EQ(Text(CreateDestinationPath(p)), home.fPath + "good/");
    ASSERT_EQ(home.fDesktop.calls.size(), 2u);
    // Without a display name the prompt names the folder (localized string 10160).
    EXPECT_NE(home.fDesktop.calls[0].find("\"gone\" cannot be written"), std::string::npos) << home.fDesktop.calls[0];
    EXPECT_NE(home.fDesktop.calls[1].find("\"alsogone\""), std::string::npos);
    EXPECT_EQ(c.destinationMode, kChosenFolder);
    EXPECT_EQ(Text(&c.chosenName), "good");
    EXPECT_EQ(Text(&c.chosenParent), home.fPath);
    // The next document goes there without a prompt.
    EXPECT_EQ(Text(CreateDestinationPath(p)), home.fPath + "good/");
    EXPECT_EQ(home.fDesktop.calls.size(), 2u);
}

TEST(Destination, AskEachTimeAndCancel)
{
    Home home;
    fs::create_directories(home.fPath + "a");
    ConverterPrefs c;
    std::memset(&c, 0, sizeof c);
    c.destinationMode = kAskEachTime;
    ConverterPrefs* p = &c;
    home.fDesktop.Script(0, home.fPath + "a");
    EXPECT_EQ(Text(CreateDestinationPath(p)), home.fPath + "a/");
    EXPECT_EQ(c.destinationMode, kAskEachTime);
    // Answers are used up one per dialog, so the second document needs its own.
    home.fDesktop.Script(0, home.fPath + "a");
    CreateDestinationPath(p);
    EXPECT_EQ(home.fDesktop.calls.size(), 2u); // one dialog per document

    // A cancelled dialog is the silent cancel.
    try {
        // No answer is queued now, and the fake desktop treats that as a cancel.
        CreateDestinationPath(p);
        FAIL() << "no failure";
    } catch (CFail& f) {
        EXPECT_EQ(f.fError, -9999);
    }
    // An unwritable pick is asked again, and then kept.
    home.fDesktop.Script(0, home.fPath + "missing");
    home.fDesktop.Script(0, home.fPath + "a");
    EXPECT_EQ(Text(CreateDestinationPath(p)), home.fPath + "a/");
    // Compare the first pick above, which was writable at once and left the mode at kAskEachTime.
    EXPECT_EQ(c.destinationMode, kChosenFolder);
}

TEST(Folders, OutputTemporaryAndWorkFolders)
{
    Home home;
    std::string out = Text(GetOutputFolder());
    EXPECT_EQ(out, home.fPath + "Documents/Converted documents/");
    EXPECT_TRUE(fs::is_directory(out));

    GetTempFolder();
    std::string temp = Text(&gTempFolder);
    EXPECT_EQ(temp.rfind(home.fPath, 0), 0u) << temp;
    // "/Intermediate/" is 14 characters long, both slashes included.
    EXPECT_EQ(temp.substr(temp.size() - 14), "/Intermediate/");
    struct stat st;
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A cache folder too deep for a stored path gives way to the private temporary folder.
    const std::string deep = home.fPath + std::string(200, 'd') + "/" + std::string(40, 'e');
    // The path has 27 characters for the home folder plus 200 + 1 + 40, that is 268, more than the
    // 255 units of an HFSUniStr255. Each single component stays below 255, so only the total
    // length is at issue.
    setenv("XDG_CACHE_HOME", deep.c_str(), 1);
    GetTempFolder();
    EXPECT_EQ(Text(&gTempFolder), home.fPath + "marlet-" + std::to_string(geteuid()) + "/Intermediate/");
    setenv("XDG_CACHE_HOME", (home.fPath + "cache").c_str(), 1);

    GetWorkFolder();
    EXPECT_EQ(Text(&gWorkFolder), home.fPath + "Desktop/");
    GetLogsFolder();
    EXPECT_EQ(Text(&gLogsFolder), home.fPath + "Documents/Conversion logs/");
    EXPECT_EQ(Text(GetPreferencesFolder()), home.fPath + "config/marlet/");
    GetBaseFolder();
    std::string base = Text(&gBaseFolder);
    EXPECT_EQ(base.back(), '/');
    EXPECT_TRUE(fs::exists(base));
}
