// Real workbooks converted to CSV and compared, cell by cell, with the CSV that other
// programs made of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <algorithm>
#include <chrono>

#include "BFailure.h"
#include "CSVFixtures.h"
#include "Corpus.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(fs::path const& p)
{
    // Binary mode keeps line ends and all other bytes as they are on disk. A file that cannot be
    // opened gives an empty string, not an error.
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Utf8(std::u16string const& s)
{
    // One UTF-16 unit needs at most 3 bytes in UTF-8, so 4 per unit is ample, and the extra 4 keep
    // the buffer from being empty. outBytes goes in as the room available and comes back as the
    // length used for the final resize; inBytes counts bytes, two per unit.
    std::string out(s.size() * 4 + 4, '\0');
    unsigned long outBytes = (unsigned long)out.size(), inBytes = (unsigned long)(s.size() * 2);
    CUnicode::UTF16ToUTF8(out.data(), &outBytes, s.data(), &inBytes);
    out.resize(outBytes);
    return out;
}

// Running counts for one set of comparisons. Differences are not stored but are always cells -
// matched, so matched may only grow together with cells.
struct Tally {
    long cells = 0;   // cells non-empty on either side
    long matched = 0;
    long sheets = 0;
    long sheetsMatched = 0;
    long failed = 0;  // workbooks that did not convert

    // Compares two tables by position and treats a missing row or field as an empty string.
    // Padding on one side therefore costs nothing, while a value found on one side only counts as
    // a mismatch: {"1", ""} against {"1"} adds one cell and one match.
    void Add(std::string const& what, csv::Table const& ours, csv::Table const& theirs)
    {
        bool verbose = std::getenv("MARLET_CORPUS_VERBOSE") != nullptr;
        // The number of mismatches so far. If it is the same after the loops, this sheet added
        // none and counts as whole, which also holds for two empty tables.
        long before = cells - matched;
        size_t rows = std::max(ours.size(), theirs.size());
        for (size_t r = 0; r < rows; r++) {
            // A lasting empty row for the references below to bind to when one table is shorter,
            // so no row has to be copied.
            static const std::vector<std::string> none;
            auto const& a = r < ours.size() ? ours[r] : none;
            auto const& b = r < theirs.size() ? theirs[r] : none;
            for (size_t c = 0; c < std::max(a.size(), b.size()); c++) {
                std::string x = c < a.size() ? a[c] : "", y = c < b.size() ? b[c] : "";
                // Fields empty on both sides are not counted; otherwise wide empty areas would
                // push the share up.
                if (x.empty() && y.empty()) continue;
                cells++;
                if (x == y) matched++;
                else if (verbose)
                    std::printf("  %s R%zuC%zu ours [%s] theirs [%s]\n", what.c_str(), r + 1, c + 1, x.c_str(), y.c_str());
            }
        }
        sheets++;
        if (cells - matched == before) sheetsMatched++;
    }

    void Print(const char* title) const
    {
        std::printf("%s: %ld of %ld cells match (%.1f%%), %ld of %ld sheets whole, %ld workbooks failed\n", title,
                    matched, cells, cells ? 100.0 * matched / cells : 0.0, sheetsMatched, sheets, failed);
    }
    // With no cells counted the share is 1.0, which avoids dividing zero by zero. Print shows 0.0%
    // in the same case.
    double Share() const { return cells ? (double)matched / cells : 1.0; }
};

struct Converted {
    int16_t code = 0;
    std::map<std::string, csv::Table> sheets; // by sheet name
    // Kept apart because the map sorts by name and so loses the order in which the sheets were
    // delivered.
    csv::Table first;                         // the first sheet delivered
};

// Imports the book, exports each sheet and parses the resulting CSV again, so what gets compared
// is the exporter's real output with its quoting and character losses, not the importer's cells.
Converted Convert(fs::path const& file)
{
    Converted out;
    workbook::Result r = workbook::Import(Uni(file.filename().string()), Uni(file.parent_path().string() + "/"));
    out.code = r.code;
    for (auto const& sheet : r.sheets) {
        csv::Table table = csv::Parse(csv::Decode(csv::Export(sheet.chunks), 0));
        // The map is empty only until the first sheet is stored below, so this runs once. The
        // order of these two lines matters.
        if (out.sheets.empty()) out.first = table;
        out.sheets[Utf8(sheet.name)] = table;
    }
    return out;
}

} // namespace

// Each version folder holds lists named after their book. For a book x.xlsx, x.xlsx.sheetnames has
// one sheet name per line, and line n, counted from 0, belongs to x.xlsx.n.csv. The name finds our
// sheet and the number finds the expected file.
TEST(WorkbookCorpus, DesktopSpreadsheetExports)
{
    fs::path root = fs::path(MARLET_CORPUS) / "sheetjs-test_files";
    SKIP_WITHOUT_CORPUS("sheetjs-test_files");
    Tally total;
    for (const char* version : {"2011", "2016"}) {
        Tally tally;
        std::vector<fs::path> lists;
        for (auto const& e : fs::directory_iterator(root / version))
            if (e.path().extension() == ".sheetnames") lists.push_back(e.path());
        // Directory iteration has no fixed order; sorting makes the printed report comparable from
        // run to run.
        std::sort(lists.begin(), lists.end());
        for (auto const& list : lists) {
            // stem() takes off only the last extension, so x.xlsx.sheetnames leads back to x.xlsx
            // in the root folder.
            fs::path book = root / list.stem();
            if (!fs::exists(book)) continue;
            Converted ours = Convert(book);
            // A failed book is counted but not skipped: the expected cells of sheets it did not
            // deliver still go into the tally as mismatches.
            if (ours.code) {
                tally.failed++;
                std::printf("  %s: conversion failed with %d\n", book.filename().c_str(), ours.code);
            }
            std::ifstream names(list);
            std::string name;
            for (int n = 0; std::getline(names, name); n++) {
                // getline cuts at the line feed only. A carriage return left at the end would make
                // the lookup by sheet name miss.
                if (!name.empty() && name.back() == '\r') name.pop_back();
                fs::path expected = root / version / (list.stem().string() + "." + std::to_string(n) + ".csv");
                // n moves on even when an expected file is absent, so later names keep their
                // numbers.
                if (!fs::exists(expected)) continue;
                csv::Table theirs = csv::Parse(csv::Decode(ReadFile(expected), 1280));
                // A sheet we did not deliver is compared as an empty table, so each non-empty cell
                // expected of it is a mismatch.
                auto it = ours.sheets.find(name);
                tally.Add(std::string(version) + "/" + list.stem().string() + "." + std::to_string(n),
                          it == ours.sheets.end() ? csv::Table() : it->second, theirs);
            }
        }
        tally.Print(version);
        // Adding up the raw counts weighs the versions by their cells; an average of the two
        // shares would not.
        total.cells += tally.cells;
        total.matched += tally.matched;
        total.sheets += tally.sheets;
        total.sheetsMatched += tally.sheetsMatched;
        total.failed += tally.failed;
    }
    total.Print("desktop exports");
    EXPECT_EQ(total.failed, 0);
    // What remains is mostly the number-format engine's rendering (see the closing notes).
    EXPECT_GE(total.Share(), 0.975);
}

TEST(WorkbookCorpus, OtherConverterOutputs)
{
    fs::path root = fs::path(MARLET_CORPUS) / "xlsx2csv" / "test";
    SKIP_WITHOUT_CORPUS("xlsx2csv/test");
    Tally tally;
    std::vector<fs::path> books;
    for (auto const& e : fs::directory_iterator(root))
        if (e.path().extension() == ".xlsx" || e.path().extension() == ".xlsm") books.push_back(e.path());
    std::sort(books.begin(), books.end());
    for (auto const& book : books) {
        // The expected CSV lies beside the book under the same stem, and books without one are
        // passed over.
        fs::path expected = book;
        expected.replace_extension(".csv");
        if (!fs::exists(expected)) continue;
        Converted ours = Convert(book);
        if (ours.code) {
            tally.failed++;
            std::printf("  %s: conversion failed with %d\n", book.filename().c_str(), ours.code);
        }
        // The other tool writes the first sheet.
        tally.Add(book.filename().string(), ours.first, csv::Parse(ReadFile(expected)));
    }
    tally.Print("xlsx2csv outputs");
    EXPECT_EQ(tally.failed, 0);
    // That tool writes raw values and dates of its own, so fewer cells can agree.
    EXPECT_GE(tally.Share(), 0.35);
}

TEST(WorkbookCorpus, EveryWorkbookConverts)
{
    // Workbooks of every origin; encrypted ones are compound files that the importer refuses.
    std::vector<fs::path> books;
    for (const char* sub : {"calamine", "textract", "apache-tika", "sheetjs-test_files", "xlsx2csv"}) {
        fs::path root = fs::path(MARLET_CORPUS) / sub;
        // A corpus folder that is absent is left out; the test is skipped only when none of them
        // yields a book.
        if (!fs::exists(root)) continue;
        for (auto const& e : fs::recursive_directory_iterator(root))
            if (e.path().extension() == ".xlsx" || e.path().extension() == ".xlsm") books.push_back(e.path());
    }
    if (books.empty()) GTEST_SKIP() << "no corpus folder " << MARLET_CORPUS;
    std::sort(books.begin(), books.end());
    long converted = 0, refused = 0;
    for (auto const& book : books) {
        HFSUniStr255 name = Uni(book.filename().string()), folder = Uni(book.parent_path().string() + "/");
        // HFSUniStr255 holds at most 255 UTF-16 units, so a path that fills it may be incomplete.
        // Such a book counts neither as converted nor as refused.
        if (folder.length >= 255) continue;
        // Zip archives begin with the letters PK. A book that starts otherwise is no zip package,
        // and the importer has to answer it with a non-zero code.
        std::string head = ReadFile(book).substr(0, 2);
        auto start = std::chrono::steady_clock::now();
        workbook::Result r = workbook::Import(name, folder);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The time is only reported; a slow book does not fail the test.
        if (seconds > 1) std::printf("  %s took %.1f s\n", book.filename().c_str(), seconds);
        if (head != "PK") {
            EXPECT_NE(r.code, 0) << book;
            refused++;
            continue;
        }
        // Broken in itself: its workbook relationships fail their checksum, so its sheet
        // cannot be found, and the workbook fails as damaged rather than come out empty.
        if (book.filename() == "issue252.xlsx") {
            EXPECT_EQ(r.code, kFailDamaged) << book;
            // FailureDetail takes no argument and is not tied to r, so it is read here, before the
            // loop imports another book.
            EXPECT_NE(std::string(FailureDetail()).find("xl/_rels/workbook.xml.rels: its checksum does not match"),
                      std::string::npos)
                << FailureDetail();
            refused++;
            continue;
        }
        EXPECT_EQ(r.code, 0) << book << " failed at selector " << r.failedAt;
        // Parts named with "\" or in other letter cases, a workbook part found only through
        // the package relationships: each gives its cells.
        static const std::set<std::string> unusual = {"issue_530.xlsx", "minimal_package.xlsx", "wtf_path.xlsx"};
        if (unusual.count(book.filename().string())) {
            // An ASSERT, because the next line takes the first sheet and a code of 0 does not by
            // itself prove there is one.
            ASSERT_FALSE(r.sheets.empty()) << book;
            EXPECT_FALSE(csv::Export(r.sheets[0].chunks).empty()) << book;
        }
        // The check on the code above is an EXPECT, so the loop goes on after a failure; a book
        // that failed there is in neither count.
        if (r.code == 0) converted++;
    }
    std::printf("%ld workbooks converted, %ld refused\n", converted, refused);
}
