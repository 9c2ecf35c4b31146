// Word documents with tables inside table cells, on the whole road with the real Word
// importer: the RTF keeps the inner tables nested (their cells and rows end as nested
// cells and rows, and the outer row is not ended by an inner one), and the text exports
// keep every cell's text once, in order. NESTED_DUMP=<folder> keeps the documents and
// their RTF for a look with another reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "EngineFixtures.h"
#include "RTFFixtures.h"
#include "TL_RTF_exp.h"
#include "TL_TEXT_exp.h"
#include "TL_Unicode_exp.h"
#include "WordFixtures.h"

namespace fs = std::filesystem;

extern XDescTable importDescTable[];

namespace {

std::string P(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }

std::string Cell(const std::string& content, int width)
{
    return "<w:tc><w:tcPr><w:tcW w:w=\"" + std::to_string(width) + "\" w:type=\"dxa\"/></w:tcPr>" + content + "</w:tc>";
}

// A bordered table of rows of cells, all columns of one width; nested tables have a double
// top border, so that their first rows show.
std::string Table(const std::vector<std::vector<std::string>>& rows, int width, const char* top = "single")
{
    std::string border = "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/>";
    std::string t = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:top w:val=\"" +
                    std::string(top) + "\" w:sz=\"4\"/><w:left " +
                    border + "<w:bottom " + border + "<w:right " + border + "<w:insideH " + border + "<w:insideV " +
                    border + "</w:tblBorders></w:tblPr><w:tblGrid>";
    for (size_t i = 0; i < rows.at(0).size(); i++) t += "<w:gridCol w:w=\"" + std::to_string(width) + "\"/>";
    t += "</w:tblGrid>";
    for (auto const& row : rows) {
        t += "<w:tr>";
        for (auto const& cell : row) t += Cell(cell, width);
        t += "</w:tr>";
    }
    return t + "</w:tbl>";
}

struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> words; // every text of the document, in reading order
    std::string shape;              // texts with their table depth and the cell and row ends
    std::vector<std::string> tops;  // the top border of each nested row's first cell
};

std::vector<Case> Cases()
{
    // Two levels in the first row, three in the second.
    std::string deepest = Table({{P("Deepest1"), P("Deepest2")}}, 900, "double");
    std::string inner1 = Table({{P("Inner1"), P("Inner2")}, {P("Inner3"), P("Inner4")}}, 1800, "double");
    std::string inner2 = Table({{P("Deep0") + deepest + P("Deep0b"), P("Inner5")}}, 1800, "double");
    Case levels{"levels",
                P("Before") +
                    Table({{P("Outer1") + inner1 + P("Outer1b"), P("Outer2")},
                           {P("Outer3"), P("Outer4") + inner2 + P("Outer4b")}},
                          4000) +
                    P("After"),
                {"Before", "Outer1", "Inner1", "Inner2", "Inner3", "Inner4", "Outer1b", "Outer2", "Outer3", "Outer4",
                 "Deep0", "Deepest1", "Deepest2", "Deep0b", "Inner5", "Outer4b", "After"},
                "Before@0 Outer1@1 Inner1@2 NC Inner2@2 NC NR Inner3@2 NC Inner4@2 NC NR Outer1b@1 C Outer2@1 C R "
                "Outer3@1 C Outer4@1 Deep0@2 Deepest1@3 NC Deepest2@3 NC NR Deep0b@2 NC Inner5@2 NC NR Outer4b@1 C R "
                "After@0",
                {"\\brdrdb", "\\brdrs", "\\brdrdb", "\\brdrdb"}};
    // A nested table that is the last thing in its cell (no paragraph after it) ends that
    // cell and, in the row's last cell, that row too; one may also open a cell.
    std::string tail = Table({{P("Tail1"), P("Tail2")}}, 1800, "double");
    std::string head = Table({{P("Head1")}}, 1800, "double");
    Case closing{"closing",
                 Table({{P("Left"), P("Lead") + tail}, {head + P("Below1"), P("Below2")}}, 4000) + P("After"),
                 {"Left", "Lead", "Tail1", "Tail2", "Head1", "Below1", "Below2", "After"},
                 "Left@1 C Lead@1 Tail1@2 NC Tail2@2 NC NR C R Head1@2 NC NR Below1@1 C Below2@1 C R After@0",
                 {"\\brdrdb", "\\brdrdb"}};
    return {levels, closing};
}

// The words of the document's texts as a reader meets them in the RTF body, each with the
// table depth of its paragraph, and the cell and row ends between them.
std::string Shape(const std::string& rtf, const std::vector<std::string>& words)
{
    size_t body = rtf.find("\\sectd");
    if (body == std::string::npos) body = 0;
    std::string shape;
    int depth = 0;
    auto add = [&](const std::string& t) { shape += (shape.empty() ? "" : " ") + t; };
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto alnum = [&](char c) { return lower(c) || digit(c) || (c >= 'A' && c <= 'Z'); };
    for (size_t i = body; i < rtf.size();) {
        if (rtf[i] == '\\' && i + 1 < rtf.size() && lower(rtf[i + 1])) {
            size_t j = i + 1;
            while (j < rtf.size() && lower(rtf[j])) j++;
            const std::string word = rtf.substr(i + 1, j - i - 1);
            size_t k = j + (j < rtf.size() && rtf[j] == '-' ? 1 : 0);
            size_t end = k;
            while (end < rtf.size() && digit(rtf[end])) end++;
            const std::string number = end > k ? rtf.substr(j, end - j) : std::string();
            i = end > k ? end : j;
            if (word == "pard") depth = 0;
            else if (word == "intbl") depth = depth ? depth : 1;
            else if (word == "itap") depth = std::atoi(number.c_str());
            else if (word == "cell") add("C");
            else if (word == "row") add("R");
            else if (word == "nestcell") add("NC");
            else if (word == "nestrow") add("NR");
        } else if (alnum(rtf[i])) {
            size_t j = i;
            while (j < rtf.size() && alnum(rtf[j])) j++;
            const std::string text = rtf.substr(i, j - i);
            if (std::find(words.begin(), words.end(), text) != words.end()) add(text + "@" + std::to_string(depth));
            i = j;
        } else {
            i++;
        }
    }
    return shape;
}

// The document's words in a text export, in order (the label lines around a table aside).
std::vector<std::string> Words(const std::string& text, const std::vector<std::string>& known)
{
    std::vector<std::string> words;
    auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    for (size_t i = 0; i < text.size();) {
        if (!alnum(text[i])) { i++; continue; }
        size_t j = i;
        while (j < text.size() && alnum(text[j])) j++;
        const std::string w = text.substr(i, j - i);
        if (std::find(known.begin(), known.end(), w) != known.end()) words.push_back(w);
        i = j;
    }
    return words;
}

class NestedTableConversion : public ::testing::Test, public EngineBench {
protected:
    void SetUp() override
    {
        word::Setup();
        fImportRegistry.reset(new CTranslator(importDescTable));
    }

    // The document converted by the exporter given, read back from its result.
    std::string Convert(const Case& c, XDescTable exporter, const char* extension)
    {
        fExports[0] = exporter;
        fExports[1] = {nullptr, nullptr, nullptr};
        fExportRegistry.reset(new CTranslator(fExports));
        exportTranslators = fExportRegistry.get();
        std::string name = std::string(c.name) + ".docx";
        word::Package::Body(c.body).WriteZip(In(name));
        std::strcpy(gPreferences.docx.exporterName, exporter.describe->name);
        EXPECT_EQ(EngineBench::Convert({name}), 0) << c.name;
        EXPECT_TRUE(fMessages.fShown.empty()) << c.name;
        fs::path result = In(std::string(c.name) + "." + extension);
        std::string bytes = CTestFolder::Read(result.string());
        fs::remove(result);
        if (const char* dump = std::getenv("NESTED_DUMP")) {
            fs::create_directories(dump);
            fs::copy_file(In(name), fs::path(dump) / name, fs::copy_options::overwrite_existing);
            CTestFolder::Write((fs::path(dump) / (std::string(c.name) + "." + exporter.describe->name + "." + extension)).string(),
                               bytes);
        }
        return bytes;
    }
};

TEST_F(NestedTableConversion, RTFKeepsInnerTablesNested)
{
    for (const Case& c : Cases()) {
        std::string rtf = Convert(c, {TL_RTF_EXP_NEW, nullptr, &TL_RTF_EXP}, "rtf");
        ASSERT_FALSE(rtf.empty()) << c.name;
        EXPECT_TRUE(BalancedRTF(rtf)) << c.name;
        EXPECT_EQ(Shape(rtf, c.words), c.shape) << c.name;
        // Every inner row is defined inside its own destination, before its end, and placed
        // in its own table: the first row of a nested table takes its top border.
        std::vector<std::string> tops;
        size_t rows = 0;
        for (size_t at = rtf.find("{\\*\\nesttableprops "); at != std::string::npos;
             at = rtf.find("{\\*\\nesttableprops ", at + 1)) {
            size_t end = rtf.find("\\nestrow", at);
            ASSERT_NE(end, std::string::npos) << c.name;
            std::string props = rtf.substr(at, end - at);
            EXPECT_NE(props.find("\\trowd"), std::string::npos) << c.name;
            EXPECT_NE(props.find("\\cellx"), std::string::npos) << c.name;
            EXPECT_EQ(props.find("\\lastrow"), std::string::npos) << c.name;
            size_t top = props.find("\\clbrdrt");
            ASSERT_NE(top, std::string::npos) << c.name;
            size_t kind = top + 8, stop = props.find('\\', kind + 1);
            tops.push_back(props.substr(kind, stop - kind));
        }
        for (size_t at = rtf.find("\\nestrow"); at != std::string::npos; at = rtf.find("\\nestrow", at + 1)) rows++;
        EXPECT_EQ(tops.size(), rows) << c.name;
        EXPECT_EQ(tops, c.tops) << c.name;
    }
}

TEST_F(NestedTableConversion, TextExportsKeepEveryCellOnce)
{
    for (const Case& c : Cases()) {
        EXPECT_EQ(Words(Convert(c, {TL_TEXT_EXP_NEW, nullptr, &TL_TEXT_EXP}, "txt"), c.words), c.words) << c.name;
        std::string utf16 = Convert(c, {TL_UNICODE_EXP_NEW, nullptr, &TL_UNICODE_EXP}, "txt");
        ASSERT_GE(utf16.size(), 2u) << c.name;
        EXPECT_EQ(utf16.substr(0, 2), "\xFE\xFF") << c.name;
        std::string ascii;
        for (size_t i = 2; i + 1 < utf16.size(); i += 2)
            ascii += utf16[i] == 0 && (unsigned char)utf16[i + 1] < 0x80 ? utf16[i + 1] : ' ';
        EXPECT_EQ(Words(ascii, c.words), c.words) << c.name;
    }
}

} // namespace
