// Section properties and note settings of either dialect into the section record.
#include <string>

#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

namespace {

// Returns true only when the attribute is present and has a value. Otherwise out keeps its old
// contents, so callers that reuse one string for several attributes must test the result before
// reading it. The value is copied because the property reader hands back a shared buffer.
bool Attr(xmlNode* node, const char* name, std::string& out)
{
    short found = 0;
    char* v = GetPropAsChar(node, name, found);
    if (!found || !v) return false;
    out = v;
    return true;
}

// As with Attr, out is left alone when the attribute is absent. Callers pass the same variable
// again and again, so a stale number from an earlier read is still in it after a false return. A
// present zero returns true.
bool Number(xmlNode* node, const char* name, long& out)
{
    short found = 0;
    long v = GetPropAsLong(node, name, found);
    if (found) out = v;
    return found != 0;
}

// A size or margin of the page: a number held to the 16-bit field.
void Length(xmlNode* node, const char* name, int16_t& field, uint64_t* bits, long bit)
{
    long v = 0;
    // Without the attribute neither the field nor its change bit is touched, so the page keeps the
    // value it started with.
    if (!Number(node, name, v)) return;
    field = ClampShort(v);
    BbitSet(bits, bit);
}

void ReadPageBorders(xmlNode* n, XPage& page)
{
    uint64_t* bits = &page.changeBits;
    short found = 0;
    // Both spellings of the attribute are passed, so one call serves either dialect.
    char* v = GetPropAsChar(n, found, 2, "zOrder", "z-order");
    if (found) {
        if (Compare(v, "back") == 0) page.borderOptions |= 2;
        BbitSet(bits, kPageBorderOptions);
    }
    v = GetPropAsChar(n, found, 2, "offsetFrom", "offset-from");
    if (found) {
        if (Compare(v, "page") == 0) page.borderOptions |= 0x80;
        BbitSet(bits, kPageBorderOptions);
    }
    // Each row ties a child element to its border member, its change bit and its flag in
    // borderType. The flags are separate bits that add up: top and left together give 1 | 8 = 9.
    const struct {
        const char* name;
        XBorder XPage::*border;
        long bit;
        short side;
    } sides[] = {{"top", &XPage::borderTop, kPageBorderTop, 1},
                 {"left", &XPage::borderLeft, kPageBorderLeft, 8},
                 {"bottom", &XPage::borderBottom, kPageBorderBottom, 2},
                 {"right", &XPage::borderRight, kPageBorderRight, 4}};
    for (xmlNode* b = n->children; b; b = b->next)
        for (const auto& s : sides)
            if (wordml::Is(b, "w", s.name)) {
                // The four sides pass the same borderArt, so the page has one art value rather
                // than one for each side.
                node2Border(b, &(page.*s.border), &page.borderArt);
                page.borderType |= s.side;
                BbitSet(bits, s.bit);
                // The set of sides is stored with the sides, or no side would be drawn.
                BbitSet(bits, kPageBorderType);
                if (page.borderArt != 0) BbitSet(bits, kPageBorderArt);
                break;
            }
}

void ReadLineNumbers(xmlNode* n, XPage& page)
{
    XLineNumber& l = page.lineNumber;
    // The element's presence is enough to turn line numbering on, even with no attributes.
    l.hasLineNumber = 1;
    long v = 0;
    if (Number(n, "countBy", v)) l.countBy = ClampShort(v);
    // Read after the other spelling, so this one wins if both are present.
    if (Number(n, "count-by", v)) l.countBy = ClampShort(v);
    if (Number(n, "distance", v)) l.fromText = ClampShort(v);
    // The record holds the start one higher than the attribute: start="4" is stored as 5. The sum
    // is made in a long and then clamped.
    if (Number(n, "start", v)) l.startAt = ClampShort(v + 1);
    std::string text;
    if (Attr(n, "restart", text)) {
        const char* r = text.c_str();
        // Any value other than the two named ones gives 3; a missing attribute leaves restartType
        // as it was.
        if (Compare(r, "new-section") == 0) l.restartType = 2;
        else if (Compare(r, "continuous") == 0) l.restartType = 1;
        else l.restartType = 3;
    }
    // One bit covers the whole line number record, so it is set whichever attributes were found.
    BbitSet(&page.changeBits, kPageLineNumber);
}

void ReadPageNumbers(xmlNode* n, XPage& page)
{
    XPageNumber& p = page.pageNumber;
    p.hasPageNumber = 1;
    std::string text;
    if (Attr(n, "fmt", text)) p.format = char2numberFormatValue(text.c_str());
    long v = 0;
    // Presence decides, not the value: start="0" still restarts the numbering at 0. Without the
    // attribute the type becomes 1 and startAt is not changed.
    if (Number(n, "start", v)) {
        p.startAt = ClampShort(v);
        p.restartType = 2;
    } else {
        p.restartType = 1;
    }
    if (Number(n, "chapStyle", v)) {
        // One attribute fills both the flag and the level: chapStyle="2" stores 2 in each. The
        // separator is read only alongside it.
        p.hasChapterNumber = ClampShort(v);
        p.headingLevel = ClampShort(v);
        if (Attr(n, "chapSep", text)) p.separator = char2separatorValue(text.c_str());
    }
    BbitSet(&page.changeBits, kPagePageNumber);
}

void ReadColumns(xmlNode* n, XPage& page)
{
    uint64_t* bits = &page.changeBits;
    long v = 0;
    if (Number(n, "num", v)) {
        page.columns = ClampShort(v);
        BbitSet(bits, kPageColumns);
    }
    short found = 0;
    short on = GetPropAsBool(n, "sep", found);
    // The bit follows the attribute's presence, so an explicit false is recorded as a change and
    // can override a line set earlier.
    if (found) {
        page.lineBetweenColumns = on;
        BbitSet(bits, kPageLineBetweenColumns);
    }
    if (Number(n, "space", v)) {
        page.spaceBetweenColumns = ClampShort(v);
        BbitSet(bits, kPageSpaceBetweenColumns);
    }
    on = GetPropAsBool(n, "equalWidth", found);
    if (!found) return;
    // The record keeps the opposite sense of the attribute: equalWidth="0" is stored as 1. Single
    // column widths are read only in that case.
    page.notEqualWidthColumns = on ? 0 : 1;
    BbitSet(bits, kPageNotEqualWidthColumns);
    if (!page.notEqualWidthColumns) return;
    int column = 0;
    // The limit keeps the array index at 11 or below; further columns are ignored.
    for (xmlNode* c = n->children; c && column < 12; c = c->next) {
        if (!wordml::Is(c, "w", "col")) continue;
        if (Number(c, "w", v)) page.columnsDesc.columnWidth[column] = ClampShort(v);
        if (Number(c, "space", v)) page.columnsDesc.columnSpace[column] = ClampShort(v);
        // Only col elements reach this step, and one lacking a width or space still takes its
        // slot, so later columns keep their own index.
        column++;
    }
    BbitSet(bits, kPageColumnsDesc);
}

} // namespace

// Fills footnote and endnote settings alike and sets no change bit; BuildSection does that for the
// record it passed. Settings with no matching child keep their values.
void CWordMLImporter::BuildNote(xmlNode* notePr, XFootnote& note)
{
    // Set before the null test, so a call without properties still marks the record as having
    // notes.
    note.hasNotes = 1;
    if (!notePr) return;
    std::string text;
    long v = 0;
    for (xmlNode* n = notePr->children; n; n = n->next) {
        if (wordml::Is(n, "w", "pos")) {
            if (!Attr(n, "val", text)) continue;
            const char* p = text.c_str();
            // The one element feeds two fields: the first two values place notes on the page, the
            // last two in the document. An unknown value changes neither.
            if (Compare(p, "beneath-text") == 0) note.pagePlacement = 0;
            else if (Compare(p, "page-bottom") == 0) note.pagePlacement = 1;
            else if (Compare(p, "sect-end") == 0) note.docPlacement = 1;
            else if (Compare(p, "doc-end") == 0) note.docPlacement = 2;
        } else if (wordml::Is(n, "w", "numFmt")) {
            if (Attr(n, "val", text)) note.format = char2numberFormatValue(text.c_str());
        } else if (wordml::Is(n, "w", "numStart")) {
            if (Number(n, "val", v)) note.startAt = ClampShort(v);
        } else if (wordml::Is(n, "w", "numRestart")) {
            if (Attr(n, "val", text)) note.restartType = char2restartNumberValue(text.c_str());
        }
    }
}

void CWordMLImporter::BuildSection(xmlNode* sectPr, XPage& page, TStyle* style, short reset)
{
    (void)style;
    // Only the change bits are cleared. The values stay as the base that the section's properties
    // are laid over, and this happens even when sectPr is null, which then yields a page with no
    // changes marked.
    if (reset == 1) page.changeBits = 0;
    if (!sectPr) return;
    page.uniqueBits = (uint32_t)GetNodeUniqueTag(sectPr);
    uint64_t* bits = &page.changeBits;
    std::string text;
    for (xmlNode* n = sectPr->children; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (wordml::Is(n, "w", "footnotePr")) {
            BuildNote(n, page.footnote);
            BbitSet(bits, kPageFootnote);
        } else if (wordml::Is(n, "w", "endnotePr")) {
            BuildNote(n, page.endnote);
            BbitSet(bits, kPageEndnote);
        } else if (wordml::Is(n, "w", "pgSz")) {
            Length(n, "w", page.pageWidth, bits, kPagePageWidth);
            Length(n, "h", page.pageHeight, bits, kPagePageHeight);
            // Size and orientation are independent: without orient, a new width and height leave
            // the orientation and its bit alone.
            if (Attr(n, "orient", text)) {
                if (Compare(text.c_str(), "portrait") == 0) page.orientation = 0;
                else if (Compare(text.c_str(), "landscape") == 0) page.orientation = 1;
                BbitSet(bits, kPageOrientation);
            }
        } else if (wordml::Is(n, "w", "pgMar")) {
            // Each edge has its own bit, so an element naming just some of them overrides just
            // those.
            Length(n, "top", page.topMargin, bits, kPageTopMargin);
            Length(n, "right", page.rightMargin, bits, kPageRightMargin);
            Length(n, "bottom", page.bottomMargin, bits, kPageBottomMargin);
            Length(n, "left", page.leftMargin, bits, kPageLeftMargin);
            Length(n, "header", page.headerEdge, bits, kPageHeaderEdge);
            Length(n, "footer", page.footerEdge, bits, kPageFooterEdge);
            Length(n, "gutter", page.gutter, bits, kPageGutter);
        } else if (wordml::Is(n, "w", "pgBorders")) {
            ReadPageBorders(n, page);
        } else if (wordml::Is(n, "w", "lnNumType")) {
            ReadLineNumbers(n, page);
        } else if (wordml::Is(n, "w", "pgNumType")) {
            ReadPageNumbers(n, page);
        } else if (wordml::Is(n, "w", "cols")) {
            ReadColumns(n, page);
        } else if (wordml::Is(n, "w", "vAlign")) {
            if (Attr(n, "val", text)) {
                page.textVerticalAlignment = char2verticalAlignmentValue(text.c_str());
                BbitSet(bits, kPageTextVerticalAlignment);
            }
        } else if (wordml::Is(n, "w", "titlePg")) {
            // A false value turns the different first page off again.
            page.titlePage = node2YesOrNo(n);
            BbitSet(bits, kPageTitlePage);
        } else if (wordml::Is(n, "w", "textFlow")) {
            if (Attr(n, "val", text)) {
                page.textFlow = char2textFlowValue(text.c_str());
                BbitSet(bits, kPageTextFlow);
            }
        } else if (wordml::Is(n, "w", "bidi")) {
            // The bit is set for a false value too, so a section can switch the direction back.
            page.direction = node2YesOrNo(n);
            BbitSet(bits, kPageDirection);
        } else if (wordml::Is(n, "w", "rtlGutter")) {
            page.rtlGutter = node2YesOrNo(n);
            BbitSet(bits, kPageRtlGutter);
        }
    }
}
