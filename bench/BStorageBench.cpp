// Storing and reloading one story of a million text units in 100,000 character runs, the
// way stories use the storage: a text write per run, one record per run holding only what
// changed, a paragraph rule every ten runs. Beside it, libxml2's own parse and write of the
// same document, which the storage should cost little more than.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFile.h"
#include "BStorage.h"
#include "BStory.h"

namespace {

// A run is 10 units and a rule spans 100, so one store writes 100,000 Form and 10,000 Rule
// records. kRuns must divide kUnits without a remainder: Store writes kRuns * kUnitsPerRun units,
// while Reload expects kUnits of them.
const long kUnits = 1000000;
const long kRuns = 100000;
const long kUnitsPerRun = kUnits / kRuns;
const long kRunsPerRule = 10;

// Owns the temporary folder for as long as it lives. The folder string keeps its trailing slash
// because Path appends the file name to it directly.
struct Story {
    std::string folder;
    std::vector<uint16_t> text;

    Story()
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/marlet-bench-XXXXXX";
        folder = std::string(mkdtemp(tmpl)) + "/";
        // Words of Latin letters, some accented letters and CJK, paragraph ends.
        text.resize(kUnits);
        for (long i = 0; i < kUnits; i++) {
            long k = i % 97;
            // The first condition that holds wins, and the pattern repeats every 97 units. Offset
            // 6 gives a space, 26 gives 'a' again, 50 and 70 give the two non-ASCII characters,
            // and 96 ends the paragraph. Paragraph ends therefore do not line up with the rules,
            // which fall every 100 units.
            text[i] = k == 96 ? 13 : k % 7 == 6 ? ' ' : k == 50 ? 0x00E9 : k == 70 ? 0x4E2D : (uint16_t)('a' + k % 26);
        }
    }
    ~Story() { std::filesystem::remove_all(folder); }

    std::string Path() const { return folder + "story.xml"; }
    HFSUniStr255 Name() const
    {
        HFSUniStr255 n{};
        hfscpy(n, "story.xml");
        return n;
    }
    HFSUniStr255 Folder() const
    {
        HFSUniStr255 n{};
        hfscpy(n, folder.c_str());
        return n;
    }
};

Story& TheStory()
{
    // Built on first use and shared by the benchmarks below, so a file stored by one of them
    // serves the others. The folder goes when the process exits.
    static Story story;
    return story;
}

void Numbered(char* out, size_t size, const char* prefix, long i)
{
    // Pads to three digits at least and never cuts: 7 gives Form007 and 12345 gives Form12345.
    // Store and Reload both name records through here, which is what lets the second find them.
    std::snprintf(out, size, "%s%03ld", prefix, i);
}

void Store(Story& s)
{
    CFile file(s.Name(), s.Folder());
    CStorage storage(&file, 1);
    CStream sheet(storage.Root(), "SHEET_0", 1);
    CStream story(&sheet, "mainStory", 1);
    CStream text(&story, "TEXT", 1), forms(&story, "FORM", 1), rules(&story, "RULE", 1), pages(&story, "PAGE", 1);
    XForm form;
    DefForm(form);
    XRule rule;
    DefRule(rule);
    XPage page;
    DefPage(page, 2);
    long formCount = 0, ruleCount = 0;
    char name[32];
    for (long run = 0; run < kRuns; run++) {
        long at = run * kUnitsPerRun;
        form.position = (int32_t)at;
        if (run == 0) {
            // The first record has no earlier one to build on, so it marks its fields as changed,
            // all but kFormPicData.
            for (int n = 0; n < kFormFieldCount; n++)
                if (n != kFormPicData) BbitSet(&form.changeBits, n);
        } else {
            // Bold and plain in turn, with a size change every third run.
            form.changeBits = 0;
            // The exclusive or flips bold on each run after the first and leaves the other face
            // bits alone.
            form.txtFace ^= kFaceBold;
            BbitSet(&form.changeBits, kFormTxtFace);
            if (run % 3 == 0) {
                form.txtSize = (int16_t)(form.txtSize == 100 ? 120 : 100);
                BbitSet(&form.changeBits, kFormTxtSize);
            }
        }
        Numbered(name, sizeof name, "Form", formCount++);
        {
            // The inner scope closes the record's stream before the run goes on, so record streams
            // do not pile up over 100,000 runs.
            CStream e(&forms, name, 1);
            CStory::SetOneForm(&e, &form, nullptr);
        }
        if (run % kRunsPerRule == 0) {
            rule.position = (int32_t)at;
            if (run) {
                rule.changeBits = 0;
                // Alternates between 0 and 120, so consecutive rules differ and the record has a
                // real change to hold.
                rule.spaceAfter = (int16_t)(rule.spaceAfter ? 0 : 120);
                BbitSet(&rule.changeBits, kRuleSpaceAfter);
            }
            Numbered(name, sizeof name, "Rule", ruleCount++);
            CStream e(&rules, name, 1);
            CStory::SetOneRule(&e, &rule, nullptr);
        }
        // The runs follow one another in the same stream, 10 units at a time. Reload reads them
        // back as a single block of kUnits.
        text.Write(s.text.data() + at, kUnitsPerRun, nullptr);
    }
    {
        CStream e(&pages, "Page000", 1);
        CStory::SetOnePage(&e, &page, nullptr);
    }
    // The counts are known only after the loop, yet Reload needs them first to know how many
    // records to ask for. The format strings must stay the same on both sides, and Save has to
    // follow these writes.
    forms.Write(nullptr, 0, "Formz %l", (int32_t)formCount);
    rules.Write(nullptr, 0, "Rulez %l", (int32_t)ruleCount);
    pages.Write(nullptr, 0, "Pagez %l", 1);
    storage.Save();
}

// Loads the story as a story reader does: the text, then every record on top of the one
// before it. Answers false when anything differs from what was stored.
bool Reload(Story& s)
{
    CFile file(s.Name(), s.Folder());
    CStorage storage(&file, 0);
    CStream sheet(storage.Root(), "SHEET_0", 0);
    CStream story(&sheet, "mainStory", 0);
    CStream text(&story, "TEXT", 0), forms(&story, "FORM", 0), rules(&story, "RULE", 0);
    unsigned short* units = nullptr;
    long count = 0;
    text.Read(&units, &count, nullptr);
    // The length is compared first, so memcmp never reads past a text that came back shorter. The
    // buffer belongs to the caller from Read on and is released with XFree.
    bool same = count == kUnits && std::memcmp(units, s.text.data(), sizeof(uint16_t) * kUnits) == 0;
    XFree(units);
    int32_t n = 0;
    forms.Read(nullptr, nullptr, "Formz %l", &n);
    std::vector<XForm> loaded((size_t)n);
    char name[32];
    for (long i = 0; i < n; i++) {
        // A record holds only what changed, so it is read over a copy of its predecessor. Run 1
        // stores a new face, for instance, and takes its size from run 0.
        if (i) loaded[i] = loaded[i - 1];
        Numbered(name, sizeof name, "Form", i);
        CStream e(&forms, name, 0);
        CStory::GetOneForm(&e, &loaded[i]);
    }
    // The count is tested before back(), which is undefined on an empty vector. The last run must
    // start at 99,999 * 10 = 999,990.
    same = same && n == kRuns && loaded.back().position == (int32_t)((kRuns - 1) * kUnitsPerRun);
    rules.Read(nullptr, nullptr, "Rulez %l", &n);
    XRule rule;
    // One rule takes all records in turn, each over the last, so it needs a defined state before
    // the first. The rules are read for the time it takes; their values are not compared.
    std::memset(&rule, 0, sizeof rule);
    for (long i = 0; i < n; i++) {
        Numbered(name, sizeof name, "Rule", i);
        CStream e(&rules, name, 0);
        CStory::GetOneRule(&e, &rule);
    }
    return same;
}

std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream b;
    b << in.rdbuf();
    return b.str();
}

} // namespace

static void StoreStory(benchmark::State& state)
{
    Story& s = TheStory();
    for (auto _ : state) Store(s);
    state.counters["MB"] = (double)std::filesystem::file_size(s.Path()) / 1e6;
}
BENCHMARK(StoreStory)->Unit(benchmark::kMillisecond)->Iterations(3);

static void ReloadStory(benchmark::State& state)
{
    Story& s = TheStory();
    // A filter may run this benchmark without StoreStory, so a missing file is written first,
    // outside the timed loop.
    if (!std::filesystem::exists(s.Path())) Store(s);
    for (auto _ : state)
        if (!Reload(s)) state.SkipWithError("the story differs after reloading");
}
BENCHMARK(ReloadStory)->Unit(benchmark::kMillisecond)->Iterations(3);

static void LibxmlParse(benchmark::State& state)
{
    Story& s = TheStory();
    if (!std::filesystem::exists(s.Path())) Store(s);
    // The file is read into memory beforehand, so the loop times the parser and the freeing of the
    // tree, without disk access.
    std::string bytes = Bytes(s.Path());
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(bytes.data(), (int)bytes.size(), nullptr, nullptr, XML_PARSE_NONET);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(LibxmlParse)->Unit(benchmark::kMillisecond)->Iterations(3);

static void LibxmlWrite(benchmark::State& state)
{
    Story& s = TheStory();
    if (!std::filesystem::exists(s.Path())) Store(s);
    std::string bytes = Bytes(s.Path());
    xmlDoc* doc = xmlReadMemory(bytes.data(), (int)bytes.size(), nullptr, nullptr, XML_PARSE_NONET);
    for (auto _ : state) {
        xmlChar* mem = nullptr;
        int size = 0;
        // Each dump allocates a new buffer, which the loop must free. The final 0 turns
        // indentation off, so no white space is added to the document.
        xmlDocDumpFormatMemoryEnc(doc, &mem, &size, "UTF-8", 0);
        xmlFree(mem);
    }
    xmlFreeDoc(doc);
}
BENCHMARK(LibxmlWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
