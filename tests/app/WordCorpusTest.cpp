// Real Word documents of the corpus (packages, unpacked package folders and Word 2003 XML)
// imported on the whole road, each in a child process of its own, so that a crash, a hang
// or a sanitizer's report of one document is seen as such. Encrypted packages must be
// refused with their message; the batch goes on after them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "EngineFixtures.h"
#include "Marlet.h"
#include "WordFixtures.h"

namespace fs = std::filesystem;

namespace {

fs::path Corpus() { return fs::path(MARLET_CORPUS); }

enum { kChildImported = 40, kChildEncrypted = 41, kChildFailed = 42, kChildNoImporter = 43, kChildLeaked = 44,
       kChildDamaged = 45 };

std::string Head(const fs::path& p, size_t n)
{
    std::ifstream in(p, std::ios::binary);
    std::string s(n, '\0');
    in.read(s.data(), (std::streamsize)n);
    s.resize((size_t)in.gcount());
    return s;
}

// Every Word document of the corpus: .docx and .docm packages, unpacked package folders
// and XML files whose root is a Word 2003 document.
std::vector<fs::path> Documents()
{
    std::vector<fs::path> found;
    if (!fs::is_directory(Corpus())) return found;
    for (auto it = fs::recursive_directory_iterator(Corpus()); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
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
    std::sort(found.begin(), found.end());
    return found;
}

// The import of one document as the engine runs it, with the recording exporter behind.
int RunOne(const fs::path& document)
{
    word::Setup();
    xmlSetStructuredErrorFunc(nullptr, (xmlStructuredErrorFunc)DoStructuredErrorFunction);
    EngineBench bench;
    bench.fImportRegistry.reset(new CTranslator(importDescTable));
    const std::string name = document.filename().string();
    fs::copy(document, bench.In(name), fs::copy_options::recursive);
    int16_t code = bench.Convert({name}, nullptr, 0);
    bool encrypted = false;
    for (const XMessage& m : bench.fMessages.fShown)
        if (m.message.find(u"password") != std::u16string::npos) encrypted = true;
    if (code != 0) return kChildFailed;
    if (encrypted) return bench.fWords.GetSize() == 0 && bench.fMessages.fShown.size() == 1 ? kChildEncrypted
                                                                                             : kChildFailed;
    if (bench.fWords.GetSize() == 1) return kChildImported;
    for (const XMessage& m : bench.fMessages.fShown)
        if (m.message.find(u"No importer") != std::u16string::npos) return kChildNoImporter;
    // A package whose zip cannot be read is called damaged, with the reason.
    for (const XMessage& m : bench.fMessages.fShown)
        if (m.message.find(u"is damaged (the archive is cut short)") != std::u16string::npos) return kChildDamaged;
    return kChildFailed;
}

struct Outcome {
    fs::path document;
    std::string what; // "imported", "encrypted", "failed", "no importer", or how the child ended
};

// Runs the documents in child processes, a few at a time.
std::vector<Outcome> RunAll(const std::vector<fs::path>& documents, int seconds = 120)
{
    std::vector<Outcome> outcomes(documents.size());
    std::map<pid_t, size_t> running;
    size_t next = 0;
    const size_t parallel = 4;
    std::map<pid_t, int> waited;
    while (next < documents.size() || !running.empty()) {
        while (next < documents.size() && running.size() < parallel) {
            std::fflush(nullptr);
            pid_t child = fork();
            if (child == 0) {
                int code = RunOne(documents[next]);
#if defined(__SANITIZE_ADDRESS__)
                // _exit runs no leak check of its own: whatever the import left behind is
                // reported here.
                if (__lsan_do_recoverable_leak_check()) code = kChildLeaked;
#endif
                _exit(code);
            }
            outcomes[next].document = documents[next];
            if (child < 0) {
                outcomes[next].what = "no process";
            } else {
                running[child] = next;
                waited[child] = 0;
            }
            next++;
        }
        int status = 0;
        pid_t done = waitpid(-1, &status, WNOHANG);
        if (done <= 0) {
            usleep(20000);
            for (auto& [pid, ticks] : waited)
                if (running.count(pid) && ++ticks > seconds * 50) kill(pid, SIGKILL);
            continue;
        }
        auto it = running.find(done);
        if (it == running.end()) continue;
        Outcome& o = outcomes[it->second];
        running.erase(it);
        if (WIFSIGNALED(status)) {
            o.what = std::string("crashed: ") + strsignal(WTERMSIG(status));
            continue;
        }
        switch (WEXITSTATUS(status)) {
        case kChildImported: o.what = "imported"; break;
        case kChildEncrypted: o.what = "encrypted"; break;
        case kChildFailed: o.what = "failed"; break;
        case kChildNoImporter: o.what = "no importer"; break;
        case kChildDamaged: o.what = "damaged"; break;
        case kChildLeaked: o.what = "leaked"; break;
        default: o.what = "stopped with status " + std::to_string(WEXITSTATUS(status)); break;
        }
    }
    return outcomes;
}

// Documents that are broken in themselves, by their names, with why.
const std::map<std::string, std::string>& BrokenInThemselves()
{
    static const std::map<std::string, std::string> broken = {
        {"testWORD_truncated.docx", "the zip is cut short, so its main part cannot be read"},
    };
    return broken;
}

bool Encrypted(const fs::path& p) { return Head(p, 8) == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8); }

} // namespace

// MARLET_CORPUS_ONE=<path> imports that one document in this process, for a debugger.
TEST(WordCorpus, OneDocumentInProcess)
{
    const char* one = std::getenv("MARLET_CORPUS_ONE");
    if (!one || !*one) GTEST_SKIP() << "MARLET_CORPUS_ONE names no document";
    EXPECT_EQ(RunOne(one), kChildImported);
}

TEST(WordCorpus, EveryDocumentImportsOrIsRefusedForItsReason)
{
    std::vector<fs::path> documents = Documents();
    if (documents.empty()) GTEST_SKIP() << "no Word documents in the corpus at " << Corpus();
    std::vector<Outcome> outcomes = RunAll(documents);
    std::map<std::string, long> tally;
    std::vector<std::string> wrong;
    for (const Outcome& o : outcomes) {
        std::string rel = fs::relative(o.document, Corpus()).string();
        tally[o.what]++;
        std::string expected = "imported";
        auto b = BrokenInThemselves().find(o.document.filename().string());
        // No importer takes a package whose zip cannot be read: it is called damaged.
        if (b != BrokenInThemselves().end()) expected = "damaged";
        else if (!fs::is_directory(o.document) && Encrypted(o.document)) expected = "encrypted";
        if (o.what != expected) wrong.push_back(rel + ": " + o.what + " (expected " + expected + ")");
    }
    std::printf("%zu Word documents:", outcomes.size());
    for (const auto& [what, n] : tally) std::printf(" %ld %s,", n, what.c_str());
    std::printf("\n");
    for (const auto& w : wrong) std::printf("  %s\n", w.c_str());
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
}

// In one batch, the encrypted package and the one whose main part is broken each get one
// message and no output, and the document after them converts. An empty document
// converts and says so in the log.
TEST(WordCorpus, AFailedDocumentFailsAlone)
{
    const fs::path encrypted = Corpus() / "msoffcrypto-tool" / "tests" / "inputs" / "example_password.docx";
    if (!fs::is_regular_file(encrypted)) GTEST_SKIP() << "no corpus folder " << encrypted.parent_path();
    word::Setup();
    xmlSetStructuredErrorFunc(nullptr, (xmlStructuredErrorFunc)DoStructuredErrorFunction);
    EngineBench bench;
    bench.fImportRegistry.reset(new CTranslator(importDescTable));
    fs::copy(encrypted, bench.In("a-locked.docx"));
    word::Package broken;
    // Cut after the root's start tag: the probe takes it, the import finds it broken.
    const std::string whole = word::Package::Document("<w:p><w:r><w:t>cut</w:t></w:r></w:p>");
    broken.parts["word/document.xml"] = whole.substr(0, whole.find("<w:t>"));
    broken.WriteZip(bench.In("b-broken.docx"));
    word::Package::Body("").WriteZip(bench.In("c-empty.docx"));
    word::Package::Body("<w:p><w:r><w:t>open</w:t></w:r></w:p>").WriteZip(bench.In("d-open.docx"));
    CFile log(fixtures::HFS("run.log"), fixtures::HFS(bench.fHome.Path()), BFourCC("TEXT"), BFourCC("ttxt"), 1, 0, kPermReadWrite,
              kPermReadWrite);
    ASSERT_EQ(log.Create(1), 0);
    ASSERT_EQ(log.Open(), 0);
    ASSERT_EQ(bench.Convert({"a-locked.docx", "b-broken.docx", "c-empty.docx", "d-open.docx"}, &log), 0);
    log.Close();
    // The broken one is not shown in a window of its own: its failure names the part and
    // what is wrong with it, and the command line reports it as damaged.
    ASSERT_EQ(bench.fMessages.fShown.size(), 1u);
    EXPECT_NE(bench.fMessages.fShown[0].message.find(u"a-locked.docx"), std::u16string::npos);
    EXPECT_FALSE(fs::exists(bench.In("a-locked.rtf")));
    EXPECT_FALSE(fs::exists(bench.In("b-broken.rtf")));
    EXPECT_EQ(bench.fWords.GetSize(), 2);
    EXPECT_TRUE(fs::exists(bench.In("c-empty.rtf")));
    EXPECT_TRUE(fs::exists(bench.In("d-open.rtf")));
    std::string lines = CTestFolder::Read(bench.fHome.Path() + "run.log");
    EXPECT_NE(lines.find("c-empty.docx holds no text"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("d-open.docx holds no text"), std::string::npos) << lines;
}
