// Real documents and workbooks converted as the command line converts them, with the
// preferences set to the plain-text or the Unicode-text exporter.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BFailure.h"
#include "BFile.h"
#include "BFolders.h"
#include "BMessageWindow.h"
#include "BPreferences.h"
#include "BResources.h"
#include "BString.h"
#include "BEngineTask.h"
#include "BTranslator.h"
#include "Marlet.h"
#include "ScratchHome.h"
#include "TestFolder.h"

namespace fs = std::filesystem;

namespace {

// Converts corpus files inside this process with OpenDocuments and compares the results with texts
// and layouts known beforehand. The fixture's Convert copies a file to the scratch folder, sets
// the exporter and answers the path where the result is expected. The tests read the text from
// there, while Attribute fetches the resource fork and the Finder information from extended
// attributes for Styl and TypeAndCreator. FromBigEndian and FromUTF8 bring output and expectation
// to UTF-16, so that they can be compared.
std::string Corpus()
{
    // A variable that is set but empty counts as unset and leaves the folder given at build time.
    if (const char* env = std::getenv("MARLET_CORPUS"); env && *env) return env;
    return MARLET_CORPUS;
}

::testing::Environment* const sEnvironment = ::testing::AddGlobalTestEnvironment(new ScratchHomeEnvironment);

std::vector<uint8_t> Attribute(const std::string& path, const char* name)
{
    // The call without a buffer just asks for the size; a missing attribute gives a negative
    // number and so an empty result.
    ssize_t n = getxattr(path.c_str(), name, nullptr, 0);
    if (n <= 0) return {};
    std::vector<uint8_t> bytes((size_t)n);
    getxattr(path.c_str(), name, bytes.data(), bytes.size());
    return bytes;
}

// Big-endian: 00 00 01 00 gives 256. Each index goes through at(), so an offset beyond the data
// throws instead of reading outside it. The casts come before the shifts because a high byte
// shifted by 24 would not fit an int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    return (uint32_t)b.at(at) << 24 | (uint32_t)b.at(at + 1) << 16 | (uint32_t)b.at(at + 2) << 8 | b.at(at + 3);
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return (uint16_t)(b.at(at) << 8 | b.at(at + 1)); }

// The 'styl' resource 128 of a resource file, from the layout: header, data, map with its
// type list and reference lists.
std::vector<uint8_t> Styl(const std::string& path)
{
    std::vector<uint8_t> file = Attribute(path, "user.com.apple.ResourceFork");
    // The header takes 16 bytes, so a shorter fork has no offsets to follow.
    if (file.size() < 16) return {};
    const size_t dataOff = Get32(file, 0), mapOff = Get32(file, 4);
    // The map keeps the offset of its type list at byte 24, counted from the start of the map.
    const size_t typeList = mapOff + Get16(file, mapOff + 24);
    // The count is stored less one. An empty list holds 0xFFFF, which the mask turns into 0 types.
    const int types = (Get16(file, typeList) + 1) & 0xFFFF;
    for (int t = 0; t < types; t++) {
        // Entries of 8 bytes follow the two-byte count: the type at 0, its number of resources
        // less one at 4, and at 6 the offset of its references from the start of the type list.
        const size_t entry = typeList + 2 + 8 * t;
        if (Get32(file, entry) != BFourCC("styl")) continue;
        const size_t refs = typeList + Get16(file, entry + 6);
        // The stored number is one less than the count, hence the <=.
        for (int r = 0; r <= Get16(file, entry + 4); r++) {
            const size_t ref = refs + 12 * r;
            if (Get16(file, ref) != 128) continue;
            // A reference of 12 bytes starts with the resource's ID and has a three-byte offset at
            // 5, counted from the start of the data area.
            const size_t at = dataOff + ((size_t)file.at(ref + 5) << 16 | (size_t)file.at(ref + 6) << 8 | file.at(ref + 7));
            // The data begins with its own length in four bytes, which are left out of the result.
            return std::vector<uint8_t>(file.begin() + (long)at + 4, file.begin() + (long)(at + 4 + Get32(file, at)));
        }
    }
    return {};
}

// The elements of a style resource fit the text: as many as its count says, the first at
// offset 0, offsets in order and inside the text.
void ExpectStylesFit(const std::string& path, size_t textSize)
{
    std::vector<uint8_t> styl = Styl(path);
    // 22 bytes are the two-byte count and one element of 20. A failed assertion leaves just this
    // helper, and the calling test goes on.
    ASSERT_GE(styl.size(), 22u) << path;
    const size_t n = Get16(styl, 0);
    // This must hold before the loop, whose offsets are worked out from n.
    ASSERT_EQ(styl.size(), 2 + 20 * n) << path;
    EXPECT_EQ(Get32(styl, 2), 0u) << path;
    uint32_t previous = 0;
    for (size_t i = 0; i < n; i++) {
        uint32_t start = Get32(styl, 2 + 20 * i);
        EXPECT_GE(start, previous) << path << " " << i;
        EXPECT_LE(start, textSize) << path << " " << i;
        EXPECT_GT(Get16(styl, 2 + 20 * i + 12), 0) << path << " size of " << i;
        previous = start;
    }
}

// Type and creator of the file, from its Finder information.
std::string TypeAndCreator(const std::string& path)
{
    // The first four bytes are the type and the next four the creator, so "TEXTttxt" is type TEXT
    // with creator ttxt.
    std::vector<uint8_t> info = Attribute(path, "user.com.apple.FinderInfo");
    return info.size() >= 8 ? std::string(info.begin(), info.begin() + 8) : std::string();
}

std::u16string FromBigEndian(const std::string& bytes)
{
    std::u16string s;
    // The bytes are made unsigned first, or one from 0x80 up could spread its sign over the whole
    // unit. An odd last byte is left out.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) s += (char16_t)((uint8_t)bytes[i] << 8 | (uint8_t)bytes[i + 1]);
    return s;
}

std::u16string FromUTF8(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        uint32_t c = (uint8_t)s[i];
        // n is the number of bytes that follow the lead byte, and the mask below keeps the lead
        // byte's own bits of the character.
        int n = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        c &= n == 0 ? 0x7F : n == 1 ? 0x1F : n == 2 ? 0x0F : 0x07;
        for (int k = 1; k <= n && i + k < s.size(); k++) c = c << 6 | ((uint8_t)s[i + k] & 0x3F);
        i += (size_t)n + 1;
        // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out += (char16_t)(0xD800 + (c >> 10));
            out += (char16_t)(0xDC00 + (c & 0x3FF));
        } else {
            out += (char16_t)c;
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        // Both characters end a line, so CR LF yields an empty line after the real one; the tests
        // pass over empty lines.
        if (c == '\n' || c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    // Text after the last line end still counts as a line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

class TextExportCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test's body from running, so the tests need not look for the
        // corpus folder themselves.
        if (!fs::is_directory(Corpus())) GTEST_SKIP() << "no corpus at " << Corpus();
        int32_t index = 0;
        for (const char* name : {"Text", "Unicode"})
            ASSERT_NE(exportTranslators->GetTranslator(name, index), nullptr) << name;
    }

    // Converts a copy of the corpus file in the scratch folder with the kind's settings
    // naming the exporter; answers the path of the result without its extension's dot part.
    std::string Convert(const std::string& relative, const char* exporter, bool word)
    {
        fs::path source = fs::path(Corpus()) / relative;
        if (!fs::is_regular_file(source)) return "";
        // Working on a copy puts the output in the scratch folder and leaves the corpus as it was.
        fs::path copy = fs::path(fScratch.Path()) / source.filename();
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        // The flag must fit the document, since it picks which of the two global settings receives
        // the exporter's name.
        ConverterPrefs& prefs = word ? gPreferences.docx : gPreferences.xlsx;
        Bstrcpy(prefs.exporterName, exporter, sizeof prefs.exporterName);
        int32_t failed = 0;
        EXPECT_EQ(OpenDocuments({copy.string()}, 0, failed), 0) << relative;
        EXPECT_EQ(failed, 0) << relative;
        EXPECT_TRUE(fMessages.fShown.empty()) << relative;
        // The path is worked out from the name and not looked up: utf8.xlsx gives utf8.txt. For a
        // workbook with two sheets a folder stands at this path.
        return (fs::path(fScratch.Path()) / source.stem()).string() + ".txt";
    }

    // Whether an importer of this build takes the corpus file at all.
    static bool Taken(const std::string& relative)
    {
        fs::path source = fs::path(Corpus()) / relative;
        HFSUniStr255 name{}, folder{};
        std::string n = source.filename().string(), f = source.parent_path().string() + "/";
        if (!UTF8ToName(n.data(), n.size(), name) || !UTF8ToName(f.data(), f.size(), folder)) return false;
        try {
            // An index from 0 up means that an importer was found. A failure thrown during the
            // search counts as not taken, so the caller skips instead of failing.
            return importTranslators->FindTranslator(-1, 0, name, folder) >= 0;
        } catch (CFail& fail) {
            fail.Hook();
            return false;
        }
    }

    CTestFolder fScratch;
    CFakeMessageHost fMessages;
    // Declared after fMessages because it holds that object's address; members are destroyed in
    // reverse order, so the scope ends while the host still exists.
    CMessageHostScope fScope{&fMessages};
};

} // namespace

TEST_F(TextExportCorpus, WorkbookAsUnicodeText)
{
    const std::string book = "xlsx2csv/test/utf8.xlsx";
    std::string out = Convert(book, "Unicode", false);
    if (out.empty()) GTEST_SKIP() << "no " << book;
    ASSERT_TRUE(fs::is_regular_file(out)) << out;
    std::string bytes = CTestFolder::Read(out);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFE\xFF");
    std::u16string text = FromBigEndian(bytes.substr(2));
    EXPECT_EQ(TypeAndCreator(out), "TEXTttxt");
    // Each record of the other converter's CSV is a row of cells between tabs.
    std::string csv = CTestFolder::Read(Corpus() + "/xlsx2csv/test/utf8.csv");
    int rows = 0;
    for (std::string line : Lines(csv)) {
        if (line.empty()) continue;
        for (char& c : line)
            if (c == ',') c = '\t';
        EXPECT_NE(text.find(FromUTF8(line) + u"\r"), std::u16string::npos) << line;
        rows++;
    }
    // The exact count keeps a missing or empty CSV from passing with no row compared.
    EXPECT_EQ(rows, 5);
}

TEST_F(TextExportCorpus, WorkbookAsPlainTextWithStyles)
{
    const std::string book = "textract/tests/xlsx/raw_text.xlsx";
    std::string out = Convert(book, "Text", false);
    if (out.empty()) GTEST_SKIP() << "no " << book;
    // Two sheets: a folder with one text file each, each with styles from offset 0.
    ASSERT_TRUE(fs::is_directory(out)) << out;
    std::string first = CTestFolder::Read(out + "/Sheet1.txt");
    std::string second = CTestFolder::Read(out + "/Sheet2.txt");
    ExpectStylesFit(out + "/Sheet1.txt", first.size());
    ExpectStylesFit(out + "/Sheet2.txt", second.size());
    EXPECT_EQ(TypeAndCreator(out + "/Sheet1.txt"), "TEXTttxt");
    EXPECT_EQ(first.find('\n'), std::string::npos);
    EXPECT_EQ(first.rfind("Category\tFunction\tDescription\tNew?\tHelp Topic\tHelp\r", 0), 0u) << first.substr(0, 200);
    EXPECT_NE(first.find("\rLogical\tIFERROR\tReturns a different result if the first argument evaluates to an "
                         "error\tTRUE\tHA01231765\t<More Info>\r"),
              std::string::npos);
    EXPECT_NE(second.find("\rRow Labels\tCount of Function\r"), std::string::npos) << second.substr(0, 200);
    // Every function that another program's text lists is there, in its order.
    size_t at = 0;
    int functions = 0;
    for (const std::string& line : Lines(CTestFolder::Read(Corpus() + "/textract/tests/xlsx/raw_text.txt"))) {
        if (line.find(" <More Info>") == std::string::npos) continue;
        // The function is the first word in capitals, after the category's words.
        std::string function, word;
        // The index runs one step past the end, so that a word at the very end of the line is
        // examined as well.
        for (size_t i = 0; i <= line.size() && function.empty(); i++) {
            if (i < line.size() && line[i] != ' ') {
                word += line[i];
                continue;
            }
            // Digits and dots may be part of a name, but one letter is required, so a bare number
            // is not taken. In "Logical IFERROR Returns" the first word fails on its small letters
            // and IFERROR is taken.
            bool capitals = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.") == std::string::npos &&
                            word.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
            if (capitals) function = word;
            word.clear();
        }
        if (function.empty()) continue;
        // The tabs make it match a whole cell, so IF is not found within IFERROR. Starting from
        // the last hit makes the order count.
        size_t found = first.find("\t" + function + "\t", at);
        ASSERT_NE(found, std::string::npos) << function;
        at = found;
        functions++;
    }
    // Guards against a list in which hardly a line was recognised, where the loop would have
    // checked next to nothing.
    EXPECT_GT(functions, 100);
}

TEST_F(TextExportCorpus, DocumentAsBothTexts)
{
    const std::string doc = "textract/tests/docx/raw_text.docx";
    if (!fs::is_regular_file(fs::path(Corpus()) / doc)) GTEST_SKIP() << "no " << doc;
    if (!Taken(doc)) GTEST_SKIP() << "no importer of this build reads .docx documents yet";
    std::string expected = CTestFolder::Read(Corpus() + "/textract/tests/docx/raw_text.txt");
    std::vector<std::string> lines;
    // An empty string is found in any text, so blank lines would prove nothing.
    for (const std::string& l : Lines(expected))
        if (!l.empty()) lines.push_back(l);
    ASSERT_FALSE(lines.empty());

    std::string out = Convert(doc, "Unicode", true);
    ASSERT_TRUE(fs::is_regular_file(out)) << out;
    std::string bytes = CTestFolder::Read(out);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFE\xFF");
    std::u16string unicode = FromBigEndian(bytes.substr(2));
    for (const std::string& l : lines) EXPECT_NE(unicode.find(FromUTF8(l)), std::u16string::npos) << l;
    // Both conversions write to the same path; with the first result gone, the file checked below
    // must come from the second.
    fs::remove(out);

    out = Convert(doc, "Text", true);
    ASSERT_TRUE(fs::is_regular_file(out)) << out;
    std::string text = CTestFolder::Read(out);
    ExpectStylesFit(out, text.size());
    // The first paragraph, with its right single quote in Windows Latin 1.
    EXPECT_NE(text.find("I love word documents."), std::string::npos);
    EXPECT_NE(text.find("that\x92s why I wrote this package."), std::string::npos);
}
