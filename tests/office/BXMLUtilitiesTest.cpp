/*
 * Checks the helpers that parse XML with libxml2, find nodes and read attributes, content and
 * flags from the tree. Doc parses a small text and owns the tree, and the tests reach a node by
 * its place in that text, which works because the inputs have no whitespace between elements. The
 * attribute readers report through found whether the attribute is present, apart from the value
 * they return. The last two tests call ParseXMLMemory themselves, free the results and use
 * HookScope to watch how fatal errors are passed on.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BXMLUtilities.h"
#include "TestFolder.h"

namespace {

// A parsed document freed with the test.
struct Doc {
    // Owned here, so nodes taken from the tree are valid only while the Doc lives. A Doc must not
    // be copied, as both copies would free the same tree.
    xmlDoc* doc = nullptr;
    // ASSERT cannot be used in a constructor, so a failed parse is recorded and the test runs on.
    // Root gives null when there is no tree.
    explicit Doc(std::string const& xml) { EXPECT_EQ(ParseXMLMemory(xml.data(), xml.size(), doc), 0) << xml; }
    ~Doc() { if (doc) xmlFreeDoc(doc); }
    xmlNode* Root() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// Goes into a root element's start tag, so that the w: prefix in the test texts is bound to a
// namespace.
char const* const kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Returns n itself when it is an element, and null when none follows.
xmlNode* FirstElement(xmlNode* n)
{
    while (n && n->type != XML_ELEMENT_NODE) n = n->next;
    return n;
}

} // namespace

TEST(XMLUtilities, VerifyNodeMatchesPrefixAsWrittenAndLooseNames)
{
    Doc d(std::string("<w:body ") + kW + "><w:p/>text<q/></w:body>");
    xmlNode* p = FirstElement(d.Root()->children);
    xmlNode* text = p->next;
    xmlNode* bare = text->next;
    struct Case { xmlNode* node; char const* prefix; char const* name; short expect; };
    // Prefix and name ignore case, and a null prefix accepts a node with or without one. The
    // unprefixed q does not match w. A text node and a null node give 0.
    Case cases[] = {
        {p, "w", "p", 1}, {p, "W", "P", 1}, {p, nullptr, "p", 1}, {p, "a", "p", 0}, {p, "w", "r", 0},
        {bare, "w", "q", 0}, {bare, nullptr, "q", 1}, {text, nullptr, "text", 0}, {nullptr, nullptr, "p", 0},
    };
    for (Case const& c : cases)
        EXPECT_EQ(VerifyNode(c.node, c.prefix, c.name), c.expect) << (c.prefix ? c.prefix : "null") << ":" << c.name;
    // The forgiving comparison skips one "-" per position.
    Doc dash("<w-val/>");
    EXPECT_EQ(VerifyNode(dash.Root(), nullptr, "WVAL"), 1);
}

TEST(XMLUtilities, VerifyValNodeReadsTheValAttribute)
{
    Doc d(std::string("<w:r ") + kW + "><w:b/><w:i w:val=\"0\"/><w:u w:val=\"on\"/></w:r>");
    xmlNode* b = FirstElement(d.Root()->children);
    // An element without the attribute counts as on. A result of 0 means either that the value is
    // off or that the element is a different one, as the last check shows.
    EXPECT_EQ(VerifyValNode(b, "w", "b"), 1);
    EXPECT_EQ(VerifyValNode(b->next, "w", "i"), 0);
    EXPECT_EQ(VerifyValNode(b->next->next, "w", "u"), 1);
    EXPECT_EQ(VerifyValNode(b, "w", "i"), 0);
}

TEST(XMLUtilities, FindChildrenStartsAtTheNodeAndWalksDepthFirst)
{
    Doc d(std::string("<w:body ") + kW +
          "><w:tbl><w:tr><w:p id=\"inner\"/></w:tr></w:tbl><w:p id=\"outer\"><w:p id=\"nested\"/></w:p></w:body>");
    xmlNode* first = d.Root()->children;
    short found = 0;
    EXPECT_STREQ((char const*)FindChildren(first, "w", "p", 0)->name, "p");
    // The last argument chooses the depth. With 0 only the node and its following siblings are
    // searched, so the answer is outer. With 1 the search goes down into the table first and meets
    // inner before it.
    EXPECT_STREQ(GetPropAsChar(FindChildren(first, "w", "p", 0), "id", found), "outer");
    EXPECT_STREQ(GetPropAsChar(FindChildren(first, "w", "p", 1), "id", found), "inner");
    xmlNode* outer = FindChildren(first, "w", "p", 0);
    EXPECT_EQ(FindChildren(outer, "w", "p", 1), outer); // the node itself
    EXPECT_EQ(FindChildren(first, "w", "x", 1), nullptr);
    EXPECT_EQ(FindChildren(nullptr, "w", "p", 1), nullptr);
}

TEST(XMLUtilities, FindParentStopsAtStopElements)
{
    Doc d(std::string("<w:body ") + kW +
          "><w:p><w:tbl><w:tc><w:r id=\"inCell\"/></w:tc></w:tbl><w:r id=\"inPara\"/></w:p></w:body>");
    xmlNode* p = FirstElement(d.Root()->children);
    xmlNode* tc = FirstElement(FirstElement(p->children)->children);
    xmlNode* inCell = FirstElement(tc->children);
    xmlNode* inPara = FirstElement(FirstElement(p->children)->next);
    EXPECT_EQ(FindParent(inCell, "w", "p", 0), p);
    // The 1 is the number of stop pairs that follow. The climb from the cell's run meets w:tc
    // before w:p and ends with null, while the run directly in the paragraph has no cell above it.
    EXPECT_EQ(FindParent(inCell, "w", "p", 1, "w", "tc"), nullptr);
    EXPECT_EQ(FindParent(inPara, "w", "p", 1, "w", "tc"), p);
    // A stop element is never answered, even when it also matches.
    EXPECT_EQ(FindParent(inCell, "w", "tc", 1, "w", "tc"), nullptr);
    EXPECT_EQ(FindParent(d.Root(), "w", "p", 0), nullptr);
    // Climbs to the first named element, then looks for the second name among its direct children:
    // the body holds p.
    EXPECT_EQ(FindSibling(inCell, "w", "body", "w", "p"), p);
    EXPECT_EQ(FindSibling(inCell, "w", "body", "w", "r"), nullptr); // not searched deeper
}

TEST(XMLUtilities, AttributeReaders)
{
    struct BoolCase { char const* value; short expect; };
    // The accepted words ignore case, and other values, even 2, read as 0. found is 1 for all of
    // them, because it tells that the attribute exists and not that its value made sense.
    BoolCase bools[] = {{"YES", 1}, {"On", 1}, {"t", 1}, {"1", 1}, {"true", 1}, {"-1", 1},
                        {"false", 0}, {"2", 0}, {"", 0}, {"off", 0}};
    for (BoolCase const& c : bools) {
        Doc d(std::string("<e v=\"") + c.value + "\"/>");
        short found = 0;
        EXPECT_EQ(GetPropAsBool(d.Root(), "v", found), c.expect) << c.value;
        EXPECT_EQ(found, 1);
    }
    Doc d("<e a=\"-42abc\" b=\"12.7\" c=\"2.5e3\" z=\"\"/>");
    short found = 0;
    // Reading stops at the first character that cannot belong to a whole number, so -42abc gives
    // -42 and 12.7 gives 12.
    EXPECT_EQ(GetPropAsLong(d.Root(), "a", found), -42);
    EXPECT_EQ(GetPropAsLong(d.Root(), "b", found), 12);
    // A missing attribute gives 0 or null with found 0. That sets it apart from the empty z below,
    // which gives an empty string with found 1.
    EXPECT_EQ(GetPropAsLong(d.Root(), "missing", found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(GetPropAsBool(d.Root(), "missing", found), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(GetPropAsChar(d.Root(), "missing", found), nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_STREQ(GetPropAsChar(d.Root(), "z", found), "");
    EXPECT_EQ(found, 1);
    EXPECT_DOUBLE_EQ(GetPropAsDouble(d.Root(), "c", found), 2500.0);
    EXPECT_DOUBLE_EQ(GetPropAsDouble(d.Root(), "b", found), 12.7);

    // Numbers are read in the C locale whatever the process's locale says.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8")) {
        // These locales write a decimal comma, so a reader that followed them would stop at the
        // dot and give 12. The check runs only where one of the two is installed.
        EXPECT_DOUBLE_EQ(GetPropAsDouble(d.Root(), "b", found), 12.7);
        // setlocale acts on the whole process, so the setting would otherwise reach later tests.
        std::setlocale(LC_NUMERIC, "C");
    }
}

TEST(XMLUtilities, VarargReadersAnswerTheFirstPresentName)
{
    Doc d(std::string("<w:tc ") + kW + " w:w=\"120\" h=\"7\" flag=\"on\" name=\"x\"/>");
    short found = 0;
    // Attributes are matched by local name, so "w" finds w:w.
    EXPECT_EQ(GetPropAsLong(d.Root(), found, 2, "w", "h"), 120);
    EXPECT_EQ(found, 1);
    // Names are tried in the order given and the first one present decides. The count must equal
    // the number of names passed, since a variadic function cannot check it.
    EXPECT_EQ(GetPropAsLong(d.Root(), found, 2, "none", "h"), 7);
    EXPECT_EQ(GetPropAsLong(d.Root(), found, 2, "none", "other"), 0);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(GetPropAsBool(d.Root(), found, 2, "none", "flag"), 1);
    EXPECT_STREQ(GetPropAsChar(d.Root(), found, 3, "a", "b", "name"), "x");
    EXPECT_DOUBLE_EQ(GetPropAsDouble(d.Root(), found, 1, "h"), 7.0);
    // With a count of 0 there is nothing to look for, which is answered like a missing attribute.
    EXPECT_EQ(GetPropAsChar(d.Root(), found, 0), nullptr);
    EXPECT_EQ(found, 0);
}

TEST(XMLUtilities, CharacterBufferHoldsAtMost2047Characters)
{
    // The two lengths lie on either side of the limit: 2047 characters and a closing null make
    // 2048.
    std::string fits(2047, 'x'), over(2048, 'y');
    Doc d("<e a=\"" + fits + "\" b=\"" + over + "\"/>");
    short found = 0;
    char* a = GetPropAsChar(d.Root(), "a", found);
    // Building a std::string from null is undefined, so the test has to end here if there is no
    // text.
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a), fits);
    EXPECT_EQ(GetPropAsChar(d.Root(), "b", found), nullptr);
    // Too long differs from missing: the null comes with found 1. GetPropAsLong likewise gives 0
    // with found 1, so a zero alone does not prove that the value was read.
    EXPECT_EQ(found, 1);
    EXPECT_EQ(GetPropAsLong(d.Root(), "b", found), 0);
    EXPECT_EQ(found, 1);
}

TEST(XMLUtilities, GetCharAsLong)
{
    struct Case { char const* s; int32_t len; short hex; int32_t expect; };
    // Hex digits count in upper case only, so 1f stops after the 1, and -1A is -(16 + 10) = -26.
    // The length bounds the read, so 123 with length 2 gives 12. Text without usable digits gives
    // 0. 4294967297 is 2^32 + 1 and wraps to 1.
    Case cases[] = {
        {"1F", 2, 1, 31}, {"1f", 2, 1, 1}, {"FF00", 2, 1, 255}, {"-1A", 3, 1, -26}, {"12.7", 4, 0, 12},
        {"-42abc", 6, 0, -42}, {"123", 2, 0, 12}, {"", 0, 0, 0}, {"A", 1, 0, 0}, {"-", 1, 0, 0},
        // 32-bit arithmetic wraps instead of overflowing.
        {"4294967297", 10, 0, 1},
    };
    for (Case const& c : cases) EXPECT_EQ(GetCharAsLong(c.s, c.len, c.hex), c.expect) << c.s;
}

TEST(XMLUtilities, ContentReaders)
{
    Doc d("<r><t>caf\xC3\xA9 \xE4\xB8\xAD</t><n>-17x</n><e/></r>");
    xmlNode* t = FirstElement(d.Root()->children);
    char* text = GetContentAsChar(t);
    ASSERT_NE(text, nullptr);
    // UTF-8 becomes one byte per character: the accented e turns into 0xE9, and the Chinese
    // character, which has no such byte, into a question mark.
    EXPECT_STREQ(text, "caf\xE9 ?");
    XFree(text);
    EXPECT_EQ(GetContentAsLong(t->next), -17);
    // An empty element gives null, not an empty string.
    EXPECT_EQ(GetContentAsChar(t->next->next), nullptr);
    EXPECT_EQ(GetContentAsLong(t->next->next), 0);
    EXPECT_EQ(GetContentAsChar(nullptr), nullptr);
}

TEST(XMLUtilities, UniqueTagIsDrawnOnceAndKeptInTheTree)
{
    Doc d("<r><a/><b AutoUniqueTag=\"123456\"/></r>");
    xmlNode* a = FirstElement(d.Root()->children);
    // A drawn tag is at least 0x7fff. The second call has to return the same one, so it is
    // remembered for the node, though not as an attribute, as the end of the test shows.
    int32_t first = GetNodeUniqueTag(a);
    EXPECT_GE(first, 0x7fff);
    EXPECT_EQ(GetNodeUniqueTag(a), first);
    // A tag written in the document is taken as it is, as long as it is there.
    xmlNode* b = a->next;
    EXPECT_EQ(GetNodeUniqueTag(b), 123456);
    // xmlRemoveProp unlinks and frees the attribute. From here on the tag must come from a draw
    // and stay the same across calls.
    xmlRemoveProp(xmlHasProp(b, (xmlChar const*)kUniqueTagAttr));
    int32_t drawn = GetNodeUniqueTag(b);
    EXPECT_GE(drawn, 0x7fff);
    EXPECT_EQ(GetNodeUniqueTag(b), drawn);
    // Drawing leaves the element's attributes as they were.
    EXPECT_EQ(a->properties, nullptr);
    EXPECT_EQ(b->properties, nullptr);
}

TEST(XMLUtilities, OnOffFlags)
{
    Doc d(std::string("<w:r ") + kW + "><w:b/><w:i w:val=\"0\"/><w:u w:val=\"off\"/><w:s w:val=\"true\"/></w:r>");
    xmlNode* b = FirstElement(d.Root()->children);
    // On sets the mask bits and off clears them, and other bits stay: 0x10 with mask 0x03 gives
    // 0x13, and clearing 0x01 then gives 0x12. The return value is the state read from the node,
    // where a missing w:val means on.
    uint32_t flags = 0x10;
    EXPECT_EQ(node2OnOrOff(b, flags, 0x03), 1);
    EXPECT_EQ(flags, 0x13u);
    EXPECT_EQ(node2OnOrOff(b->next, flags, 0x01), 0);
    EXPECT_EQ(flags, 0x12u);
    EXPECT_EQ(node2OnOrOff(b->next->next, flags, 0x12), 0);
    EXPECT_EQ(flags, 0x00u);
    EXPECT_EQ(node2YesOrNo(b), 1);
    EXPECT_EQ(node2YesOrNo(b->next->next->next), 1);
    EXPECT_EQ(node2YesOrNo(b->next), 0);
}

namespace {

// Global because the hook is a plain function registered without a context pointer. HookScope
// resets both variables.
int gHookCalls = 0;
bool gHookThrows = false;

// Levels below fatal are warnings and errors the parser can recover from, and they are not
// counted. The count goes up before Failure is called, so a hook that raises is counted too.
void CountingHook(void*, xmlError* error)
{
    if (!error || error->level < XML_ERR_FATAL) return;
    gHookCalls++;
    if (gHookThrows) Failure(kFailSilent, __LINE__, __FILE__);
}

// Resets the counters and installs the hook for one scope. The destructor removes it even when an
// ASSERT ends the test early, so later tests do not run with it.
struct HookScope {
    HookScope(bool throws)
    {
        gHookCalls = 0;
        gHookThrows = throws;
        xmlSetStructuredErrorFunc(nullptr, CountingHook);
    }
    ~HookScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

} // namespace

TEST(XMLUtilities, ParseHandsFatalErrorsToTheHookAfterTheLibraryReturns)
{
    for (bool throws : {false, true}) {
        HookScope scope(throws);
        std::string bad = "<a><b></a>";
        // Starts as a junk non-null pointer, so the check below proves that a failed parse sets it
        // to null.
        xmlDoc* doc = reinterpret_cast<xmlDoc*>(1);
        // The hook raising its failure from inside the parser would unwind through C frames;
        // it is called afterwards, once.
        EXPECT_EQ(ParseXMLMemory(bad.data(), bad.size(), doc), kFailSilent);
        EXPECT_EQ(doc, nullptr);
        EXPECT_EQ(gHookCalls, 1);
        std::string good = "<a><b/></a>";
        EXPECT_EQ(ParseXMLMemory(good.data(), good.size(), doc), 0);
        ASSERT_NE(doc, nullptr);
        xmlFreeDoc(doc);
        // Still 1, because a good document brings no fatal error to the hook.
        EXPECT_EQ(gHookCalls, 1);
    }
}

TEST(XMLUtilities, ParseRefusesHostileDocuments)
{
    HookScope scope(false);
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
    char prev = 'a';
    for (char c = 'b'; c <= 'k'; c++) {
        laughs += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; i++) laughs += std::string("&") + prev + ";";
        laughs += "\">";
        prev = c;
    }
    laughs += "]><l v=\"&k;\">&k;</l>";
    xmlDoc* doc = nullptr;
    // Either outcome passes: a refusal with kFailSilent, or a tree that keeps the reference
    // unexpanded.
    short code = ParseXMLMemory(laughs.data(), laughs.size(), doc);
    if (doc) {
        // Were it accepted, nothing may have been expanded into the tree.
        xmlNode* root = xmlDocGetRootElement(doc);
        // A root without children passes too, as the fallback equals the expected type.
        EXPECT_EQ(root->children ? root->children->type : XML_ENTITY_REF_NODE, XML_ENTITY_REF_NODE);
        xmlFreeDoc(doc);
    } else {
        EXPECT_EQ(code, kFailSilent);
    }

    // External entities and DTDs are never loaded: neither the entity's text nor the DTD's
    // default attribute reaches the tree.
    CTestFolder outside;
    CTestFolder::Write(outside / "secret.txt", "outside");
    CTestFolder::Write(outside / "a.dtd", "<!ATTLIST a from CDATA \"dtd\">");
    std::string external = "<!DOCTYPE a SYSTEM \"" + outside / "a.dtd" + "\" [<!ENTITY e SYSTEM \"" +
                           outside / "secret.txt" + "\">]><a>&e;</a>";
    // The document itself must still be accepted, with its external parts left out.
    ASSERT_EQ(ParseXMLMemory(external.data(), external.size(), doc), 0);
    // libxml2 allocates this string, so it is released with xmlFree and not with XFree.
    xmlChar* content = xmlNodeGetContent(xmlDocGetRootElement(doc));
    EXPECT_STREQ((char const*)content, "");
    xmlFree(content);
    // The DTD gives the attribute a default value, so it would appear on the element if the DTD
    // had been read.
    EXPECT_FALSE(xmlHasProp(xmlDocGetRootElement(doc), (const xmlChar*)"from"));
    xmlFreeDoc(doc);

    // Nesting beyond the library's limit is a fatal error, not a deep tree.
    std::string deep;
    for (int i = 0; i < 5000; i++) deep += "<d>";
    for (int i = 0; i < 5000; i++) deep += "</d>";
    EXPECT_EQ(ParseXMLMemory(deep.data(), deep.size(), doc), kFailSilent);
    // Empty input is an error as well, not an empty document.
    EXPECT_EQ(ParseXMLMemory("", 0, doc), kFailSilent);
}
