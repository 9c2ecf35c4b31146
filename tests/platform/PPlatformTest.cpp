#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PDesktop.h"
#include "PFiles.h"
#include "PFolders.h"
#include "PLaunch.h"
#include "TestFolder.h"

namespace {
// Sets environment variables for one test and puts them back afterwards.
class CEnv {
public:
    void Set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The value is copied before the change, since setenv may invalidate the old pointer. The
        // flag keeps a variable that was unset apart from one that was empty.
        fSaved.push_back({name, old ? old : "", old != nullptr});
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~CEnv()
    {
        // Undone in reverse, so a variable set twice ends with its first saved value. The xdg-mime
        // test sets PATH twice: the changed PATH comes back first, then the original.
        for (auto it = fSaved.rbegin(); it != fSaved.rend(); ++it) {
            if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
            else unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved { std::string name, value; bool had; };
    std::vector<Saved> fSaved;
};
} // namespace

TEST(Folders, UserDirectories)
{
    CTestFolder home;
    CEnv env;
    env.Set("HOME", home.Path().c_str());
    // Without this variable the preferences fall back to .config under HOME.
    env.Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(platform::DocumentsFolder(), home / "Documents/");
    EXPECT_EQ(platform::DesktopFolder(), home / "Desktop/");
    EXPECT_EQ(platform::PreferencesFolder(), home / ".config/marlet/");
    mkdir((home / ".config").c_str(), 0700);
    CTestFolder::Write(home / ".config/user-dirs.dirs",
                       "# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\nXDG_DESKTOP_DIR=\"$HOME/\"\n");
    // $HOME in the file is expanded and a closing slash added, so "$HOME/Papers" becomes the
    // Papers folder of the test's home.
    EXPECT_EQ(platform::DocumentsFolder(), home / "Papers/");
    EXPECT_EQ(platform::DesktopFolder(), home / "Desktop/"); // "$HOME/" alone: not in use
    // One call creates all three missing levels.
    EXPECT_EQ(platform::MakeFolders(home / "a/b/c/", 0700), 0);
    CTestFolder::Write(home / "file", "x");
    // A plain file stands where a folder is needed, so the call has to report an error.
    EXPECT_NE(platform::MakeFolders(home / "file/sub/", 0700), 0);
}

TEST(Folders, PrivateTemporaryFolder)
{
    CTestFolder base;
    CEnv env;
    // The runtime folder would be preferred to TMPDIR, so it has to be out of the way for the
    // first part.
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("TMPDIR", base.Path().c_str());
    // The name holds the effective user id; user 1000 gets "marlet-1000/".
    const std::string expected = base / ("marlet-" + std::to_string(geteuid()) + "/");
    std::string path;
    ASSERT_EQ(platform::PrivateTempFolder(path), 0);
    EXPECT_EQ(path, expected);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    chmod(path.c_str(), 0777); // opened up by someone: closed again
    ASSERT_EQ(platform::PrivateTempFolder(path), 0);
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Clears the name so that the link below can take it.
    rmdir(path.c_str());
    // A link in its place is refused.
    mkdir((base / "elsewhere").c_str(), 0700);
    // The expected path ends in a slash, which has to go before it can name a link.
    symlink((base / "elsewhere").c_str(), expected.substr(0, expected.size() - 1).c_str());
    EXPECT_NE(platform::PrivateTempFolder(path), 0);
    // The runtime folder comes first when it is usable.
    mkdir((base / "run").c_str(), 0700);
    env.Set("XDG_RUNTIME_DIR", (base / "run").c_str());
    // Succeeds although the refused link still lies under TMPDIR, because the runtime folder is
    // tried first.
    ASSERT_EQ(platform::PrivateTempFolder(path), 0);
    EXPECT_EQ(path, base / "run/marlet/");
}

TEST(Launch, ArgumentVectorsWithoutShell)
{
    int status = -1;
    // A shell would split or expand these; the program gets them as they are.
    ASSERT_EQ(platform::SpawnAndWait({"test", "a;b $HOME", "=", "a;b $HOME"}, 5000, &status), 0);
    // The test program compares its first and third arguments and exits with 0 when they are
    // equal. The status is the raw one from wait, so WIFEXITED has to hold before the exit code
    // means anything.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // A program that cannot be found is reported through the return value, not through the exit
    // status.
    EXPECT_EQ(platform::SpawnAndWait({"no-such-program-here"}, 1000), ENOENT);
    // The limit is in milliseconds: 50 of them run out long before the five seconds of sleep.
    EXPECT_EQ(platform::SpawnAndWait({"sleep", "5"}, 50), ETIMEDOUT);
    pid_t child = 0;
    // Spawn does not wait; it hands back the process id of the child.
    EXPECT_EQ(platform::Spawn({"true"}, &child), 0);
    EXPECT_GT(child, 0);
    EXPECT_FALSE(platform::FindProgram("sh").empty());
    EXPECT_TRUE(platform::FindProgram("no-such-program-here").empty());
}

TEST(Launch, OutputIsReadWhileTheChildRuns)
{
    std::string out;
    int status = -1;
    ASSERT_EQ(platform::SpawnAndRead({"sh", "-c", "printf 'one\\ntwo'; exit 3"}, 60000, out, &status), 0);
    EXPECT_EQ(out, "one\ntwo");
    // The child's own exit code 3 arrives in the status, while the call itself still returns 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    // More than a pipe holds: the child is not left waiting, and what is kept is bounded.
    ASSERT_EQ(platform::SpawnAndRead({"head", "-c", "300000", "/dev/zero"}, 60000, out, &status), 0);
    // Of the 300000 bytes written, 65536 are kept. The rest must still be read and dropped, or
    // head would block on a full pipe and never reach its exit code 0.
    EXPECT_EQ(out.size(), 65536u);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not write all of it";
    EXPECT_EQ(platform::SpawnAndRead({"no-such-program-here"}, 1000, out), ENOENT);
}

// The default entry of a kind of file, asked of xdg-mime (here one of the test's own).
TEST(Desktop, DefaultEntriesGoThroughXdgMime)
{
    CTestFolder dir;
    // The script appends its arguments to "calls" beside itself and names an entry only for
    // text/x-taken. Its last line makes it succeed for other queries too, which then print
    // nothing.
    CTestFolder::Write(dir / "xdg-mime", "#!/bin/sh\n"
                                         "echo \"$@\" >> \"$(dirname \"$0\")/calls\"\n"
                                         "[ \"$1 $2 $3\" = \"query default text/x-taken\" ] && echo other.desktop\n"
                                         "exit 0\n");
    chmod((dir / "xdg-mime").c_str(), 0755);
    CEnv env;
    const char* path = std::getenv("PATH");
    // The test's folder comes first, so its xdg-mime is found before an installed one. The rest of
    // PATH stays, because the script needs dirname.
    env.Set("PATH", (dir.Path() + ":" + (path ? path : "/usr/bin:/bin")).c_str());
    // With MARLET_TEST set the host would answer with an empty entry and never run the script.
    env.Set("MARLET_TEST", nullptr);
    PTerminalDesktop host;
    std::string entry = "x";
    EXPECT_EQ(host.DefaultEntry("text/x-taken", entry), 0);
    EXPECT_EQ(entry, "other.desktop");
    EXPECT_EQ(host.DefaultEntry("text/x-free", entry), 0);
    EXPECT_EQ(entry, "");
    // A type that looks like an option is refused before xdg-mime is started, which is why the
    // list of calls below has no line for it.
    EXPECT_EQ(host.DefaultEntry("--help", entry), kParamErr);
    EXPECT_EQ(host.SetDefaultEntry("marlet.desktop", {"text/x-a", "text/x-b"}), 0);
    EXPECT_EQ(CTestFolder::Read(dir / "calls"),
              "query default text/x-taken\nquery default text/x-free\ndefault marlet.desktop text/x-a text/x-b\n");

    // Without xdg-mime the desktop cannot tell.
    env.Set("PATH", dir.Path().c_str());
    // PATH now holds only this folder, so once the script is gone no installed xdg-mime can be
    // found either.
    unlink((dir / "xdg-mime").c_str());
    EXPECT_EQ(host.DefaultEntry("text/x-taken", entry), kAppNotFoundErr);
    EXPECT_EQ(entry, "");
}

TEST(Desktop, TerminalHostUnderTests)
{
    CEnv env;
    env.Set("MARLET_TEST", "1");
    PTerminalDesktop host;
    std::string path, name;
    EXPECT_EQ(host.ChooseFolder("Where?", path), PDesktop::kCancel);
    EXPECT_EQ(host.ChooseSave("", path, name), PDesktop::kCancel);
    EXPECT_EQ(host.Open({"/nonexistent"}, ""), 0); // nothing is started under tests
    EXPECT_EQ(host.OpenURL("--help"), kParamErr);
    EXPECT_EQ(host.DefaultApplication("docx", path), kAppNotFoundErr); // whatever the machine has
    // Starts as "x" to show that the call empties the string and does not just leave it alone.
    std::string entry = "x";
    EXPECT_EQ(host.DefaultEntry("text/plain", entry), 0);
    EXPECT_EQ(entry, "");
    host.PlaySound("/nonexistent.aiff");
}

TEST(Desktop, FakeRecordsAndAnswers)
{
    PFakeDesktop fake;
    // From here Desktop() returns the fake, until SetDesktop(nullptr) below. That reset has to
    // come before the fake goes out of scope.
    SetDesktop(&fake);
    fake.Script(0, "/a/b");
    std::string path, folder, name;
    EXPECT_EQ(Desktop().ChooseFolder("p", path), 0);
    EXPECT_EQ(path, "/a/b");
    // The one scripted answer is used up, so the fake answers as if the user had cancelled.
    EXPECT_EQ(Desktop().ChooseFile("q", path), PDesktop::kCancel);
    fake.Script(0, "/out/", "a.rtf");
    EXPECT_EQ(Desktop().ChooseSave("s", folder, name), 0);
    EXPECT_EQ(name, "a.rtf");
    Desktop().PlaySound("/s.aiff");
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"ChooseFolder p", "ChooseFile q", "ChooseSave s", "PlaySound /s.aiff"}));
    SetDesktop(nullptr);
    EXPECT_EQ(&Desktop() == &fake, false);
}
