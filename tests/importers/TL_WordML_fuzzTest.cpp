// Hostile trees through the whole reader: a document touching most of what it reads is
// changed element by element (copied, dropped, moved, wrapped, attributes set to extremes)
// and every story is walked. None may crash, run away or leak.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BFailure.h"
#include "Mutator.h"
#include "WordMLReader.h"

namespace {

// The pieces refer to each other, so that a change to one leaves a dangling or repeated reference
// in another: style H1 names list 1, whose w:ilst leads to definition 0, whose level 0 uses
// picture bullet 0. An element added here should keep such links whole, since the test first reads
// the document unchanged.
std::string Document()
{
    std::string styles =
        "<w:styles><w:style w:type=\"paragraph\" w:default=\"on\" w:styleId=\"Normal\"><w:rPr><w:sz w:val=\"20\"/></w:rPr></w:style>"
        "<w:style w:type=\"paragraph\" w:styleId=\"H1\"><w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/>"
        "<w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs><w:listPr><w:ilvl w:val=\"0\"/><w:ilfo w:val=\"1\"/></w:listPr></w:pPr></w:style>"
        "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:tblPr><w:tblStyleRowBandSize w:val=\"2\"/></w:tblPr>"
        "<w:tblStylePr w:type=\"firstRow\"><w:tcPr><w:shd w:val=\"clear\" w:fill=\"FF0000\"/></w:tcPr></w:tblStylePr>"
        "<w:tblStylePr w:type=\"band1Horz\"><w:rPr><w:b/></w:rPr></w:tblStylePr></w:style>"
        "<w:style w:type=\"character\" w:styleId=\"Em\"><w:rPr><w:i/><w:rFonts w:ascii=\"Arial\"/></w:rPr></w:style></w:styles>";
    std::string lists =
        "<w:lists><w:listPicBullet w:listPicBulletId=\"0\"><w:pict><v:shape id=\"b0\" style=\"width:9pt;height:9pt\"/></w:pict></w:listPicBullet>"
        "<w:listDef w:listDefId=\"0\"><w:plt w:val=\"HybridMultilevel\"/><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
        "<w:lvlText w:val=\"%1.\"/><w:lvlPicBulletId w:val=\"0\"/><w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr></w:lvl></w:listDef>"
        "<w:list w:ilfo=\"1\"><w:ilst w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"3\"/></w:lvlOverride></w:list></w:lists>";
    std::string fonts = "<w:fonts><w:font w:name=\"Arial\"><w:charset w:val=\"00\"/><w:family w:val=\"Swiss\"/></w:font></w:fonts>";
    // Used three times below: twice in the first row and once in the second, beside a cell whose
    // shape holds a text box with a paragraph of its own.
    std::string cell = "<w:tc><w:tcPr><w:tcW w:w=\"1000\" w:type=\"dxa\"/><w:gridSpan w:val=\"1\"/></w:tcPr>"
                       "<w:p><w:r><w:t>c</w:t></w:r></w:p></w:tc>";
    // Fields, table, notes, comment, header and footer nest paragraphs inside runs and section
    // properties, so a moved element can land in another story. The form field is spread over
    // sibling runs (begin, instruction, separate, end), and losing one of them leaves it
    // unbalanced.
    std::string body =
        "<w:p><w:pPr><w:pStyle w:val=\"H1\"/><w:spacing w:line=\"360\" w:line-rule=\"auto\"/></w:pPr>"
        "<w:r><w:rPr><w:rStyle w:val=\"Em\"/><w:lang w:val=\"he-IL\"/></w:rPr><w:t>(head)</w:t><w:tab/><w:br w:type=\"page\"/></w:r></w:p>"
        "<w:p><w:fldSimple w:instr=\"PAGE\"><w:r><w:t>1</w:t></w:r></w:fldSimple>"
        "<w:hyperlink w:anchor=\"a\"><w:r><w:t>link</w:t></w:r><w:bookmarkStart w:id=\"1\" w:name=\"in\"/></w:hyperlink>"
        "<w:r><w:fldChar w:fldCharType=\"begin\"><w:ffData><w:name w:val=\"T\"/><w:textInput><w:maxLength w:val=\"5\"/></w:textInput></w:ffData></w:fldChar></w:r>"
        "<w:r><w:instrText>FORMTEXT</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>"
        "<w:r><w:t>x</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>"
        "<aml:annotation aml:id=\"1\" w:type=\"Word.Insertion\" aml:author=\"A\" aml:createdate=\"2006-03-15T10:40:00Z\">"
        "<aml:content><w:r><w:t>ins</w:t></w:r></aml:content></aml:annotation>"
        "<w:r><w:sym w:font=\"Symbol\" w:char=\"F0B7\"/><w:noBreakHyphen/><w:softHyphen/></w:r></w:p>"
        "<w:tbl><w:tblPr><w:tblStyle w:val=\"Grid\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/></w:tblPr>"
        "<w:tblGrid><w:gridCol w:w=\"1000\"/><w:gridCol w:w=\"2000\"/></w:tblGrid>"
        "<w:tr><w:tblPrEx><w:jc w:val=\"center\"/></w:tblPrEx><w:trPr><w:cnfStyle w:val=\"100000000000\"/><w:trHeight w:val=\"300\"/></w:trPr>" +
        cell + cell + "</w:tr><w:tr>" + cell +
        "<w:tc><w:p><w:r><w:pict><v:shape id=\"tb\" style=\"width:20pt;height:20pt\"><v:textbox><w:txbxContent>"
        "<w:p><w:r><w:t>box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p></w:tc></w:tr></w:tbl>"
        "<w:p><w:r><w:t>n</w:t><w:footnote><w:p><w:r><w:footnoteRef/><w:t>note</w:t></w:r></w:p></w:footnote>"
        "<w:endnote><w:p><w:r><w:t>end</w:t></w:r></w:p></w:endnote></w:r>"
        "<w:r><mc:AlternateContent><mc:Choice Requires=\"x\"><w:t>c</w:t></mc:Choice><mc:Fallback><w:t>f</w:t></mc:Fallback></mc:AlternateContent></w:r>"
        "<w:r><aml:annotation aml:id=\"2\" w:type=\"Word.Comment\" aml:author=\"B\"><aml:content><w:p><w:r><w:t>comment</w:t></w:r></w:p></aml:content></aml:annotation></w:r></w:p>"
        "<w:p><w:pPr><w:sectPr><w:hdr w:type=\"odd\"><w:p><w:r><w:t>h</w:t></w:r></w:p></w:hdr>"
        "<w:ftr w:type=\"first\"><w:p><w:r><w:pgNum/></w:r></w:p></w:ftr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
        "<w:pgMar w:top=\"1440\" w:left=\"1800\"/><w:cols w:num=\"2\" w:space=\"720\"/><w:titlePg/><w:type w:val=\"next-page\"/></w:sectPr></w:pPr></w:p>"
        "<w:p><w:r><w:t>last</w:t></w:r></w:p>"
        "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/><w:lnNumType w:count-by=\"5\"/></w:sectPr>";
    // The prefixes w, v, aml and mc are declared nowhere in the pieces, so the root has to bind
    // them through kDocNs. Fonts, styles and lists are direct children of the root because the
    // test looks them up there.
    return std::string("<?xml version=\"1.0\"?><w:wordDocument ") + wordml::kDocNs + ">" + fonts + styles + lists +
           "<w:body>" + body + "</w:body></w:wordDocument>";
}

// Appends n, its later siblings and all elements below them, a parent before its children. Called
// with the root's children, it never lists the root itself.
void Elements(xmlNode* n, std::vector<xmlNode*>& out)
{
    for (; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        out.push_back(n);
        Elements(n->children, out);
    }
}

// A node counts as inside itself, which the move in Change relies on. The climb ends after the
// document node, whose parent is null.
bool Inside(xmlNode* n, xmlNode* ancestor)
{
    for (; n; n = n->parent)
        if (n == ancestor) return true;
    return false;
}

// Elements taken out of the tree: kept until the walk is over, since the namespaces they
// declare may serve elements that stay.
struct Removed {
    std::vector<xmlNode*> nodes;
    // xmlFreeNode takes the whole subtree with it. No node is freed twice: a removed one is
    // unlinked, and later changes pick only from what still hangs under the root.
    ~Removed()
    {
        for (xmlNode* n : nodes) xmlFreeNode(n);
    }
};

// One change of the tree; the root and the body stay where they are.
void Change(CMutator& m, xmlDoc* doc, Removed& removed)
{
    xmlNode* root = xmlDocGetRootElement(doc);
    std::vector<xmlNode*> all;
    // Collected anew for each change, since the one before may have added, moved or removed
    // elements.
    Elements(root->children, all);
    if (all.empty()) return;
    xmlNode* e = all[m.Below(all.size())];
    // Drawing the body uses up this change without altering the tree.
    if (VerifyNode(e, "w", "body")) return;
    // Numbers at or just past the limits of 16 and 32 bits (32768 is one more than a signed 16-bit
    // value holds), one of twenty digits too large for 64 bits, then malformed numbers, dates and
    // level texts.
    static const char* const kValues[] = {"", "-1", "0", "2147483647", "-2147483648", "99999999999999999999",
                                          "32768", "-32769", "1e308", "x", "none", "off", "F0", "2006-1",
                                          "9999-99-99T99:99:99Z", "#", "%1%2%3%4%5%6%7%8%9%10"};
    static const char* const kWrappers[] = {"tbl", "tr", "tc", "p", "r", "hyperlink", "fldSimple", "ins",
                                            "del", "txbxContent", "sectPr", "footnote", "hdr"};
    switch (m.Below(5)) {
    case 0: { // copied in place, a few times
        size_t times = 1 + m.Below(4);
        // The copy is deep, attributes and children included, so identifiers repeat. With times at
        // 4, five equal elements stand side by side.
        for (size_t i = 0; i < times; i++) xmlAddNextSibling(e, xmlCopyNode(e, 1));
        break;
    }
    case 1:
        xmlUnlinkNode(e);
        removed.nodes.push_back(e);
        break;
    case 2: { // moved under another element
        xmlNode* to = all[m.Below(all.size())];
        // Moving e below itself would close a loop in the tree and cut it off from the root.
        // Drawing e as its own target is caught here too.
        if (Inside(to, e)) break;
        xmlUnlinkNode(e);
        xmlAddChild(to, e);
        break;
    }
    case 3: { // an attribute set to an edge value
        if (!e->properties) break;
        size_t n = 0;
        for (xmlAttr* a = e->properties; a; a = a->next) n++;
        xmlAttr* a = e->properties;
        // Steps to the attribute drawn: with n = 3 and k = 2, two steps reach the third. As k
        // stays below n, a does not become null.
        for (size_t k = m.Below(n); k > 0; k--) a = a->next;
        const char* v = kValues[m.Below(sizeof kValues / sizeof *kValues)];
        // The table value is drawn either way; a draw of 0 replaces it with a text far longer than
        // any in the table.
        std::string value = m.Below(8) == 0 ? std::string(400, 'Z') : std::string(v);
        // Passing the attribute's own namespace and name replaces its value instead of adding a
        // second attribute. The namespace is null for those without a prefix, such as the shape's
        // style.
        xmlSetNsProp(e, a->ns, a->name, (const xmlChar*)value.c_str());
        break;
    }
    default: { // wrapped in a container of the body
        // The wrapper borrows the declaration on the root, which is never removed, so its
        // namespace outlives any other change.
        xmlNs* w = xmlSearchNs(doc, root, (const xmlChar*)"w");
        xmlNode* wrap = xmlNewNode(w, (const xmlChar*)kWrappers[m.Below(sizeof kWrappers / sizeof *kWrappers)]);
        // The wrapper goes in while e still marks the place; unlinking e first would lose the
        // position.
        xmlAddPrevSibling(e, wrap);
        xmlUnlinkNode(e);
        xmlAddChild(wrap, e);
        break;
    }
    }
}

TEST(WordMLFuzz, ChangedTreesAreWalkedToTheirEnd)
{
    const std::string text = Document();
    {
        // The unchanged document has to be prepared and walked first. The loop below skips
        // whatever is refused, so without this check a reader refusing everything would pass.
        wordml::TreeReader r;
        xmlNode* root = r.Parse(text);
        ASSERT_TRUE(root);
        ASSERT_TRUE(r.Prepare(root, FindChildren(root->children, "w", "fonts", 0),
                              FindChildren(root->children, "w", "styles", 0),
                              FindChildren(root->children, "w", "lists", 0)));
        r.Stories2003();
        ASSERT_TRUE(r.WalkAll());
        // This is the text of the body's final paragraph, so finding it shows that the walk got
        // past the table, notes and sections before it.
        EXPECT_NE(r.fMainText.find(u"last"), std::u16string::npos);
    }
    // Each seed parses the text again with its own mutator and reader, so changes do not add up
    // from one seed to the next, and the trace names the seed that failed.
    for (uint64_t seed = 1; seed <= 3000; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CMutator m(seed);
        wordml::TreeReader r;
        // Locals are destroyed in reverse order, so this must stay declared after r: xmlFreeNode
        // consults the node's document, which has to be alive still.
        Removed removed; // freed after the walk, before the reader frees the document
        xmlNode* root = r.Parse(text);
        ASSERT_TRUE(root);
        size_t changes = 1 + m.Below(10);
        for (size_t i = 0; i < changes; i++) Change(m, root->doc, removed);
        // Only preparation and the listing of stories may refuse, by returning false or by
        // throwing. The walk stays outside the try, so an exception from it fails the test.
        try {
            if (!r.Prepare(root, FindChildren(root->children, "w", "fonts", 0),
                           FindChildren(root->children, "w", "styles", 0),
                           FindChildren(root->children, "w", "lists", 0)))
                continue;
            r.Stories2003();
        } catch (CFail&) {
            continue; // a document refused while it is prepared is no walk
        }
        EXPECT_TRUE(r.WalkAll());
    }
}

} // namespace
