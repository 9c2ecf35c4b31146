// End to end over real workbooks: each one is converted as the command line converts it,
// and the cell values of every sheet are compared with what other programs exported.
// The share of equal cells is printed; only a crash or a failed conversion fails the test.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BAlloc.h"
#include "BEngineTask.h"
#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BMessageWindow.h"
#include "BNotificationWindow.h"
#include "BPreferences.h"
#include "BResources.h"
#include "BTranslator.h"
#include "Marlet.h"
#include "BUnzip.h"
#include "BXMLUtilities.h"
#include "ScratchHome.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

// The corpus where the build put it, or where $MARLET_CORPUS says.
std::string Corpus()
{
    if (const char* env = std::getenv("MARLET_CORPUS"); env && *env) return env;
    return MARLET_CORPUS;
}

// Fields and records of a CSV text: quoted fields may hold separators, quotes (doubled)
// and line ends; records end in LF, CR LF or a lone CR. Trailing empty fields and records
// are dropped, as spreadsheets differ in how far they write them.
Table ParseCSV(const std::string& text)
{
    Table table;
    Row row;
    std::string field;
    bool quoted = false, any = false;
    auto endField = [&] {
        row.push_back(field);
        field.clear();
        any = false;
    };
    auto endRow = [&] {
        endField();
        while (!row.empty() && row.back().empty()) row.pop_back();
        table.push_back(row);
        row.clear();
    };
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                i++;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && field.empty()) {
            quoted = any = true;
        } else if (c == ',') {
            endField();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            endRow();
        } else {
            field += c;
            any = true;
        }
    }
    if (!field.empty() || !row.empty() || any) endRow();
    while (!table.empty() && table.back().empty()) table.pop_back();
    return table;
}

std::string ReadFile(const fs::path& p) { return CTestFolder::Read(p.string()); }

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

bool Numeric(const std::string& s)
{
    if (s.empty()) return false;
    char* end = nullptr;
    std::string t;
    for (char c : s)
        if (c != ',' && c != '$' && c != '%') t += c;
    std::strtod(t.c_str(), &end);
    return end && *end == 0 && !t.empty();
}

// A cell's text for the report: its start, with line ends and tabs written out.
std::string Shown(const std::string& s)
{
    std::string out;
    for (char c : s.substr(0, 40)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

// Counts of compared cells, equal cells and the kinds of difference.
struct Tally {
    long compared = 0, equal = 0;
    std::map<std::string, long> kinds;
    std::map<std::string, std::vector<std::string>> examples;

    void Add(const Table& ours, const Table& expected, const std::string& where)
    {
        size_t rows = std::max(ours.size(), expected.size());
        for (size_t r = 0; r < rows; r++) {
            const Row empty;
            const Row& a = r < ours.size() ? ours[r] : empty;
            const Row& b = r < expected.size() ? expected[r] : empty;
            size_t cols = std::max(a.size(), b.size());
            for (size_t c = 0; c < cols; c++) {
                std::string x = c < a.size() ? a[c] : "";
                std::string y = c < b.size() ? b[c] : "";
                if (x.empty() && y.empty()) continue;
                compared++;
                if (x == y) {
                    equal++;
                    continue;
                }
                std::string kind = x.empty()           ? "missing in ours"
                                   : y.empty()         ? "extra in ours"
                                   : Numeric(x) && Numeric(y) ? "number text"
                                                           : "other text";
                kinds[kind]++;
                auto& list = examples[kind];
                if (list.size() < 12)
                    list.push_back(where + " R" + std::to_string(r + 1) + "C" + std::to_string(c + 1) + ": ours [" +
                                   Shown(x) + "] expected [" + Shown(y) + "]");
            }
        }
    }
    void Print(const char* title) const
    {
        std::printf("%s: %ld of %ld cells equal (%.1f%%)\n", title, equal, compared,
                    compared ? 100.0 * equal / compared : 100.0);
        for (const auto& [kind, n] : kinds) {
            std::printf("  %-16s %ld\n", kind.c_str(), n);
            for (const auto& e : examples.at(kind)) std::printf("      %s\n", e.c_str());
        }
    }
};

// One workbook converted in a scratch folder as the command line converts it; the CSV of
// each sheet by its file name (the only file when the workbook has one sheet).
struct Converted {
    int32_t failed = -1;
    bool crashed = false;
    std::string outcome; // empty when converted
    std::map<std::string, Table> sheets;
};

enum { kChildConverted = 40, kChildFailed = 41, kChildError = 42 };

// Runs one conversion in a child process, so that a crash or a hang of one workbook is
// seen as such and the others still run.
Converted Convert(const fs::path& workbook, const std::string& scratch, int seconds = 60)
{
    Converted out;
    fs::path copy = fs::path(scratch) / workbook.filename();
    fs::copy_file(workbook, copy, fs::copy_options::overwrite_existing);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int32_t failed = 0;
        int16_t code = OpenDocuments({copy.string()}, 0, failed);
        // Codes of our own: a sanitizer that stops the child exits with 1.
        _exit(code != 0 ? kChildError : failed != 0 ? kChildFailed : kChildConverted);
    }
    if (child < 0) {
        out.outcome = "no process";
        return out;
    }
    int status = 0;
    for (int waited = 0;; waited++) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (waited >= seconds * 20) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            out.outcome = "timed out";
            return out;
        }
        usleep(50000);
    }
    if (WIFSIGNALED(status)) {
        out.outcome = std::string("crashed: ") + strsignal(WTERMSIG(status));
        out.crashed = true;
        return out;
    }
    switch (WEXITSTATUS(status)) {
    case kChildConverted: out.failed = 0; break;
    case kChildFailed: out.failed = 1; out.outcome = "not converted"; break;
    case kChildError: out.failed = 1; out.outcome = "not taken"; break;
    default:
        out.failed = 1;
        out.crashed = true;
        out.outcome = "stopped with status " + std::to_string(WEXITSTATUS(status));
        return out;
    }
    fs::path result = fs::path(scratch) / (workbook.stem().string() + ".csv");
    if (fs::is_regular_file(result)) {
        out.sheets[""] = ParseCSV(ReadFile(result));
    } else if (fs::is_directory(result)) {
        for (const auto& e : fs::directory_iterator(result)) out.sheets[e.path().filename()] = ParseCSV(ReadFile(e.path()));
    }
    return out;
}

// The name of a workbook's first sheet, from its workbook part; empty when unknown.
std::string FirstSheetName(const fs::path& workbook)
{
    HFSUniStr255 name{}, folder{};
    std::string n = workbook.filename().string(), f = workbook.parent_path().string() + "/";
    if (!UTF8ToName(n.data(), n.size(), name) || !UTF8ToName(f.data(), f.size(), folder)) return "";
    std::string first;
    try {
        CUnzipper zip(name, folder);
        char* data = nullptr;
        uint32_t length = 0;
        if (zip.LoadFile("xl/workbook.xml", data, length) != 0) return "";
        xmlDoc* doc = xmlReadMemory(data, (int)length, nullptr, nullptr, XML_PARSE_NONET);
        XFree(data);
        if (!doc) return "";
        for (xmlNode* sheet = FindChildren(xmlDocGetRootElement(doc), nullptr, "sheet", 1); sheet;) {
            xmlChar* v = xmlGetProp(sheet, (const xmlChar*)"name");
            if (v) first = (const char*)v;
            xmlFree(v);
            break;
        }
        xmlFreeDoc(doc);
    } catch (CFail& fail) {
        fail.Hook();
    }
    return first;
}

// The output of the sheet of that name, or of the only sheet.
const Table* SheetOf(const Converted& c, const std::string& name)
{
    if (c.sheets.size() == 1 && c.sheets.begin()->first.empty()) return &c.sheets.begin()->second;
    std::string file = name;
    for (char& ch : file)
        if (ch == '/') ch = '_';
    auto it = c.sheets.find(file + ".csv");
    return it == c.sheets.end() ? nullptr : &it->second;
}

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new ScratchHomeEnvironment);

class MarletCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!fs::is_directory(Corpus())) GTEST_SKIP() << "no corpus folder " << Corpus();
        int32_t index = 0;
        if (!importTranslators->GetTranslator("Excel2007", index) || !exportTranslators->GetTranslator("CSV", index))
            GTEST_SKIP() << "the workbook importer or the CSV exporter is not registered";
    }

    CFakeMessageHost fMessages;
    CMessageHostScope fScope{&fMessages};
};

TEST_F(MarletCorpus, DesktopSpreadsheetExports)
{
    const fs::path root = fs::path(Corpus()) / "sheetjs-test_files";
    Tally tally;
    int books = 0;
    std::vector<std::string> failures;
    for (const char* version : {"2011", "2016"}) {
        for (const auto& e : fs::directory_iterator(root / version)) {
            std::string file = e.path().filename();
            const std::string suffix = ".sheetnames";
            if (file.size() <= suffix.size() || file.compare(file.size() - suffix.size(), suffix.size(), suffix)) continue;
            fs::path workbook = root / file.substr(0, file.size() - suffix.size());
            if (!fs::is_regular_file(workbook)) continue; // not gathered (too large)
            CTestFolder scratch;
            Converted c = Convert(workbook, scratch.Path());
            books++;
            if (c.failed != 0) {
                failures.push_back(workbook.filename().string() + " " + c.outcome);
                continue;
            }
            std::vector<std::string> names = Lines(ReadFile(e.path()));
            for (size_t n = 0; n < names.size(); n++) {
                fs::path expected = root / version / (workbook.filename().string() + "." + std::to_string(n) + ".csv");
                if (!fs::is_regular_file(expected)) continue;
                const Table* ours = SheetOf(c, names[n]);
                std::string where = std::string(version) + "/" + workbook.filename().string() + "#" + names[n];
                static const Table none;
                tally.Add(ours ? *ours : none, ParseCSV(ReadFile(expected)), where);
            }
        }
    }
    std::printf("%d conversions\n", books);
    tally.Print("desktop spreadsheet exports");
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST_F(MarletCorpus, AnotherConvertersOutputs)
{
    const fs::path root = fs::path(Corpus()) / "xlsx2csv" / "test";
    Tally tally;
    std::vector<std::string> failures;
    for (const auto& e : fs::directory_iterator(root)) {
        std::string ext = e.path().extension();
        if (ext != ".xlsx" && ext != ".xlsm") continue;
        fs::path expected = root / (e.path().stem().string() + ".csv");
        if (!fs::is_regular_file(expected)) continue;
        CTestFolder scratch;
        Converted c = Convert(e.path(), scratch.Path());
        if (c.failed != 0) {
            failures.push_back(e.path().filename().string() + " " + c.outcome);
            continue;
        }
        // Several sheets are written one after another, each after a line
        // "-------- N - name".
        std::string text = ReadFile(expected);
        std::vector<std::pair<std::string, std::string>> parts;
        if (text.rfind("-------- ", 0) == 0) {
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                std::string head = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                if (!head.empty() && head.back() == '\r') head.pop_back();
                size_t dash = head.find(" - ");
                std::string name = dash == std::string::npos ? "" : head.substr(dash + 3);
                size_t next = end == std::string::npos ? text.size() : text.find("\n-------- ", end);
                size_t bodyStart = end == std::string::npos ? text.size() : end + 1;
                size_t bodyEnd = next == std::string::npos ? text.size() : next + 1;
                parts.push_back({name, text.substr(bodyStart, bodyEnd - bodyStart)});
                at = bodyEnd;
            }
        } else {
            parts.push_back({"", text});
        }
        for (const auto& [name, body] : parts) {
            // Without the sheet lines the file holds the first sheet alone.
            const Table* ours = SheetOf(c, name.empty() ? FirstSheetName(e.path()) : name);
            static const Table none;
            tally.Add(ours ? *ours : none, ParseCSV(body), e.path().filename().string() + "#" + name);
        }
    }
    tally.Print("xlsx2csv outputs");
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// Every workbook of the corpus runs to its end without a crash; those not converted are
// listed with what became of them.
TEST_F(MarletCorpus, EveryWorkbookRunsToItsEnd)
{
    std::vector<std::string> outcomes, crashes;
    int books = 0;
    for (const auto& e : fs::recursive_directory_iterator(Corpus())) {
        std::string ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".xlsx" && ext != ".xlsm")) continue;
        CTestFolder scratch;
        Converted c = Convert(e.path(), scratch.Path());
        books++;
        std::string name = fs::relative(e.path(), Corpus()).string();
        if (c.crashed) crashes.push_back(name + " " + c.outcome);
        if (c.failed != 0) outcomes.push_back(name + ": " + c.outcome);
    }
    std::sort(outcomes.begin(), outcomes.end());
    std::printf("%d workbooks, %zu not converted:\n", books, outcomes.size());
    for (const auto& f : outcomes) std::printf("  %s\n", f.c_str());
    EXPECT_TRUE(crashes.empty()) << ::testing::PrintToString(crashes);
}

} // namespace
