// Every picture and drawing of the real documents translates, and its shape text stays a
// well-formed RTF group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "BFailure.h"
#include "BPictureBuilder.h"
#include "BRelationship.h"
#include "BXMLUtilities.h"
#include "Corpus.h"

namespace fs = std::filesystem;

namespace {

// Widens bytes one for one, so a UTF-8 sequence becomes one unit per byte rather than one
// character. The count stops at 255, the capacity of the array, and the rest of a longer string is
// dropped without an error.
HFSUniStr255 Uni(const std::string& s)
{
    HFSUniStr255 u;
    std::memset(&u, 0, sizeof u);
    for (unsigned char c : s)
        if (u.length < 255) u.unicode[u.length++] = c;
    return u;
}

// Unescaped braces balance and never close more than was opened; markers are whole.
void CheckShapeText(const std::string& s, const std::string& where)
{
    int depth = 0;
    for (size_t i = 0; i < s.size(); i++) {
        // A backslash takes the next character with it, so \} is text and not a closing brace. For
        // a control word such as \sp this skips only the s, which does not affect the count.
        if (s[i] == '\\') {
            i++;
            continue;
        }
        if (s[i] == '{') depth++;
        if (s[i] == '}') depth--;
        ASSERT_GE(depth, 0) << where;
    }
    EXPECT_EQ(depth, 0) << where;
    // Each opening marker needs a closing one somewhere after it. The search restarts one
    // character on, and two openers may be satisfied by the same closer.
    for (size_t at = s.find("UUTT8SS"); at != std::string::npos; at = s.find("UUTT8SS", at + 1))
        EXPECT_NE(s.find("VV9WW", at), std::string::npos) << where;
}

// The last two counts are independent: one picture can add to both or to neither.
struct Tally {
    int pictures = 0, withText = 0, withBytes = 0;
};

// Siblings are walked by the loop and children by recursion, so a null node simply ends the walk.
// A matched element is not descended into, which means a pict nested inside an object is not built
// or counted separately.
void BuildAll(xmlNode* node, const std::string& where, Tally& tally)
{
    for (xmlNode* n = node; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (VerifyNode(n, "w", "drawing") || VerifyNode(n, "w", "pict") || VerifyNode(n, "w", "object")) {
            CPictureBuilder picture(n);
            tally.pictures++;
            if (picture.fRTFData) {
                tally.withText++;
                EXPECT_EQ(picture.fFlag, 1);
                // The string is built from the stored size, so the check covers exactly that many
                // bytes and does not rely on a terminating zero.
                CheckShapeText(std::string((const char*)picture.fRTFData, picture.fRTFSize), where);
            }
            if (picture.fPicSize) tally.withBytes++;
            continue;
        }
        BuildAll(n->children, where, tally);
    }
}

std::vector<fs::path> Documents(const char* extension)
{
    std::vector<fs::path> found;
    std::error_code ec;
    // With the error code form, a folder that cannot be opened yields the end iterator, and the
    // result is an empty list instead of an exception.
    for (auto it = fs::recursive_directory_iterator(MARLET_CORPUS, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && it->path().extension() == extension) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes runs and their failure output repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

TEST(ShapeCorpus, WordPackagesTranslate)
{
    SKIP_WITHOUT_CORPUS("");
    Tally tally;
    int opened = 0;
    for (const fs::path& path : Documents(".docx")) {
        // The folder with its slash is never longer than the full path, so this limit keeps both
        // names within the 255 units that Uni can hold.
        if (path.string().size() > 250) continue;
        CRelationshipsTable table(nullptr);
        // The global points at an object on this iteration's stack. It has to be cleared before
        // the table goes out of scope, on the failure path as well.
        gRelationshipsTable = &table;
        HFSUniStr255 name = Uni(path.filename().string()), folder = Uni(path.parent_path().string() + "/");
        try {
            table.UpdateUnzipper(&name, &folder, "word", 0);
            table.UpdateRelationship("document.xml", 1);
        } catch (CFail&) {
            gRelationshipsTable = nullptr;
            continue; // an encrypted or broken package: not ours to test
        }
        xmlDoc* doc = nullptr;
        xmlNode* root = nullptr;
        if (table.LoadAsXML("word/document.xml", doc, root) == 0) {
            opened++;
            // The table is still installed while the pictures are built, and the document is freed
            // only after the walk has finished with its nodes.
            BuildAll(root, path.string(), tally);
            xmlFreeDoc(doc);
        }
        gRelationshipsTable = nullptr;
    }
    // These floors keep the test from passing on nothing: if no package opened, no check above
    // would ever run.
    EXPECT_GT(opened, 50);
    EXPECT_GT(tally.pictures, 20);
    EXPECT_GT(tally.withText, 5);
    EXPECT_GT(tally.withBytes, 10);
}

TEST(ShapeCorpus, Word2003DocumentsTranslate)
{
    SKIP_WITHOUT_CORPUS("");
    Tally tally;
    for (const fs::path& path : Documents(".xml")) {
        if (path.filename().string().find("WORD") == std::string::npos) continue;
        std::ifstream in(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        xmlDoc* doc = nullptr;
        if (ParseXMLMemory(data.data(), data.size(), doc) != 0) continue;
        // A document without a root gives null here, which BuildAll accepts.
        BuildAll(xmlDocGetRootElement(doc), path.string(), tally);
        xmlFreeDoc(doc);
    }
    EXPECT_GT(tally.pictures, 0);
}
