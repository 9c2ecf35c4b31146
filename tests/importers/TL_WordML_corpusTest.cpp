// Every Word document of the corpus walked through the reader story by story: the main
// part, its headers, footers, notes and comments of each package and every Word 2003 XML
// document. Nothing may crash, hang or leak; each story ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <minizip/unzip.h>

#include "BFailure.h"
#include "WordMLReader.h"

namespace fs = std::filesystem;

namespace {

// A MARLET_CORPUS variable in the environment wins over the path compiled in through the macro of
// the same name; one that is set but empty counts as unset.
std::string Corpus()
{
    if (const char* env = std::getenv("MARLET_CORPUS"); env && *env) return env;
    return MARLET_CORPUS;
}

// The members of the package that the reader walks, with their texts.
std::map<std::string, std::string> WordParts(const std::string& path)
{
    // Keys are member names without the "word/" prefix, so "word/styles.xml" is stored as
    // "styles.xml". An archive that can't be opened gives an empty map, which the caller treats as
    // not a Word package.
    std::map<std::string, std::string> parts;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return parts;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        std::string n = name;
        // The search for a slash starts at 5, just past "word/", so only direct children pass:
        // "word/document.xml" is kept, "word/theme/theme1.xml" is not.
        if (n.rfind("word/", 0) != 0 || n.find('/', 5) != std::string::npos) continue;
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".xml") != 0) continue;
        // The size is tested before the member is opened, so skipping a large one leaves nothing
        // to close. The 16 MiB limit also keeps the size within the unsigned and int casts below.
        if (info.uncompressed_size > 16u * 1024 * 1024 || unzOpenCurrentFile(zip) != UNZ_OK) continue;
        std::string data((size_t)info.uncompressed_size, '\0');
        int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), (unsigned)data.size());
        unzCloseCurrentFile(zip);
        // A short read or a negative error code differs from the expected size and drops the
        // member; an empty member is kept as an empty string.
        if (got == (int)data.size()) parts[n.substr(5)] = data;
    }
    unzClose(zip);
    return parts;
}

std::vector<fs::path> Documents(const std::vector<std::string>& folders, const std::string& extension)
{
    std::vector<fs::path> found;
    for (auto const& f : folders) {
        fs::path dir = fs::path(Corpus()) / f;
        // A corpus may hold only some of the folders; an absent one adds nothing.
        if (!fs::is_directory(dir)) continue;
        for (auto const& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == extension) found.push_back(e.path());
    }
    // Directory iteration has no specified order, so sorting keeps runs comparable.
    std::sort(found.begin(), found.end());
    return found;
}

// The words of a text, each followed by one space: units below 32 separate words as white
// space does; a unit beyond ASCII is kept as its UTF-8 bytes.
std::string Words(const std::u16string& text)
{
    std::string out;
    // Starting as if after a space drops leading white space, and a run of it yields one space: "
    // a\t\tb" becomes "a b ".
    bool space = true;
    for (size_t i = 0; i < text.size(); i++) {
        char32_t u = text[i];
        // Joins a surrogate pair and consumes its second unit: D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600, written below as F0 9F 98 80.
        if ((u & 0xFC00) == 0xD800 && i + 1 < text.size()) u = 0x10000 + ((u - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (u <= 32 || u == 0xA0) {
            if (!space) out += ' ';
            space = true;
            continue;
        }
        space = false;
        if (u < 0x80) {
            out += (char)u;
        } else if (u < 0x800) {
            out += (char)(0xC0 | (u >> 6));
            out += (char)(0x80 | (u & 0x3F));
        } else if (u < 0x10000) {
            out += (char)(0xE0 | (u >> 12));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        } else {
            out += (char)(0xF0 | (u >> 18));
            out += (char)(0x80 | ((u >> 12) & 0x3F));
            out += (char)(0x80 | ((u >> 6) & 0x3F));
            out += (char)(0x80 | (u & 0x3F));
        }
    }
    // Closes the last word, so texts that differ only in trailing white space compare equal.
    if (!space) out += ' ';
    return out;
}

// The same for a UTF-8 text.
std::string Words(const std::string& text)
{
    std::string out;
    bool space = true;
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char b = (unsigned char)text[i];
        // C2 A0 is the UTF-8 form of U+00A0. Both bytes are consumed as one space, to match the
        // UTF-16 overload; other bytes from 0x80 up are copied unchanged.
        bool nbsp = b == 0xC2 && i + 1 < text.size() && (unsigned char)text[i + 1] == 0xA0;
        if (b <= 32 || nbsp) {
            if (nbsp) i++;
            if (!space) out += ' ';
            space = true;
            continue;
        }
        space = false;
        out += (char)b;
    }
    if (!space) out += ' ';
    return out;
}

std::string ReadFile(const fs::path& p)
{
    // Binary mode keeps the bytes as stored. A file that can't be opened yields an empty string.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(WordMLCorpus, EveryPackageStoryEnds)
{
    if (!fs::is_directory(Corpus())) GTEST_SKIP() << "no corpus at " << Corpus();
    auto docs = Documents({"python-docx", "docxjs", "textract", "apache-tika"}, ".docx");
    if (docs.empty()) GTEST_SKIP() << "no .docx under " << Corpus();
    int walked = 0;
    for (auto const& path : docs) {
        SCOPED_TRACE(path.string());
        auto parts = WordParts(path.string());
        if (!parts.count("document.xml")) continue; // encrypted or not a Word package
        // A new reader for each document keeps the state of one from reaching the next.
        wordml::TreeReader r;
        try {
            xmlNode* root = r.Parse(parts["document.xml"]);
            // Fonts, styles and numbering are optional parts, passed as null when absent. They are
            // parsed first because Prepare takes them together with the main part.
            xmlNode* fonts = parts.count("fontTable.xml") ? r.Parse(parts["fontTable.xml"]) : nullptr;
            xmlNode* styles = parts.count("styles.xml") ? r.Parse(parts["styles.xml"]) : nullptr;
            xmlNode* lists = parts.count("numbering.xml") ? r.Parse(parts["numbering.xml"]) : nullptr;
            if (!r.Prepare(root, fonts, styles, lists)) continue;
            // Everything but the main part is added, including the font, style and numbering
            // parts, which are parsed a second time here.
            for (auto const& [name, text] : parts)
                if (name != "document.xml") r.AddPart(name, r.Parse(text));
        } catch (CFail& f) {
            // Records the failure without ending the test, so the remaining documents are still
            // walked.
            ADD_FAILURE() << "preparing failed with " << f.fError;
            continue;
        }
        EXPECT_TRUE(r.WalkAll());
        EXPECT_EQ(r.fLastCode, 0);
        walked++;
        // Where the corpus has the plain text of a document, its words come in its order.
        fs::path plain = fs::path(path).replace_extension(".txt");
        if (fs::exists(plain)) {
            // Both sides go through Words, so line breaks, tabs and spacing may differ, but not
            // the words or their order.
            EXPECT_EQ(Words(r.fMainText), Words(ReadFile(plain)));
        }
    }
    // Documents that were skipped don't count, so a run that walked none fails instead of passing
    // unnoticed.
    EXPECT_GT(walked, 0);
}

TEST(WordMLCorpus, EveryWord2003DocumentStoryEnds)
{
    if (!fs::is_directory(Corpus())) GTEST_SKIP() << "no corpus at " << Corpus();
    auto docs = Documents({"word2003", "apache-tika"}, ".xml");
    if (docs.empty()) GTEST_SKIP() << "no Word 2003 XML under " << Corpus();
    int walked = 0;
    for (auto const& path : docs) {
        SCOPED_TRACE(path.string());
        wordml::TreeReader r;
        xmlNode* root = r.Parse(ReadFile(path));
        // The folders may hold other XML, so a file that gives no root, or a root other than
        // w:wordDocument, is passed over.
        if (!root || !VerifyNode(root, "w", "wordDocument")) continue;
        try {
            // Here fonts, styles and lists are children of the one root, not separate parts.
            if (!r.Prepare(root, FindChildren(root->children, "w", "fonts", 0),
                           FindChildren(root->children, "w", "styles", 0),
                           FindChildren(root->children, "w", "lists", 0)))
                continue;
            // Takes the place of the AddPart loop of the package test, and like it runs after
            // Prepare and before WalkAll.
            r.Stories2003();
        } catch (CFail& f) {
            ADD_FAILURE() << "preparing failed with " << f.fError;
            continue;
        }
        EXPECT_TRUE(r.WalkAll());
        EXPECT_EQ(r.fLastCode, 0);
        walked++;
    }
    EXPECT_GT(walked, 0);
}

} // namespace
