// Every Word document of the corpus converted to RTF by the command line, each in a process
// of its own: the RTF written must be one balanced group from its first byte to its last.
// Documents the importers refuse are counted, not failed; a crash or a hang fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BTranslator.h"
#include "RTFFixtures.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

// Collects the Word documents of a corpus, converts a copy of each through a shell command and
// sorts the outcomes by exit code. Code 0 with an output file leads to the checks of the RTF, code
// 1 or a lacking file counts as a refusal, and another code stops the test. Without a corpus
// folder or a registered importer of the wanted kind the test is skipped.
extern XDescTable importDescTable[];

namespace {

// A file shorter than n ends the read early; gcount then gives the bytes really read and the rest
// is cut off. A file that does not open gives an empty string.
std::string Head(const fs::path& p, size_t n)
{
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), (std::streamsize)n);
    s.resize((size_t)in.gcount());
    return s;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<fs::path> WordDocuments(const fs::path& corpus)
{
    std::vector<fs::path> found;
    for (auto it = fs::recursive_directory_iterator(corpus); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            // A folder with word/document.xml is an unpacked document and is taken whole. The walk
            // does not go down into it, or its inner .xml files would be tested as candidates too.
            if (fs::is_regular_file(p / "word" / "document.xml")) {
                found.push_back(p);
                it.disable_recursion_pending();
            }
            continue;
        }
        std::string ext = p.extension();
        if (ext == ".docx" || ext == ".docm") found.push_back(p);
        else if (ext == ".xml" && Head(p, 4096).find("wordDocument") != std::string::npos) found.push_back(p);
    }
    // The order of a directory walk is unspecified; sorting keeps the numbered folders the same
    // between runs over one corpus.
    std::sort(found.begin(), found.end());
    return found;
}

bool HasWordImporter()
{
    for (XDescTable* row = importDescTable; row->entry; row++)
        if (row->describe && row->describe->kind == 24) return true;
    return false;
}

} // namespace

TEST(RTFCorpus, EveryDocumentGivesBalancedRTF)
{
    const fs::path corpus = MARLET_CORPUS;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus folder " << corpus;
    if (!HasWordImporter()) GTEST_SKIP() << "no Word importer is registered";
    const fs::path marlet = fs::path(MARLET_BINARY_DIR) / "bin" / "marlet";
    ASSERT_TRUE(fs::exists(marlet)) << marlet;

    CTestFolder home;
    int converted = 0, refused = 0;
    int index = 0;
    for (const fs::path& doc : WordDocuments(corpus)) {
        // A numbered folder for each document keeps equal file names from different places apart.
        fs::path folder = home.Path() + "d" + std::to_string(index++);
        fs::create_directories(folder);
        fs::path copy = folder / doc.filename();
        fs::copy(doc, copy, fs::copy_options::recursive);
        // Sanitizer reports exit with 86, since their usual code 1 would pass for a refusal. After
        // 120 seconds timeout ends the run with 124, which fails the assertion below too.
        std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' XDG_CONFIG_HOME='" +
                              folder.string() + "/config' ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86 timeout 120 '" +
                              marlet.string() + "' '" + copy.string() + "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::string name = fs::relative(doc, corpus).string();
        ASSERT_TRUE(code == 0 || code == 1) << name << ": exit " << code;
        fs::path rtf = copy;
        rtf.replace_extension(".rtf");
        if (code == 1 || !fs::exists(rtf)) {
            refused++;
            continue;
        }
        std::string text = ReadAll(rtf);
        EXPECT_EQ(text.rfind("{\\rtf1", 0), 0u) << name;
        EXPECT_TRUE(BalancedRTF(text)) << name;
        converted++;
        fs::remove_all(folder);
    }
    std::printf("RTF corpus: %d converted with balanced groups, %d refused\n", converted, refused);
}
