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

std::string Corpus()
{
    if (const char* env = std::getenv("MARLET_CORPUS"); env && *env) return env;
    return MARLET_CORPUS;
}

// The members of the package that the reader walks, with their texts.
std::map<std::string, std::string> WordParts(const std::string& path)
{
    std::map<std::string, std::string> parts;
    unzFile zip = unzOpen64(path.c_str());
    if (!zip) return parts;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[512];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        std::string n = name;
        if (n.rfind("word/", 0) != 0 || n.find('/', 5) != std::string::npos) continue;
        if (n.size() < 4 || n.compare(n.size() - 4, 4, ".xml") != 0) continue;
        if (info.uncompressed_size > 16u * 1024 * 1024 || unzOpenCurrentFile(zip) != UNZ_OK) continue;
        std::string data((size_t)info.uncompressed_size, '\0');
        int got = data.empty() ? 0 : unzReadCurrentFile(zip, data.data(), (unsigned)data.size());
        unzCloseCurrentFile(zip);
        if (got == (int)data.size()) parts[n.substr(5)] = data;
    }
    unzClose(zip);
    return parts;
}

// The reader over parts of a package or over one Word 2003 XML document, prepared as the
// Word importers prepare it.
class CorpusReader : public wordml::Reader {
public:
    ~CorpusReader() override
    {
        for (xmlDoc* d : fKept) xmlFreeDoc(d);
    }

    xmlNode* Parse(const std::string& text)
    {
        xmlDoc* doc = nullptr;
        if (ParseXMLMemory(text.data(), text.size(), doc) != 0 || !doc) return nullptr;
        fKept.push_back(doc);
        xmlNode* root = xmlDocGetRootElement(doc);
        if (root) ForgetUniqueTags(root);
        return root;
    }

    // The main part's root (w:document or w:wordDocument) with the parts around it.
    bool Prepare(xmlNode* root, xmlNode* fonts, xmlNode* styles, xmlNode* lists)
    {
        if (!root) return false;
        fRoot = root;
        fBody = FindChildren(root->children, "w", "body", 0);
        if (!fBody) return false;
        BuildFontsTable(fonts);
        BuildStylesTable(styles);
        BuildListDefsTable(lists);
        UpdateStylesTable();
        BuildAuthorsTable(fBody);
        BuildBackground(FindChildren(fRoot->children, "w", "bgPict", 0), fRoot);
        BaseSection();
        if (xmlNode* s = FindChildren(fBody->children, "w", "sectPr", 0)) BuildSection(s, fParams.page, nullptr, 1);
        fTableRows = new TTableRowsArray(this);
        fParagraphs = new TParagraphsArray(this);
        fHeaders = new TNodesArray;
        fFooters = new TNodesArray;
        fFootnotes = new TNodesArray;
        fEndnotes = new TNodesArray;
        fComments = new TNodesArray;
        fGraphics = new TNodesArray;
        fGraphics->BuildGraphicNodesArray(fBody->children);
        fScratchSize = kWordMLScratch2007;
        fScratch = (char*)XAlloc((unsigned long)fScratchSize);
        fText = (uint16_t*)XAlloc(kWordMLTextBytes);
        fParams.sheetCount = 1;
        return true;
    }

    // A Word 2003 XML document keeps its sub-stories inside the body.
    void Stories2003()
    {
        fHeaders->BuildHdrFtrNodesArray(fBody->children, nullptr, "hdr");
        fFooters->BuildHdrFtrNodesArray(fBody->children, nullptr, "ftr");
        fFootnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "footnote");
        fEndnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "endnote");
        fComments->BuildNodesArray(fBody->children, nullptr, nullptr, nullptr, 0, 0, "annotation");
    }

    void Story(const std::string& part, xmlNode* root)
    {
        if (!root) return;
        if (VerifyNode(root, "w", "hdr")) fHeaders->Append(new TNode(root, nullptr, part.c_str(), nullptr, 1, 0));
        else if (VerifyNode(root, "w", "ftr")) fFooters->Append(new TNode(root, nullptr, part.c_str(), nullptr, 1, 0));
        else if (VerifyNode(root, "w", "footnotes")) fFootnotes->BuildFtnEdnNodesArray(root->children, part.c_str(), "footnote");
        else if (VerifyNode(root, "w", "endnotes")) fEndnotes->BuildFtnEdnNodesArray(root->children, part.c_str(), "endnote");
        else if (VerifyNode(root, "w", "comments"))
            fComments->BuildNodesArray(root->children, nullptr, part.c_str(), nullptr, 0, 0, "comment");
    }

    // Every story to its end; false when one did not end within its bound.
    bool WalkAll()
    {
        const long kLimit = 2000000;
        wordml::Story s;
        Next(kStoryMain, s, kLimit);
        fMainText = Visible(s);
        if ((long)s.chunks.size() >= kLimit) return false;
        for (int16_t kind : {kStoryHeader, kStoryFooter, kStoryComment, kStoryFootnote, kStoryEndnote, kStoryGraphic}) {
            for (int n = 0; n < 10000 && Next(kind, s, kLimit); n++)
                if ((long)s.chunks.size() >= kLimit) return false;
        }
        return true;
    }

    // The text a reader of the document sees: without bookmark names and marks and without
    // the instructions of fields.
    static std::u16string Visible(const wordml::Story& s)
    {
        std::u16string out;
        bool instruction = false;
        for (auto const& c : s.chunks) {
            if (c.txtData == 80) continue;
            size_t from = 0;
            if (c.txtData == 81 && !c.text.empty() && c.text[0] == u'Q') from = 1;
            if (c.txtData == 24) {
                size_t brace = c.text.find(u'{');
                from = brace == std::u16string::npos ? c.text.size() : brace + 1;
            }
            for (size_t i = from; i < c.text.size(); i++) {
                char16_t u = c.text[i];
                if (u == 24) instruction = true;
                else if (u == 25 || u == 20) instruction = false;
                else if (!instruction) out += u;
            }
        }
        return out;
    }

    std::vector<xmlDoc*> fKept;
    std::u16string fMainText;
};

std::vector<fs::path> Documents(const std::vector<std::string>& folders, const std::string& extension)
{
    std::vector<fs::path> found;
    for (auto const& f : folders) {
        fs::path dir = fs::path(Corpus()) / f;
        if (!fs::is_directory(dir)) continue;
        for (auto const& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == extension) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The words of a text, each followed by one space: units below 32 separate words as white
// space does; a unit beyond ASCII is kept as its UTF-8 bytes.
std::string Words(const std::u16string& text)
{
    std::string out;
    bool space = true;
    for (size_t i = 0; i < text.size(); i++) {
        char32_t u = text[i];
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
        CorpusReader r;
        try {
            xmlNode* root = r.Parse(parts["document.xml"]);
            xmlNode* fonts = parts.count("fontTable.xml") ? r.Parse(parts["fontTable.xml"]) : nullptr;
            xmlNode* styles = parts.count("styles.xml") ? r.Parse(parts["styles.xml"]) : nullptr;
            xmlNode* lists = parts.count("numbering.xml") ? r.Parse(parts["numbering.xml"]) : nullptr;
            if (!r.Prepare(root, fonts, styles, lists)) continue;
            for (auto const& [name, text] : parts)
                if (name != "document.xml") r.Story(name, r.Parse(text));
        } catch (CFail& f) {
            ADD_FAILURE() << "preparing failed with " << f.fError;
            continue;
        }
        EXPECT_TRUE(r.WalkAll());
        EXPECT_EQ(r.fLastCode, 0);
        walked++;
        // Where the corpus has the plain text of a document, its words come in its order.
        fs::path plain = fs::path(path).replace_extension(".txt");
        if (fs::exists(plain)) {
            EXPECT_EQ(Words(r.fMainText), Words(ReadFile(plain)));
        }
    }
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
        CorpusReader r;
        xmlNode* root = r.Parse(ReadFile(path));
        if (!root || !VerifyNode(root, "w", "wordDocument")) continue;
        try {
            if (!r.Prepare(root, FindChildren(root->children, "w", "fonts", 0),
                           FindChildren(root->children, "w", "styles", 0),
                           FindChildren(root->children, "w", "lists", 0)))
                continue;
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
