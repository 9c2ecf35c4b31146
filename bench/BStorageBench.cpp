// Stores and reloads one story of a million text units in 100,000 character runs, the way
// stories use the storage: a text write per run, one record per run holding only what
// changed, a paragraph rule every ten runs. Prints our time beside libxml2's own parse and
// write of the same document.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BCommon.h"
#include "BFile.h"
#include "BStorage.h"
#include "BStory.h"

namespace {

const long kUnits = 1000000;
const long kRuns = 100000;
const long kUnitsPerRun = kUnits / kRuns;
const long kRunsPerRule = 10;

double Now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

HFSUniStr255 Name(const std::string& s)
{
    HFSUniStr255 n{};
    hfscpy(n, s.c_str());
    return n;
}

void Numbered(char* out, size_t size, const char* prefix, long i)
{
    std::snprintf(out, size, "%s%03ld", prefix, i);
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/marlet-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    std::string folder = std::string(tmpl) + "/";

    // The text: words of Latin letters, some accented letters and CJK, paragraph ends.
    std::vector<uint16_t> text(kUnits);
    for (long i = 0; i < kUnits; i++) {
        long k = i % 97;
        text[i] = k == 96 ? 13 : k % 7 == 6 ? ' ' : k == 50 ? 0x00E9 : k == 70 ? 0x4E2D : (uint16_t)('a' + k % 26);
    }

    double t0 = Now(), tBuilt = 0, tParsed = 0, tLoaded = 0;
    long formCount = 0, ruleCount = 0;
    {
        CFile file(Name("bench.xml"), Name(folder));
        CStorage storage(&file, 1);
        CStream sheet(storage.Root(), "SHEET_0", 1);
        CStream story(&sheet, "mainStory", 1);
        CStream textElement(&story, "TEXT", 1), forms(&story, "FORM", 1), rules(&story, "RULE", 1),
            pages(&story, "PAGE", 1);
        XForm form;
        DefForm(form);
        XRule rule;
        DefRule(rule);
        XPage page;
        DefPage(page, 2);
        for (long run = 0; run < kRuns; run++) {
            long at = run * kUnitsPerRun;
            form.position = (int32_t)at;
            if (run == 0) {
                for (int n = 0; n < kFormFieldCount; n++)
                    if (n != kFormPicData) BbitSet(&form.changeBits, n);
            } else {
                // Alternate bold and plain, with a size change every third run.
                form.changeBits = 0;
                form.txtFace ^= kFaceBold;
                BbitSet(&form.changeBits, kFormTxtFace);
                if (run % 3 == 0) {
                    form.txtSize = (int16_t)(form.txtSize == 100 ? 120 : 100);
                    BbitSet(&form.changeBits, kFormTxtSize);
                }
            }
            char name[32];
            Numbered(name, sizeof name, "Form", formCount++);
            {
                CStream e(&forms, name, 1);
                CStory::SetOneForm(&e, &form, nullptr);
            }
            if (run % kRunsPerRule == 0) {
                rule.position = (int32_t)at;
                if (run) {
                    rule.changeBits = 0;
                    rule.spaceAfter = (int16_t)(rule.spaceAfter ? 0 : 120);
                    BbitSet(&rule.changeBits, kRuleSpaceAfter);
                }
                Numbered(name, sizeof name, "Rule", ruleCount++);
                CStream e(&rules, name, 1);
                CStory::SetOneRule(&e, &rule, nullptr);
            }
            textElement.Write(text.data() + at, kUnitsPerRun, nullptr);
        }
        {
            CStream e(&pages, "Page000", 1);
            CStory::SetOnePage(&e, &page, nullptr);
        }
        forms.Write(nullptr, 0, "Formz %l", (int32_t)formCount);
        rules.Write(nullptr, 0, "Rulez %l", (int32_t)ruleCount);
        pages.Write(nullptr, 0, "Pagez %l", 1);
        tBuilt = Now();
        storage.Save();
    }
    double t1 = Now();

    long unitsRead = 0;
    {
        CFile file(Name("bench.xml"), Name(folder));
        CStorage storage(&file, 0);
        tParsed = Now();
        CStream sheet(storage.Root(), "SHEET_0", 0);
        CStream story(&sheet, "mainStory", 0);
        CStream textElement(&story, "TEXT", 0), forms(&story, "FORM", 0), rules(&story, "RULE", 0);
        unsigned short* units = nullptr;
        long count = 0;
        textElement.Read(&units, &count, nullptr);
        unitsRead = count;
        if (count != kUnits || std::memcmp(units, text.data(), sizeof(uint16_t) * kUnits) != 0) {
            std::fprintf(stderr, "text differs after reloading\n");
            return 1;
        }
        XFree(units);
        int32_t n = 0;
        forms.Read(nullptr, nullptr, "Formz %l", &n);
        std::vector<XForm> loaded((size_t)n);
        for (long i = 0; i < n; i++) {
            if (i) loaded[i] = loaded[i - 1];
            else std::memset(&loaded[0], 0, sizeof(XForm));
            char name[32];
            Numbered(name, sizeof name, "Form", i);
            CStream e(&forms, name, 0);
            CStory::GetOneForm(&e, &loaded[i]);
        }
        if (loaded.back().position != (int32_t)((kRuns - 1) * kUnitsPerRun)) {
            std::fprintf(stderr, "records differ after reloading\n");
            return 1;
        }
        rules.Read(nullptr, nullptr, "Rulez %l", &n);
        XRule rule;
        std::memset(&rule, 0, sizeof rule);
        for (long i = 0; i < n; i++) {
            char name[32];
            Numbered(name, sizeof name, "Rule", i);
            CStream e(&rules, name, 0);
            CStory::GetOneRule(&e, &rule);
        }
        tLoaded = Now();
    }
    double t2 = Now();

    // libxml2 alone on the same document: parse, then serialise again.
    std::string path = folder + "bench.xml";
    FILE* f = std::fopen(path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    std::vector<char> bytes((size_t)size);
    if (std::fread(bytes.data(), 1, (size_t)size, f) != (size_t)size) return 1;
    std::fclose(f);
    double t3 = Now();
    xmlDoc* doc = xmlReadMemory(bytes.data(), (int)size, nullptr, nullptr, XML_PARSE_NONET);
    double t4 = Now();
    xmlChar* mem = nullptr;
    int memSize = 0;
    xmlDocDumpFormatMemoryEnc(doc, &mem, &memSize, "UTF-8", 0);
    double t5 = Now();
    xmlFree(mem);
    xmlFreeDoc(doc);
    if (!getenv("MARLET_BENCH_KEEP")) std::filesystem::remove_all(folder);
    else std::printf("kept %s\n", path.c_str());

    std::printf("story of %ld units, %ld character runs, %ld rules: %.1f MB stored\n", unitsRead, kRuns,
                kRuns / kRunsPerRule, size / 1e6);
    std::printf("store: %.3f s (building the tree %.3f s, serialising and writing %.3f s)\n", t1 - t0,
                tBuilt - t0, t1 - tBuilt);
    std::printf("reload: %.3f s (reading and parsing %.3f s, loading text and records %.3f s, freeing %.3f s)\n",
                t2 - t1, tParsed - t1, tLoaded - tParsed, t2 - tLoaded);
    std::printf("libxml2 alone: parse %.3f s, serialise %.3f s\n", t4 - t3, t5 - t4);
    return 0;
}
