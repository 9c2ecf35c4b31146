/*
 * Holds the inline node tests and searches of wordml against the library's general functions,
 * which serve as the reference. Typically a small document is parsed, Elements flattens it into a
 * list, and each node is put to both versions with names that fit, nearly fit or do not occur.
 * Where agreement alone could hide a shared failure, a fixed expectation is added. The entity test
 * parses its own text and so frees its own document.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <libxml/parser.h>

#include "BXMLUtilities.h"
#include "TL_WordML_match.h"
#include "TL_WordML_walker.h"
#include "WordMLFixtures.h"

namespace {

// Every element of the tree, in document order.
void Elements(xmlNode* n, std::vector<xmlNode*>& out)
{
    for (; n; n = n->next) {
        // Only elements are listed and descended into, so whatever hangs under an entity reference
        // stays out of the list.
        if (n->type == XML_ELEMENT_NODE) out.push_back(n);
        if (n->type == XML_ELEMENT_NODE) Elements(n->children, out);
    }
}

// The inline tests must answer exactly what the library's forgiving tests answer: a
// document is read the same whichever of them the reader asks.
TEST(WordMLMatch, ElementTestsAnswerAsTheLibrary)
{
    // The names differ from those asked for by case, by a hyphen at the start, middle or end, or
    // by having no prefix.
    wordml::Fragment doc("<w:body><w:P/><w:sect-Pr/><w:-p/><w:Choice/><w:pPr/><wx:sub-section/><p/>"
                         "<aml:annotation/><w:r-/><w:b/></w:body>");
    ASSERT_NE(doc.Root(), nullptr);
    std::vector<xmlNode*> nodes;
    Elements(doc.Root(), nodes);
    const char* const prefixes[] = {nullptr, "w", "W", "wx", "aml", "x"};
    const char* const names[] = {"p", "P", "sectPr", "sect-pr", "-p", "choice", "ppr", "sub-section",
                                 "subsection", "annotation", "r", "b", "", "body", "pp"};
    // Eleven elements, six prefixes and fifteen names make 990 comparisons. VerifyNode's result is
    // reduced to zero or not zero first.
    for (xmlNode* n : nodes)
        for (const char* prefix : prefixes)
            for (const char* name : names)
                EXPECT_EQ(wordml::Is(n, prefix, name), VerifyNode(n, prefix, name) != 0)
                    << (const char*)n->name << " " << (prefix ? prefix : "(any)") << ":" << name;
    EXPECT_FALSE(wordml::Is(nullptr, "w", "p"));
    EXPECT_FALSE(wordml::Is(doc.Root(), "w", nullptr));
}

TEST(WordMLMatch, SearchesFindWhatTheLibraryFinds)
{
    wordml::Fragment doc("<w:body><w:tbl><w:tr><w:tc><w:p><w:r><w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
                         "<w:p><w:pPr><w:sectPr w:id=\"1\"/></w:pPr></w:p><w:txbx><w:p><w:r/></w:p></w:txbx>"
                         "<w:sectPr w:id=\"2\"/></w:body>");
    ASSERT_NE(doc.Root(), nullptr);
    std::vector<xmlNode*> nodes;
    Elements(doc.Root(), nodes);
    const char* const names[] = {"sectPr", "r", "t", "tc", "p", "body", "none"};
    for (xmlNode* n : nodes) {
        for (const char* name : names) {
            // For an empty element such as w:sectPr the starting node is null, so that case is
            // compared as well.
            EXPECT_EQ(wordml::Child(n->children, "w", name), FindChildren(n->children, "w", name, 0)) << name;
            EXPECT_EQ(wordml::Descendant(n->children, "w", name), FindChildren(n->children, "w", name, 1)) << name;
            EXPECT_EQ(wordml::Descendant(n, "w", name), FindChildren(n, "w", name, 1)) << name;
            EXPECT_EQ(wordml::Ancestor(n, "w", name), FindParent(n, "w", name, 0)) << name;
            // The 2 counts the prefix and name pairs after it, which Ancestor takes as a list.
            // From the run in the table, w:body lies beyond w:tbl, so the pairs matter there.
            EXPECT_EQ(wordml::Ancestor(n, "w", name, {{"w", "txbx"}, {"w", "tbl"}}),
                      FindParent(n, "w", name, 2, "w", "txbx", "w", "tbl"))
                << name;
        }
    }
}

// An entity reference is no element: what it stands for hangs under its declaration, and
// a search that climbs back through parents would leave the body there.
TEST(WordMLMatch, SearchGoesOnAfterAnEntityReference)
{
    const std::string xml =
        "<?xml version=\"1.0\"?><!DOCTYPE w:body [<!ENTITY e \"<w:b/>\">]>"
        "<w:body xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:p>&e;<w:r/></w:p><w:sectPr/></w:body>";
    xmlDoc* doc = nullptr;
    ASSERT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0);
    xmlNode* body = xmlDocGetRootElement(doc);
    // The name b occurs only in the entity's value, so it compares how both searches treat the
    // content of a reference.
    for (const char* name : {"sectPr", "r", "b"})
        EXPECT_EQ(wordml::Descendant(body->children, "w", name), FindChildren(body->children, "w", name, 1)) << name;
    // Equality would also hold if both found nothing. This element follows the paragraph with the
    // reference, so finding it shows that the search came back out.
    EXPECT_NE(wordml::Descendant(body->children, "w", "sectPr"), nullptr);
    xmlFreeDoc(doc);
}

TEST(WordMLMatch, SkippedBranchShortcutAgrees)
{
    const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
    wordml::Fragment doc("<w:r " + mc + "><mc:AlternateContent><mc:Choice/><mc:Choice/><mc:Fallback/>"
                         "<mc:Fallback/></mc:AlternateContent><mc:AlternateContent><mc:Choice/><mc:choice/>"
                         "</mc:AlternateContent><w:Fallback/><w:t>x</w:t></w:r>");
    ASSERT_NE(doc.Root(), nullptr);
    std::vector<xmlNode*> nodes;
    Elements(doc.Root(), nodes);
    int skipped = 0;
    for (xmlNode* n : nodes) {
        EXPECT_EQ(WordMLSkippedBranchFast(n), WordMLSkippedBranch(n)) << (const char*)n->name;
        // Counted so that two versions answering false throughout could not pass. The first block
        // keeps its first Fallback, the second its first Choice; w:Fallback is in another
        // namespace and adds nothing.
        skipped += WordMLSkippedBranch(n) ? 1 : 0;
    }
    EXPECT_EQ(skipped, 4); // two Choices before a Fallback, the second Fallback, the second Choice
}

} // namespace
