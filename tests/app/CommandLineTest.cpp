// The program as a user runs it: what it says on stderr, its exit status, and the folders
// it leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestFolder.h"
#include "WorkbookFixtures.h"

namespace {

struct Outcome {
    int status = -1;
    std::string errors;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        fProgram = std::string(MARLET_BINARY_DIR) + "/bin/marlet";
        ASSERT_EQ(access(fProgram.c_str(), X_OK), 0) << "build the program first: " << fProgram;
        mkdir((fHome / "in").c_str(), 0700);
        mkdir((fHome / "home").c_str(), 0700);
    }

    Outcome Run(std::vector<std::string> args)
    {
        std::vector<std::string> env = {"HOME=" + fHome / "home", "TMPDIR=" + fHome.Path(), "XDG_RUNTIME_DIR=",
                                        "XDG_CONFIG_HOME=" + fHome / "home/.config", "LC_ALL=C",
                                        // results are not opened afterwards: a desktop's opener writes to stderr
                                        "MARLET_TEST=1"};
        if (const char* res = std::getenv("MARLET_RESOURCES")) env.push_back(std::string("MARLET_RESOURCES=") + res);
        std::vector<char*> envp, argv = {fProgram.data()};
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string errPath = fHome / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        Outcome out;
        pid_t pid = 0;
        if (posix_spawn(&pid, fProgram.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        out.errors = CTestFolder::Read(errPath);
        return out;
    }

    std::string In(const std::string& name) { return fHome / ("in/" + name); }

    CTestFolder fHome;
    std::string fProgram;
};

workbook::Package Good(const std::string& value)
{
    return workbook::Package::Sheets({"<row r=\"1\"><c r=\"A1\"><v>" + value + "</v></c></row>"});
}

} // namespace

// Every refusal names its document and says what is wrong; the other documents still
// convert, and the status says some failed.
TEST_F(CommandLine, EveryFailureIsNamedAndTheOthersConvert)
{
    Good("7").WriteZip(In("good.xlsx"));
    CTestFolder::Write(In("empty.xlsx"), "");
    CTestFolder::Write(In("text.xlsx"), "just some text");
    workbook::Package damaged = Good("1");
    damaged.parts["xl/worksheets/sheet1.xml"] = "<worksheet><sheetData><row>";
    damaged.WriteZip(In("damaged.xlsx"));
    // A compound file that holds an encrypted package.
    std::string compound(4096, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    compound.replace(0, 8, (const char*)sig, 8);
    const char name[] = "EncryptedPackage";
    for (size_t i = 0; name[i]; i++) compound[1024 + 2 * i] = name[i];
    CTestFolder::Write(In("locked.xlsx"), compound);
    Good("2").WriteZip(In("bad\xff.xlsx")); // a name that is not valid UTF-8

    Outcome r = Run({In("empty.xlsx"), In("missing.xlsx"), In("good.xlsx"), In("text.xlsx"), In("damaged.xlsx"),
                     In("locked.xlsx"), In("bad\xff.xlsx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(CTestFolder::Read(In("good.csv")), "\"7\"\r\n");
    for (const char* expected : {"missing.xlsx\" cannot be found", "not valid text", "empty.xlsx is empty",
                                 "locked.xlsx is password-protected",
                                 "text.xlsx is not a workbook or document this program reads",
                                 "damaged.xlsx is damaged (xl/worksheets/sheet1.xml: "})
        EXPECT_NE(r.errors.find(expected), std::string::npos) << expected << "\n" << r.errors;
    EXPECT_FALSE(CTestFolder::Exists(In("damaged.csv")));

    // One document alone gets the engine's own message, which names it as well.
    r = Run({In("damaged.xlsx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("\"damaged.xlsx\" is damaged (xl/worksheets/sheet1.xml: "), std::string::npos) << r.errors;
    r = Run({In("empty.xlsx")});
    EXPECT_NE(r.errors.find("\"empty.xlsx\". It is empty."), std::string::npos) << r.errors;

    // A folder without anything to convert says so.
    mkdir((fHome / "nothing").c_str(), 0700);
    CTestFolder::Write(fHome / "nothing/readme.txt", "x");
    r = Run({fHome / "nothing"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("Nothing was converted"), std::string::npos) << r.errors;
}

// A batch lists every failure, however many, each with its reason in words: a document the
// encrypted-package reader refused says it is password-protected, not an internal code.
TEST_F(CommandLine, TheListOfFailuresIsWholeAndSaysWhy)
{
    std::vector<std::string> args;
    for (int i = 0; i < 40; i++) {
        std::string name = "not-a-workbook-with-a-rather-long-name-" + std::to_string(i) + ".xlsx";
        CTestFolder::Write(In(name), "just some text");
        args.push_back(In(name));
    }
    const std::string encrypted =
        std::string(MARLET_CORPUS) + "/msoffcrypto-tool/tests/inputs/example_password.docx";
    const bool haveCorpus = access(encrypted.c_str(), R_OK) == 0;
    if (haveCorpus) {
        CTestFolder::Write(In("locked.docx"), CTestFolder::Read(encrypted));
        args.push_back(In("locked.docx"));
    }
    Outcome r = Run(args);
    EXPECT_EQ(r.status, 1);
    for (int i = 0; i < 40; i++) {
        std::string line = "not-a-workbook-with-a-rather-long-name-" + std::to_string(i) +
                           ".xlsx is not a workbook or document this program reads";
        EXPECT_NE(r.errors.find(line), std::string::npos) << line << "\n" << r.errors;
    }
    if (!haveCorpus) GTEST_SKIP() << "the encrypted case needs the corpus at " << MARLET_CORPUS;
    EXPECT_NE(r.errors.find("locked.docx is password-protected"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("-9999"), std::string::npos) << r.errors;
    EXPECT_FALSE(CTestFolder::Exists(In("locked.rtf")));
}

// A run makes no folder it does not write into.
TEST_F(CommandLine, NoFoldersAreMadeForNothing)
{
    Good("1").WriteZip(In("book.xlsx"));
    Outcome r = Run({In("book.xlsx")});
    EXPECT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.errors, "");
    EXPECT_FALSE(CTestFolder::Exists(fHome / "home/Desktop"));
    EXPECT_FALSE(CTestFolder::Exists(fHome / "home/Documents"));
}
