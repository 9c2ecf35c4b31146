// Parts from anywhere through the XML utilities: mutated documents, entity tricks and deep
// nesting are parsed, walked and read attribute by attribute; none may crash or run away.
#include <gtest/gtest.h>

#include <string>

#include "BAlloc.h"
#include "BXMLUtilities.h"
#include "Mutator.h"
#include "TestFolder.h"

namespace {

// Well-formed seed for the mutations. It holds a negative number and the largest signed 32-bit
// one, an on/off word, a date, an exponent, an entity and multi-byte UTF-8 characters, so the
// different readers have something to work on.
const char kPart[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:document xmlns:w=\"urn:w\" xmlns:r=\"urn:r\"><w:body><w:p w:rsidR=\"00AB12CD\">"
    "<w:pPr><w:jc w:val=\"center\"/><w:spacing w:before=\"-240\" w:after=\"2147483647\"/></w:pPr>"
    "<w:r><w:rPr><w:b w:val=\"off\"/><w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">caf\xC3\xA9 &amp; "
    "\xE4\xB8\xAD</w:t></w:r><w:bookmarkStart w:id=\"0\" w:name=\"x\"/><w:ins w:date=\"2008-03-01T12:30:00Z\"/>"
    "<w:tab w:pos=\"1.5e3\"/></w:p></w:body></w:document>";

// Walks every element and reads its attributes in all forms.
void Walk(xmlNode* node)
{
    // Siblings are handled by the loop and children by recursion, so stack use follows nesting
    // depth and not the number of elements.
    for (; node; node = node->next) {
        // Attributes exist on elements only. The test also keeps the walk out of entity
        // references, whose child pointer leads to the entity's declaration.
        if (node->type != XML_ELEMENT_NODE) continue;
        short found = 0;
        for (xmlAttr* a = node->properties; a; a = a->next) {
            const char* name = (const char*)a->name;
            GetPropAsChar(node, name, found);
            GetPropAsBool(node, name, found);
            GetPropAsLong(node, name, found);
            GetPropAsDouble(node, name, found);
            GetPropAsDate(node, name, found);
            // The absent name comes first, so the reader has to go on to the second.
            GetPropAsLong(node, found, 2, "missing", name);
        }
        // The text belongs to the caller and can be null, as for an empty element.
        char* text = GetContentAsChar(node);
        XFree(text);
        GetContentAsLong(node);
        VerifyValNode(node, "w", "b");
        uint32_t flags = 0;
        node2OnOrOff(node, flags, 4);
        FindParent(node, "w", "body", 1, "w", "tbl");
        FindSibling(node, "w", "p", "w", "pPr");
        Walk(node->children);
    }
}

void ParseAndWalk(const std::string& bytes)
{
    xmlDoc* doc = nullptr;
    // A failed parse must leave no tree behind. After a successful one the tree is freed here.
    if (ParseXMLMemory(bytes.data(), bytes.size(), doc) != 0) {
        EXPECT_EQ(doc, nullptr);
        return;
    }
    ASSERT_NE(doc, nullptr);
    xmlNode* root = xmlDocGetRootElement(doc);
    Walk(root);
    // The seed has no such element, so the search has to run through the whole tree.
    FindChildren(root, "w", "nothing", 1);
    xmlFreeDoc(doc);
}

} // namespace

TEST(XMLFuzz, MutatedPartsParseAndWalkSafely)
{
    CMutator m(0x584D4C);
    for (int i = 0; i < 2000; i++) {
        SCOPED_TRACE(i);
        // Each round starts again from the seed, so damage does not pile up.
        ParseAndWalk(m.Mutate(kPart));
    }
}

TEST(XMLFuzz, EntitiesAndNestingStayBounded)
{
    // Entities that would grow without bound, or read outside the document, are not expanded.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\">";
    // Values start as ten placeholder characters, which the next loop swaps for ten references to
    // the entity before. Fully expanded, a is 10 characters, b 100 and k 100000000000.
    for (char c = 'b'; c <= 'k'; c++)
        laughs += std::string("<!ENTITY ") + c + " \"" + std::string(10, '&') + "\">";
    for (char c = 'b'; c <= 'k'; c++) {
        std::string refs;
        for (int k = 0; k < 10; k++) refs += std::string("&") + (char)(c - 1) + ";";
        size_t at = laughs.find(std::string("<!ENTITY ") + c + " ");
        laughs.replace(laughs.find('"', at) + 1, 10, refs);
    }
    laughs += "]><d>&k;</d>";
    ParseAndWalk(laughs);
    CTestFolder outside;
    CTestFolder::Write(outside / "secret.txt", "outside");
    ParseAndWalk("<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"file://" + outside / "secret.txt" +
                 "\">]><d>&x;</d>");
    ParseAndWalk("<?xml version=\"1.0\"?><!DOCTYPE d SYSTEM \"http://example.invalid/d.dtd\"><d/>");
    // The parser's depth limit has to stop this one, or Walk would recurse 100000 levels. The next
    // document is much shallower and carries an attribute value far longer than the readers'
    // buffer.
    ParseAndWalk(Nested("<w:p xmlns:w=\"urn:w\">", "</w:p>", 100000, "x"));
    ParseAndWalk(Nested("<a>", "</a>", 200, "<b c=\"" + std::string(100000, 'v') + "\"/>"));
    std::string wide = "<w:r xmlns:w=\"urn:w\">";
    for (int i = 0; i < 20000; i++) wide += "<w:t a=\"" + std::to_string(i) + "\">x</w:t>";
    ParseAndWalk(wide + "</w:r>");
}
