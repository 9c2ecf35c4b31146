// Paragraph properties: one w:pPr of either dialect into the paragraph record, with the
// paragraph style laid over the section, paragraph and character records.
#include <cstring>
#include <string>

#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_lists.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

namespace {

using Word = TWordCode;

// Copies the attribute's text into out and answers true. On false, out keeps its earlier value, so
// callers that reuse one string across attributes read it only after a true answer.
bool Attr(xmlNode* node, const char* name, std::string& out)
{
    short found = 0;
    char* v = GetPropAsChar(node, name, found);
    if (!found || !v) return false;
    out = v;
    return true;
}

// Tries the spellings in the order given and takes the first one present, so one call serves both
// dialects. When none is there, out is left alone and the caller's inherited value survives.
bool Number(xmlNode* node, std::initializer_list<const char*> names, long& out)
{
    for (const char* name : names) {
        short found = 0;
        long v = GetPropAsLong(node, name, found);
        if (found) {
            out = v;
            return true;
        }
    }
    return false;
}

// A long can be 64 bits wide, so a plain cast could wrap. This one stops at the ends of the range:
// 3000000000 becomes 2147483647 instead of a negative number.
int32_t Clamp32(long v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }

// Each distance has a unit field beside it: 0 for the plain attributes, -1 for those counted in
// lines. Value and unit are set and marked together, so a unit inherited from a style never stays
// behind with a new number. The line-counted attribute is read second and therefore wins when an
// element carries both.
void ReadSpacing(xmlNode* n, XRule& rule)
{
    uint64_t* bits = &rule.changeBits;
    long v = 0;
    if (Number(n, {"before"}, v)) {
        rule.spaceBefore = ClampShort(v);
        rule.spaceBeforeUnit = 0;
        BbitSet(bits, kRuleSpaceBefore);
        BbitSet(bits, kRuleSpaceBeforeUnit);
    }
    if (Number(n, {"beforeLines", "before-lines"}, v)) {
        rule.spaceBefore = ClampShort(v);
        rule.spaceBeforeUnit = -1;
        BbitSet(bits, kRuleSpaceBefore);
        BbitSet(bits, kRuleSpaceBeforeUnit);
    }
    if (Number(n, {"after"}, v)) {
        rule.spaceAfter = ClampShort(v);
        rule.spaceAfterUnit = 0;
        BbitSet(bits, kRuleSpaceAfter);
        BbitSet(bits, kRuleSpaceAfterUnit);
    }
    if (Number(n, {"afterLines", "after-lines"}, v)) {
        rule.spaceAfter = ClampShort(v);
        rule.spaceAfterUnit = -1;
        BbitSet(bits, kRuleSpaceAfter);
        BbitSet(bits, kRuleSpaceAfterUnit);
    }
    long line = 0;
    bool hasLine = Number(n, {"line"}, line);
    if (hasLine) {
        rule.leading = ClampShort(line);
        BbitSet(bits, kRuleLeading);
    }
    // The rule only chooses how the leading is to be read, and it may come without a line
    // attribute. The comparison ignores case and hyphens, so "at-least" below also matches the
    // spelling "atLeast".
    short found = 0;
    char* r = GetPropAsChar(n, found, 2, "lineRule", "line-rule");
    if (found) {
        if (Compare(r, "auto") == 0) {
            // With "auto" and no line attribute the leading goes back to 0, so an inherited
            // distance is not read in the new unit. "exact" and "at-least" keep whatever leading
            // the record holds.
            rule.leading = hasLine ? ClampShort(line) : 0;
            rule.leadingUnit = -1;
        } else if (Compare(r, "exact") == 0) {
            rule.leadingUnit = 1;
        } else if (Compare(r, "at-least") == 0) {
            rule.leadingUnit = 0;
        }
        BbitSet(bits, kRuleLeadingUnit);
    }
}

// Works from a table that ties the spellings of each indent to its field and change bit. The
// character-based indents have fields of their own, so an element with both left and leftChars
// fills both. An absent attribute leaves the inherited indent and its bit untouched.
void ReadIndents(xmlNode* n, XRule& rule)
{
    const struct {
        std::initializer_list<const char*> names;
        int32_t XRule::*field;
        long bit;
    } indents[] = {
        {{"left"}, &XRule::indentLeft, kRuleIndentLeft},
        {{"leftChars", "left-chars"}, &XRule::indentLeftCh, kRuleIndentLeftCh},
        {{"right"}, &XRule::indentRight, kRuleIndentRight},
        {{"rightChars", "right-chars"}, &XRule::indentRightCh, kRuleIndentRightCh},
        {{"hanging"}, &XRule::indentHanging, kRuleIndentHanging},
        {{"hangingChars", "hanging-chars"}, &XRule::indentHangingCh, kRuleIndentHangingCh},
        {{"firstLine", "first-line"}, &XRule::indentFirst, kRuleIndentFirst},
        {{"firstLineChars", "first-line-chars"}, &XRule::indentFirstCh, kRuleIndentFirstCh},
    };
    for (const auto& i : indents) {
        long v = 0;
        if (Number(n, i.names, v)) {
            rule.*i.field = Clamp32(v);
            BbitSet(&rule.changeBits, i.bit);
        }
    }
}

// Edits the stops the record already holds, usually inherited from a style: a "clear" entry
// removes one and other entries add one. The result is therefore the inherited list as changed by
// the paragraph, not just the paragraph's own stops.
void ReadTabs(xmlNode* tabs, XRule& rule)
{
    static const Word justs[] = {{"left", 0}, {"center", 1}, {"right", 2}, {"decimal", 4},
                                 {"bar", 5}, {"list", 6}, {"num", 6}};
    static const Word leaders[] = {{"none", 0}, {"dot", 46}, {"hyphen", 45}, {"underscore", 95},
                                   {"heavy", 61}, {"middle-dot", -91}};
    XTabs& t = rule.tabs;
    // The stored count is forced into 0 to kMaxTabs before it is used as an index into the table.
    int count = t.tabs < 0 ? 0 : t.tabs > (int)kMaxTabs ? (int)kMaxTabs : t.tabs;
    std::string text;
    for (xmlNode* n = tabs->children; n; n = n->next) {
        if (!wordml::Is(n, "w", "tab")) continue;
        XTab stop = {0, 0, 0, 0};
        bool clear = false;
        if (Attr(n, "val", text)) {
            if (Compare(text.c_str(), "clear") == 0) clear = true;
            else FindWord(justs, text.c_str(), stop.tabJust);
        }
        if (Attr(n, "leader", text)) FindWord(leaders, text.c_str(), stop.tabLead);
        long pos = 0;
        // An entry without a position can neither add nor clear a stop, so it is passed over
        // before the table is touched.
        if (!Number(n, {"pos"}, pos)) continue;
        // Stops being cleared go through the same clamping as stops being added, so the comparison
        // below works on values in their stored form.
        stop.tabIndent = ClampShort(pos);
        if (clear) {
            // Only the stops in use are searched; the first at that position goes.
            for (int i = 0; i < count; i++)
                if (t.tab[i].tabIndent == stop.tabIndent) {
                    // Closes the gap. With three stops and the first one cleared, two move down,
                    // the count drops to 2 and slot 2 is zeroed. For the last stop the move is
                    // zero bytes long.
                    std::memmove(&t.tab[i], &t.tab[i + 1], sizeof(XTab) * (size_t)(count - i - 1));
                    count--;
                    t.tab[count] = XTab{0, 0, 0, 0};
                    break;
                }
        } else if (count < kMaxTabs) {
            // New stops go at the end in document order, with no sorting and no merging of equal
            // positions. Once the table is full, further ones are dropped.
            t.tab[count++] = stop;
        }
    }
    t.tabs = (int16_t)count;
    BbitSet(&rule.changeBits, kRuleTabs);
}

// The first w:ptab in the element's subtree, with an explicit stack.
xmlNode* FindPositionalTab(xmlNode* root)
{
    // Goes down through children and climbs back by parent links, so depth costs neither recursion
    // nor memory. Only elements are entered.
    xmlNode* n = root;
    while (n) {
        if (wordml::Is(n, "w", "ptab")) return n;
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && n != root && !n->next) n = n->parent;
        // Coming back to the root ends the search before its siblings are looked at; the caller
        // walks those itself.
        if (!n || n == root) return nullptr;
        n = n->next;
    }
    return nullptr;
}

} // namespace

// Looks in the properties first and then in the siblings after them, which hold the paragraph's
// runs. The node must not be null.
xmlNode* CWordMLImporter::FindParagraphPositionalTab(xmlNode* pPr)
{
    // Every chunk of a paragraph reads its properties again: the answer for the last
    // paragraph is kept so a paragraph of many runs is searched once.
    int32_t tag = GetNodeUniqueTag(pPr);
    // Both address and tag must agree, since an address alone can be used again for another node.
    // A null answer is kept too, so a paragraph without such a tab is not searched again.
    if (pPr == fPtabOwner && tag == fPtabOwnerTag) return fPtab;
    xmlNode* found = FindPositionalTab(pPr);
    for (xmlNode* s = pPr->next; s && !found; s = s->next) found = FindPositionalTab(s);
    fPtabOwner = pPr;
    fPtabOwnerTag = tag;
    fPtab = found;
    return found;
}

// Turns the positional tab into an ordinary stop in slot 0 and makes it the only one. The caller
// comes here only while the record has no stops, so none is overwritten. The page record must
// already hold the section's width and margins.
void CWordMLImporter::ReadPositionalTab(xmlNode* pPr, XPage& page, XRule& rule)
{
    xmlNode* ptab = FindParagraphPositionalTab(pPr);
    if (!ptab) return;
    static const Word aligns[] = {{"left", 0}, {"center", 1}, {"right", 2}};
    static const Word leaders[] = {{"none", 0}, {"dot", 46}, {"hyphen", 45}, {"underscore", 95},
                                   {"middleDot", -91}};
    XTab& stop = rule.tabs.tab[0];
    stop = XTab{0, 0, 0, 0};
    std::string text;
    // -1 means that no known alignment was named. The stop then keeps justification 0, and the
    // position below falls to the last case of each choice, as for "left".
    short align = -1;
    if (Attr(ptab, "alignment", text)) FindWord(aligns, text.c_str(), align);
    if (align >= 0) stop.tabJust = align;
    if (Attr(ptab, "leader", text)) FindWord(leaders, text.c_str(), stop.tabLead);
    if (Attr(ptab, "relativeTo", text)) {
        // Stops are measured from the left margin, so the text width places center and right.
        long width = (long)page.pageWidth - page.leftMargin - page.rightMargin;
        long pos = 0;
        if (Compare(text.c_str(), "margin") == 0) {
            // With a page width of 12240 and margins of 1440 on both sides, the text width is
            // 9360: center lands at 4680 and right at 9360.
            pos = align == 1 ? width / 2 : align == 2 ? width : 0;
        } else if (Compare(text.c_str(), "indent") == 0) {
            // Relative to the indents, a right indent of 720 moves the right stop from 9360 to
            // 8640, and a left stop sits at the left indent. These are the indents known so far,
            // since an ind element later in the properties has not been read yet.
            pos = align == 1 ? width / 2 : align == 2 ? width - rule.indentRight : rule.indentLeft;
        }
        stop.tabIndent = ClampShort(pos);
    }
    rule.tabs.tabs = 1;
    BbitSet(&rule.changeBits, kRuleTabs);
}

// Collects the level and the list number first and looks up the definition only after the loop,
// because the two may come in either order. Whichever is absent keeps the value inherited from the
// style.
void CWordMLImporter::ReadListMembership(xmlNode* listPr, XRule& rule)
{
    XLevel& level = rule.level;
    std::string text;
    long v = 0;
    for (xmlNode* n = listPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "ilvl")) {
            // Levels run from 0 to 8; another number names no level.
            if (Number(n, {"val"}, v) && v >= 0 && v < kListLevels) level.ilvl = (int16_t)v;
        } else if (wordml::Is(n, "w", "ilfo") || wordml::Is(n, "w", "numId")) {
            if (Number(n, {"val"}, v)) level.ls = Clamp32(v);
        } else if (wordml::Is(n, "wx", "t")) {
            // The record only borrows this text: fNumberTexts owns it, and copies of the record
            // share the pointer. An empty text gives null.
            if (Attr(n, "val", text)) level.listText = fNumberTexts.Get(text.c_str(), level.listTextLength);
            if (Number(n, {"wTabBefore"}, v)) level.wTabBefore = ClampShort(v);
            if (Number(n, {"wTabAfter"}, v)) level.wTabAfter = ClampShort(v);
        } else if (wordml::Is(n, "wx", "font")) {
            // The strict comparison leaves room for the closing zero. A name that does not fit is
            // dropped whole, not cut to a different font name.
            if (Attr(n, "val", text) && text.size() < sizeof level.font) Bstrcpy(level.font, text.c_str(), sizeof level.font);
        }
    }
    // The level is tested again because it may come from the record and not from this element, and
    // it is about to index the definition's levels. A list number without a definition still
    // leaves the membership recorded.
    if (fListDefs && level.ilvl >= 0 && level.ilvl < kListLevels) {
        TListDef* def = fListDefs->GetOverridedListDef(level.ls);
        // The level's own paragraph settings go in at this point of the walk, so spacing or
        // indents that follow in the same properties override them.
        if (def) ApplyParagraphChanges(rule, def->fDef.listLevel[level.ilvl].levelRule);
    }
    BbitSet(&rule.changeBits, kRuleLevel);
}

// Goes through the children once in document order, each writing over what the record holds, so a
// later element wins. A style is passed when the run and section properties found inside are to be
// read into that style's own records.
void CWordMLImporter::BuildParagraph(xmlNode* pPr, XPage& page, XRule& rule, XForm& form, TStyle* style,
                                     short reset)
{
    // The record arrives rebuilt from its defaults and styles; their change bits stay, so
    // what the paragraph inherits is stored with it.
    (void)reset;
    if (!pPr) return;
    rule.uniqueBits = (uint32_t)GetNodeUniqueTag(pPr);
    uint64_t* bits = &rule.changeBits;
    std::string text;
    long v = 0;
    for (xmlNode* n = pPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "pStyle")) {
            // The schema puts pStyle first among the properties. Applied here, the style forms the
            // base that the paragraph's direct settings then change.
            if (Attr(n, "val", text)) ApplyParagraphStyle(text.c_str(), page, rule, form, 0);
        } else if (wordml::IsOn(n, "w", "keepNext")) {
            // Several switches share this field and its single change bit: 1 keeps lines together,
            // 2 keeps with the next paragraph, 4 breaks the page before. Each is added with OR so
            // that the others, inherited or just read, survive.
            rule.keepandPageBreak |= 2;
            BbitSet(bits, kRuleKeepandPageBreak);
        } else if (wordml::IsOn(n, "w", "keepLines")) {
            rule.keepandPageBreak |= 1;
            BbitSet(bits, kRuleKeepandPageBreak);
        } else if (wordml::IsOn(n, "w", "pageBreakBefore")) {
            rule.keepandPageBreak |= 4;
            BbitSet(bits, kRuleKeepandPageBreak);
        } else if (wordml::Is(n, "w", "framePr")) {
            node2Frame(n, &rule.frame);
            rule.frameType = 1;
            BbitSet(bits, kRuleFrame);
            BbitSet(bits, kRuleFrameType);
        } else if (wordml::Is(n, "w", "widowControl")) {
            short found = 0;
            short on = GetPropAsBool(n, "val", found);
            // Only an explicit "off" acts, by clearing flag 8: a field of 0x0B becomes 0x03.
            // Otherwise the inherited setting stands.
            if (found && !on) {
                rule.keepandPageBreak &= ~8;
                BbitSet(bits, kRuleKeepandPageBreak);
            }
        } else if (wordml::Is(n, "w", "listPr") || wordml::Is(n, "w", "numPr")) {
            ReadListMembership(n, rule);
        } else if (wordml::IsOn(n, "w", "suppressLineNumbers")) {
            rule.keepandPageBreak |= 0x10;
            BbitSet(bits, kRuleKeepandPageBreak);
        } else if (wordml::Is(n, "w", "pBdr")) {
            const struct {
                const char* name;
                XBorder XRule::*border;
                long bit;
                short side;
            } sides[] = {{"top", &XRule::borderTop, kRuleBorderTop, 1},
                         {"left", &XRule::borderLeft, kRuleBorderLeft, 8},
                         {"bottom", &XRule::borderBottom, kRuleBorderBottom, 2},
                         {"right", &XRule::borderRight, kRuleBorderRight, 4}};
            // Remembered so that the set of sides is marked only when it grows. With top (1)
            // inherited, reading top again leaves 1 and no mark, while adding bottom (2) gives 3
            // and marks it.
            int16_t before = rule.borderType;
            for (xmlNode* b = n->children; b; b = b->next)
                for (const auto& s : sides)
                    if (wordml::Is(b, "w", s.name)) {
                        node2Border(b, &(rule.*s.border), nullptr);
                        rule.borderType |= s.side;
                        BbitSet(bits, s.bit);
                        break;
                    }
            if (rule.borderType != before) BbitSet(bits, kRuleBorderType);
        } else if (wordml::Is(n, "w", "shd")) {
            RGBColor fore, back;
            node2Shade(n, &rule.shading, fore, back);
            rule.shadingType = 1;
            BbitSet(bits, kRuleShading);
            BbitSet(bits, kRuleShadingType);
        } else if (wordml::Is(n, "w", "tabs")) {
            ReadTabs(n, rule);
        } else if (wordml::IsOn(n, "w", "suppressAutoHyphens")) {
            rule.keepandPageBreak |= 0x20;
            BbitSet(bits, kRuleKeepandPageBreak);
        } else if (wordml::Is(n, "w", "bidi")) {
            // Both answers are stored and marked, so a paragraph can switch off a direction
            // inherited from its style.
            rule.direction = node2YesOrNo(n) ? 1 : 0;
            BbitSet(bits, kRuleDirection);
        } else if (wordml::Is(n, "w", "spacing")) {
            ReadSpacing(n, rule);
        } else if (wordml::Is(n, "w", "ind")) {
            ReadIndents(n, rule);
        } else if (wordml::Is(n, "w", "contextualSpacing")) {
            rule.contextualSpacing = node2YesOrNo(n);
            BbitSet(bits, kRuleContextualSpacing);
        } else if (wordml::Is(n, "w", "jc")) {
            if (Attr(n, "val", text)) {
                rule.justification = char2jcValue(text.c_str());
                BbitSet(bits, kRuleJustification);
            }
        } else if (wordml::Is(n, "w", "outlineLvl")) {
            // Levels are stored one higher in the low byte, and the limit of 254 keeps the sum
            // inside it. With 0x0105 inherited, a val of 2 gives 0x0103.
            if (Number(n, {"val"}, v) && v >= 0 && v < 255) {
                // The level replaces an inherited one; a subdocument mark above it stays.
                int16_t mark = (int16_t)(rule.outlineLevelOrSubdocument & ~0xFF);
                rule.outlineLevelOrSubdocument = (int16_t)(mark | (v + 1));
                BbitSet(bits, kRuleOutlineLevel);
            }
        } else if (wordml::Is(n, "w", "rPr")) {
            // Without a style these are skipped here, so the form record passed in is not changed
            // by them.
            if (style) BuildRun(n, style->fForm, style, 0);
        } else if (wordml::Is(n, "w", "sectPr")) {
            if (style) BuildSection(n, style->fPage, style, 0);
        } else if (wordml::Is(n, "w", "kinsoku") || wordml::Is(n, "w", "wordWrap") ||
                   wordml::Is(n, "w", "overflowPunct") || wordml::Is(n, "w", "topLinePunct") ||
                   wordml::Is(n, "w", "autoSpaceDE") || wordml::Is(n, "w", "autoSpaceDN") ||
                   wordml::Is(n, "w", "adjustRightInd") || wordml::Is(n, "w", "snapToGrid") ||
                   wordml::Is(n, "w", "suppressOverlap") || wordml::Is(n, "w", "textDirection") ||
                   wordml::Is(n, "w", "textAlignment") || wordml::Is(n, "w", "divId") ||
                   wordml::Is(n, "w", "cnfStyle")) {
            // ignored
        } else if (rule.tabs.tabs == 0) {
            // Reached by a child that no branch above took, and only while the record has no
            // stops. The names in the ignored list end before this test. Once a stop is made, the
            // count of 1 keeps later children from coming here.
            ReadPositionalTab(pPr, page, rule);
        }
    }
}
