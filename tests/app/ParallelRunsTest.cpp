// Several conversions at once under one user, of workbooks that share a name in different
// folders: every output must hold its own workbook's cells.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestFolder.h"
#include "WorkbookFixtures.h"

extern char** environ;

namespace {

std::string Expected(int run, int rows)
{
    std::string csv;
    for (int r = 1; r <= rows; r++) csv += "\"" + std::to_string(run * 100000 + r) + "\"\r\n";
    return csv;
}

workbook::Package Book(int run, int rows)
{
    std::string data;
    for (int r = 1; r <= rows; r++)
        data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
                std::to_string(run * 100000 + r) + "</v></c></row>";
    return workbook::Package::Sheets({data});
}

// "<folder>/<k>/<leaf>", built by appending (GCC 12 warns wrongly on string + literal at -O3).
std::string At(const CTestFolder& folder, int k, const char* leaf)
{
    std::string path = folder.Path();
    path += std::to_string(k);
    path += '/';
    path += leaf;
    return path;
}

} // namespace

TEST(ParallelRuns, SameNamedWorkbooksKeepTheirOwnCells)
{
    const std::string program = std::string(MARLET_BINARY_DIR) + "/bin/marlet";
    ASSERT_EQ(access(program.c_str(), X_OK), 0) << "build the program first: " << program;
    CTestFolder home;
    // One user: one home, one temporary folder, one preferences file for every run.
    std::vector<std::string> env = {"HOME=" + home.Path(), "TMPDIR=" + home.Path(), "XDG_RUNTIME_DIR=",
                                    "XDG_CONFIG_HOME=" + home / "config", "LC_ALL=C",
                                    // the results are not opened nor a sound played on the desktop
                                    "MARLET_TEST=1"};
    if (const char* res = std::getenv("MARLET_RESOURCES")) env.push_back(std::string("MARLET_RESOURCES=") + res);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    const int kRuns = 8, kRounds = 3, kRows = 3000;
    for (int k = 0; k < kRuns; k++) {
        mkdir(At(home, k, "").c_str(), 0700);
        Book(k, kRows).WriteZip(At(home, k, "book.xlsx"));
    }
    int mixed = 0;
    for (int round = 0; round < kRounds; round++) {
        std::vector<pid_t> pids;
        for (int k = 0; k < kRuns; k++) {
            std::string book = At(home, k, "book.xlsx");
            unlink(At(home, k, "book.csv").c_str());
            std::vector<char*> argv = {const_cast<char*>(program.c_str()), book.data(), nullptr};
            pid_t pid = 0;
            ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
            pids.push_back(pid);
        }
        for (pid_t pid : pids) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        for (int k = 0; k < kRuns; k++)
            if (CTestFolder::Read(At(home, k, "book.csv")) != Expected(k, kRows)) mixed++;
    }
    EXPECT_EQ(mixed, 0) << "outputs that did not hold their own workbook's cells";
}
