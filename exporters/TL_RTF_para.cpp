// The body's structure: destination groups, paragraphs with their list text, runs, and
// table rows, with the frame, shading and revision writers they share.
#include <algorithm>
#include <cstring>

#include "BEngine.h"
#include "BString.h"
#include "TL_RTF_chars.h"
#include "TL_RTF_file.h"
#include "TL_RTF_rules.h"

namespace {

// These values are the first index into WriteShade's word tables, so their order and the tables'
// order must change together.
enum { kParagraphShade = 0, kCharacterShade = 1, kCellShade = 2 };

// Left alignment is the answer for 0 and for any value not listed, so a paragraph always carries
// an alignment word.
const char* AlignWord(int16_t justification)
{
    switch (justification) {
    case 1: return "qc";
    case 2: return "qr";
    case 3: return "qj";
    default: return "ql";
    }
}

// Asks whether a style itself sets a property. RunBase and ParaBase use it to leave an inherited
// value in place when the style says nothing about it.
bool Has(const uint64_t& bits, long bit) { return BbitTst(&bits, bit) != 0; }

} // namespace

// Fills chain from the root style to the tagged one and returns how many were stored. If style 4
// is based on 2 and 2 on 1, the walk collects 4, 2, 1 and the swap makes it 1, 2, 4, so a caller
// applying them in order lets the nearest style win. An unknown tag or an empty sheet gives 0.
int CRTFFile::StyleChain(int32_t tag, bool paragraph, XStyle** chain, int room)
{
    CStyleArray* styles = fBlock ? fBlock->styles : nullptr;
    if (!styles || styles->GetSize() <= 0) return 0;
    // The index is made once and keeps plain pointers, so styles added or replaced afterwards are
    // not seen. An empty sheet returns before this flag is set, which leaves the index to be made
    // later.
    if (!fStyleIndexMade) {
        fStyleIndexMade = true;
        for (long i = 1; i <= styles->GetSize(); i++) {
            XStyle* style = styles->StyleAt(i);
            if (!style || style->styleIndx < 1 || style->styleIndx > 65535 || style->styleType == 5) continue;
            if ((size_t)style->styleIndx >= fStyleIndex.size()) fStyleIndex.resize((size_t)style->styleIndx + 1);
            // With two styles of the same number, the first in the sheet is kept.
            if (!fStyleIndex[(size_t)style->styleIndx]) fStyleIndex[(size_t)style->styleIndx] = style;
        }
    }
    // A paragraph without a style has the sheet's first one, which the sheet writes unnumbered.
    if (tag == -1 && paragraph) {
        tag = 1;
        XStyle* first = fStyleIndex.size() > 1 ? fStyleIndex[1] : nullptr;
        // Style 1 stands in only when it is a paragraph style; types 1, 3 and 4 are written with
        // other words in the sheet and give an unstyled paragraph nothing to inherit.
        if (!first || first->styleType == 1 || first->styleType == 3 || first->styleType == 4) return 0;
    }
    int n = 0;
    // The walk ends at a base of -1, at a number the index lacks, or when room is used up. In the
    // last case the styles nearest the tag are kept and those nearer the root are dropped.
    for (int32_t at = tag; at >= 1 && (size_t)at < fStyleIndex.size() && n < room;) {
        XStyle* style = fStyleIndex[(size_t)at];
        if (!style) break;
        bool again = false;
        for (int k = 0; k < n; k++) again |= chain[k] == style;
        if (again) break; // a loop of bases
        chain[n++] = style;
        at = style->styleBase;
    }
    // From the root down, so that each style's own words come after its base's.
    for (int a = 0, b = n - 1; a < b; a++, b--) std::swap(chain[a], chain[b]);
    return n;
}

// Works out what the paragraph style and the character style together give a run, so that
// RTF_BeginRun can tell which words may be left out. It reads fParaStyle, so RTF_BeginParagraph
// must have set that first. The reference points into a small ring of slots and holds only until
// later misses reuse its slot.
const CRTFFile::XRunBase& CRTFFile::RunBase(int32_t charStyle)
{
    // A few pairs are kept: the runs of a paragraph go back and forth between a character
    // style and none.
    for (XRunBase& kept : fRunBases)
        if (kept.paraStyle == fParaStyle && kept.charStyle == charStyle) return kept;
    // Starts from RTF's own defaults, such as 24 half points and a width of 100 percent, which
    // remain when no style sets the value.
    XRunBase base;
    base.paraStyle = fParaStyle;
    base.charStyle = charStyle;
    enum { kRoom = 32 };
    XStyle* chain[2 * kRoom];
    int n = StyleChain(fParaStyle, true, chain, kRoom);
    // The character style's chain is placed after the paragraph's, so its values override them.
    // Both chains are limited to 32 styles, which is why the array holds 64.
    if (charStyle != -1) n += StyleChain(charStyle, false, chain + n, kRoom);
    for (int k = 0; k < n; k++) {
        XForm& f = chain[k]->styleForm;
        const uint64_t& bits = f.changeBits;
        // The same division as in RTF_BeginRun, so the two sizes can be compared: a txtSize of 120
        // becomes 24 half points.
        if (Has(bits, kFormTxtSize)) base.size = (int16_t)(f.txtSize / 5);
        // The sheet states only the faces a style turns on.
        if (Has(bits, kFormTxtFace)) base.face |= f.txtFace;
        if (Has(bits, kFormUnderlineEffect) && f.underlineEffect != 0) base.underlined = true;
        if (Has(bits, kFormTxtRate)) base.rate = (int16_t)(f.txtRate / 10);
        if (Has(bits, kFormTxtBase)) base.base = f.txtBase;
        if (Has(bits, kFormTxtSpacing) && f.txtSpacing != 0) base.spacing = f.txtSpacing;
        if (Has(bits, kFormTxtKern)) base.kern = f.txtKern;
        if (Has(bits, kFormTxtFore)) {
            short index = RTF_FindColor(f.txtFore);
            // An automatic or unlisted colour gives -1 and leaves the colour from an earlier style
            // in force.
            if (index != -1) base.fore = index;
        }
        if (Has(bits, kFormTxtBack)) {
            short index = RTF_FindColor(f.txtBack);
            if (index != -1) base.back = index;
        }
    }
    if (base.face & (kFaceUnderline | kFaceWordUnderline | kFaceDoubleUnderline)) base.underlined = true;
    XRunBase& slot = fRunBases[fNextRunBase];
    // Slots are reused in turn, so the oldest of the four pairs is the one replaced.
    fNextRunBase = (fNextRunBase + 1) % kRunBases;
    slot = base;
    return slot;
}

// The paragraph counterpart of RunBase, with a single slot. A run of paragraphs in one style costs
// one walk; a call with another style overwrites what an earlier reference points to.
const CRTFFile::XParaBase& CRTFFile::ParaBase(int32_t paraStyle)
{
    if (fParaBase.style == paraStyle) return fParaBase;
    XParaBase base;
    base.style = paraStyle;
    enum { kRoom = 32 };
    XStyle* chain[kRoom];
    int n = StyleChain(paraStyle, true, chain, kRoom);
    for (int k = 0; k < n; k++) {
        XRule& r = chain[k]->styleRule;
        const uint64_t& bits = r.changeBits;
        if (Has(bits, kRuleIndentLeft)) base.left = r.indentLeft;
        if (Has(bits, kRuleIndentLeftCh)) base.leftCh = r.indentLeftCh;
        if (Has(bits, kRuleIndentFirst)) base.first = r.indentFirst;
        if (Has(bits, kRuleIndentFirstCh)) base.firstCh = r.indentFirstCh;
        if (Has(bits, kRuleIndentRight)) base.right = r.indentRight;
        if (Has(bits, kRuleIndentRightCh)) base.rightCh = r.indentRightCh;
        // Tested after the first-line indent, so a style that sets both ends with the hanging one,
        // as RTF_BeginParagraph does. A hanging indent of 360 becomes a first-line indent of -360.
        if (Has(bits, kRuleIndentHanging)) base.first = -r.indentHanging;
        if (Has(bits, kRuleIndentHangingCh)) base.firstCh = -r.indentHangingCh;
        if (Has(bits, kRuleLeading)) {
            // Puts the line spacing in the form of the "\sl" word, where a negative number means
            // an exact height: 240 with unit 1 becomes -240. Unit -1 keeps the sign and sets the
            // multiple flag instead.
            base.leading = r.leadingUnit == 1 ? -r.leading : r.leading;
            base.multiple = r.leadingUnit == -1 ? 1 : 0;
        }
        if (Has(bits, kRuleSpaceBefore)) base.before = r.spaceBefore;
        if (Has(bits, kRuleSpaceAfter)) base.after = r.spaceAfter;
    }
    fParaBase = base;
    return fParaBase;
}

// Answers 1 when it has opened a group that RTF_EndGroup must close, and 0 when it has written
// nothing. For kind 5 the "\chatn" mark stands before the group, because it belongs to the text
// and not to the annotation.
short CRTFFile::RTF_BeginGroup(short storyOpen)
{
    switch (storyOpen) {
    case 5: WriteString("\\chatn"); WriteString("{\\%s ", "*\\annotation"); return 1;
    case 7: WriteString("{\\%s ", "footnote"); return 1;
    case 8: WriteString("{\\%s ", "footnote\\ftnalt"); return 1;
    default: return 0;
    }
}

void CRTFFile::RTF_EndGroup() { WriteString("}\r\n"); }

// A tab's alignment and leader words apply to the next "\tx", so they must come before it: a right
// tab with dots at 5040 is "\tqr\tldot\tx5040". An unknown alignment or leader adds no word, which
// leaves RTF's plain left tab.
void CRTFFile::WriteTabs(XTabs& tabs)
{
    int count = tabs.tabs < kMaxTabs ? tabs.tabs : (int)kMaxTabs;
    for (int i = 0; i < count; i++) {
        XTab& tab = tabs.tab[i];
        const char* leader = "";
        switch (tab.tabLead) {
        case '-': leader = "\\tlhyph"; break;
        case '.': leader = "\\tldot"; break;
        case '_': leader = "\\tlul"; break;
        case '=': leader = "\\tleq"; break;
        default: break;
        }
        // A bar tab has its own position word, "\tb", and takes no alignment, so it is finished
        // here.
        if (tab.tabJust == 5) {
            WriteString("%s\\tb%d", leader, tab.tabIndent);
            continue;
        }
        const char* align = "";
        switch (tab.tabJust) {
        case 1: align = "\\tqc"; break;
        case 2: align = "\\tqr"; break;
        case 4: align = "\\tqdec"; break;
        case 6: align = "\\jclisttab"; break;
        default: break;
        }
        WriteString("%s%s\\tx%d", align, leader, tab.tabIndent);
    }
}

// Writes the number text first, then the paragraph's words, and ends with one space so that text
// can follow at once. "\pard" clears whatever the paragraph before it set, so everything that must
// hold for this one is stated after it.
void CRTFFile::RTF_BeginParagraph(XRule& rule, short)
{
    CRTFFile* self = this;
    XLevel& ref = rule.level;
    // This group carries the number as ready text for readers that do not build it from the list
    // tables. If no list definition is found the group is left out, but RTF_DoLevel below still
    // ties the paragraph to its list.
    if (ref.ls != 0 && ref.listText && ref.listTextLength > 0) {
        if (XListDef* def = CBaseTask::GetListDef(ref.ls, fBlock)) {
            WriteString("{\\listtext\\pard");
            if (!def->listStyleId[0]) WriteString("\\plain ");
            // The level comes from the document and indexes listLevel, so it is checked here and
            // again before levelFollow is read.
            if (ref.ilvl >= 0 && ref.ilvl < kListLevels) {
                XListLevel& level = def->listLevel[ref.ilvl];
                CFormWriter(self, level.levelForm, 1);
                CRuleWriter(self, level.levelRule, 1);
            }
            char name[sizeof ref.font + 1];
            Bstrcpy(name, ref.font, (short)sizeof ref.font);
            // An empty font name gives 0, and then no font word is written.
            short fontId = name[0] ? CBaseTask::GetFont(name, fBlock) : 0;
            if (fontId != 0) {
                WriteString("\\f%d ", RTF_FindFont(rule.language, fontId));
            } else if (fLastByte != ' ') {
                // The number text must not run into the control word before it.
                WriteString(" ");
            }
            WriteString((unsigned short*)ref.listText, ref.listTextLength, 1033);
            if (ref.ilvl >= 0 && ref.ilvl < kListLevels) {
                int16_t follow = def->listLevel[ref.ilvl].levelFollow;
                // A levelFollow other than 0 or 1 puts nothing between number and text.
                if (follow == 0) WriteString("\\%s", "tab");
                else if (follow == 1) WriteString("\\%s", "space");
            }
            WriteString("}");
        }
    }
    WriteString("\\pard");
    if (rule.cellOfRow != 0) WriteString("\\intbl");
    // The tag is shifted by one to match the number RTF_WriteStyleSheet gave the style.
    if (rule.styleTag != -1) WriteString("\\s%d", (int)(rule.styleTag - 1));
    // Each bit of borderType switches on one side; the side's word must come directly before its
    // border description, because RTF applies the description to the side named last.
    const struct {
        int16_t bit;
        const char* word;
        XBorder* border;
    } sides[] = {{0x01, "\\brdrt", &rule.borderTop},
                 {0x08, "\\brdrl", &rule.borderLeft},
                 {0x02, "\\brdrb", &rule.borderBottom},
                 {0x04, "\\brdrr", &rule.borderRight},
                 {0x40, "\\brdrbtw", &rule.borderBetween}};
    for (auto const& side : sides) {
        if (!(rule.borderType & side.bit)) continue;
        WriteString("%s", side.word);
        RTF_DoBorder(*side.border);
    }
    if (rule.borderType & 0x10) WriteString("\\box");
    const int16_t keep = rule.keepandPageBreak;
    if (keep & 0x01) WriteString("\\keep");
    if (keep & 0x02) WriteString("\\keepn");
    if (keep & 0x04) WriteString("\\pagebb");
    // Widow control is stated both ways, so it does not depend on what a style or the reader
    // assumes.
    WriteString(keep & 0x08 ? "\\widctlpar" : "\\nowidctlpar");
    if (keep & 0x10) WriteString("\\noline");
    if (keep & 0x20) WriteString("\\hyphpar0");
    const int16_t outline = rule.outlineLevelOrSubdocument;
    // The stored level counts from 1 and RTF's from 0, so 1 becomes "\outlinelevel0"; values
    // outside 1 to 255 write nothing.
    if (outline >= 1 && outline <= 255) WriteString("\\outlinelevel%d", outline - 1);
    WriteString("\\%s\\%s", rule.direction != 0 ? "rtlpar" : "ltrpar", AlignWord(rule.justification));
    // Each value that differs from RTF's default or from what the style gives: readers take
    // what a paragraph leaves unsaid from one or the other.
    fParaStyle = rule.styleTag;
    const XParaBase& base = ParaBase(rule.styleTag);
    // A value is left out only when it and the style's value are both 0. With a style indent of
    // 720, a paragraph indent of 0 must be written as "\li0", and one of 720 is written again for
    // readers that ignore the style.
    auto differs = [](int32_t value, int32_t styled) { return value != 0 || value != styled; };
    // A hanging indent wins over a first-line one and turns negative, so 360 is written as
    // "\fi-360".
    int32_t first = rule.indentHanging != 0 ? -rule.indentHanging : rule.indentFirst;
    if (differs(rule.indentLeft, base.left)) WriteString("\\li%d", (int)rule.indentLeft);
    if (differs(rule.indentRight, base.right)) WriteString("\\ri%d", (int)rule.indentRight);
    if (differs(first, base.first)) WriteString("\\fi%d", (int)first);
    int32_t firstCh = rule.indentHangingCh != 0 ? -rule.indentHangingCh : rule.indentFirstCh;
    if (differs(rule.indentLeftCh, base.leftCh)) WriteString("\\culi%d", (int)rule.indentLeftCh);
    if (differs(rule.indentRightCh, base.rightCh)) WriteString("\\curi%d", (int)rule.indentRightCh);
    if (differs(firstCh, base.firstCh)) WriteString("\\cufi%d", (int)firstCh);
    if (differs(rule.spaceBefore, base.before)) WriteString("\\sb%d", rule.spaceBefore);
    if (differs(rule.spaceAfter, base.after)) WriteString("\\sa%d", rule.spaceAfter);
    // Brought to the same signed form as in ParaBase, or the comparison with the style would fail
    // for equal spacings. The number and its multiple flag go out together, since each changes the
    // meaning of the other.
    const int32_t leading = rule.leading == 0 ? 0 : rule.leadingUnit == 1 ? -rule.leading : rule.leading;
    const int16_t multiple = rule.leading != 0 && rule.leadingUnit == -1 ? 1 : 0;
    if (leading != 0 || leading != base.leading || multiple != base.multiple)
        WriteString("\\sl%d\\slmult%d", (int)leading, multiple);
    if (rule.contextualSpacing == 1) WriteString("\\contextualspace ");
    WriteTabs(rule.tabs);
    if (rule.shadingType != 0) RTF_DoShade(rule.shading);
    if (rule.frameType != 0) RTF_DoFrame(rule.frame);
    if (rule.level.ls != 0) RTF_DoLevel(rule.level);
    else if (IsListStyle(rule.styleTag)) WriteString("\\ls0");
    WriteString(" ");
}

// Tells whether a style puts its paragraphs in a list, so that RTF_BeginParagraph can write "\ls0"
// for one that is in none. The answers are gathered once, on the first call; -1 and numbers past
// the end give false.
bool CRTFFile::IsListStyle(int32_t styleTag)
{
    if (!fListStylesKnown) {
        fListStylesKnown = true;
        CStyleArray* styles = fBlock ? fBlock->styles : nullptr;
        for (long i = 1; styles && i <= styles->GetSize(); i++) {
            XStyle* style = styles->StyleAt(i);
            if (!style || style->styleRule.level.ls == 0 || style->styleIndx < 1) continue;
            int16_t type = style->styleType;
            if (type == 1 || type == 3 || type == 4 || type == 5) continue; // paragraph styles only
            if ((size_t)style->styleIndx >= fListStyles.size()) fListStyles.resize((size_t)style->styleIndx + 1, false);
            fListStyles[(size_t)style->styleIndx] = true;
        }
    }
    return styleTag >= 1 && (size_t)styleTag < fListStyles.size() && fListStyles[(size_t)styleTag];
}

void CRTFFile::RTF_EndParagraph() {}

// Opens one group for the run and writes its words in an order that matters: style and language
// first, then turned-off faces, then the faces the run has. RTF_BeginParagraph must have run
// before, as the inherited values depend on the paragraph's style. RTF_EndRun closes the group.
void CRTFFile::RTF_BeginRun(XForm& form, short mode)
{
    // mode 1: a group with no words of its own, for a field's begin.
    if (mode == 1) {
        WriteString("{");
        return;
    }
    if (form.revision.type == 5) {
        // The annotation group takes the place of the usual brace, and the date group inside it
        // closes itself. Either way one group stays open for RTF_EndRun.
        WriteString("\\chatn {\\*\\annotation");
        if (form.revision.date != 0) WriteString("{\\*\\atndate %d}", (int)form.revision.date);
    } else {
        WriteString("{");
    }
    const short language = GetLangOfForm(form);
    const short font = GetFontOfForm(form);
    WriteString("\\%s", language == 1025 || language == 1037 ? "rtlch" : "ltrch");
    // Written before the other words, so that the run's own values come after the character style
    // and override it.
    if (form.styleTag != -1) WriteString("\\cs%d", (int)(form.styleTag - 1));
    WriteString("\\lang%d", language);
    if (form.noProof == 1) WriteString("\\noproof");
    // Readers differ: some take what a run leaves unsaid from RTF's defaults, others from
    // the paragraph's and the run's styles. A value is left out only where both agree with
    // it, and a face the styles turn on is turned off.
    const XRunBase& base = RunBase(form.styleTag);
    WriteString("\\f%d", RTF_FindFont(language, font));
    // Converted to RTF's half points and percent before comparing: a txtSize of 120 gives 24,
    // which is left out only if the styles also give 24.
    const int16_t size = (int16_t)(form.txtSize / 5), rate = (int16_t)(form.txtRate / 10);
    if (size != 24 || size != base.size) WriteString("\\fs%d", size);
    if (short charset = RTF_FindCharset(language, font)) WriteString("\\cchs%d", charset);
    if (rate != 100 || rate != base.rate) WriteString("\\charscalex%d", rate);
    if (form.txtBase != 0 || form.txtBase != base.base) {
        if (form.txtBase < 0) WriteString("\\dn%d", -form.txtBase);
        else WriteString("\\up%d", form.txtBase);
    }
    // Keeps the faces the styles turn on and the run lacks: with style bits 0x3 and run bits 0x2,
    // the remainder is 0x1 and only "\b0" is needed.
    if (const uint32_t off = base.face & ~form.txtFace) WriteFacesOff(off, form);
    // "\expnd" counts quarter points and "\expndtw" twips, five to a quarter point, so a spacing
    // of 20 is written as "\expnd4\expndtw20".
    if (form.txtSpacing != 0 || form.txtSpacing != base.spacing)
        WriteString("\\expnd%d\\expndtw%d", form.txtSpacing / 5, form.txtSpacing);
    if (form.txtKern != 0 || form.txtKern != base.kern) WriteString("\\kerning%d", form.txtKern);
    static const char* const marks[] = {"\\accnone", "\\accdot", "\\acccomma", "\\acccircle", "\\accunderdot"};
    // The range test guards the table; a value outside 0 to 4 writes no accent word.
    if (form.txtFill >= 0 && form.txtFill <= 4) WriteString("%s", marks[form.txtFill]);
    static const struct {
        uint32_t bit;
        const char* word;
    } faces[] = {{0x1, "\\b"},          {0x2, "\\i"},       {0x4, "\\ul"},       {0x8, "\\outl"},
                 {0x10, "\\shad"},      {0x80, "\\super"},  {0x100, "\\sub"},    {0x800, "\\strike"},
                 {0x10000, "\\caps"},   {0x4000, "\\embo"}, {0x8000, "\\impr"},  {0x20000, "\\scaps"},
                 {0x1000, "\\striked1"}, {0x2000, "\\v"},   {0x40, "\\expnd1"},  {0x20, "\\expnd-1"},
                 {0x200, "\\ulw"},      {0x400, "\\uldb"}};
    for (auto const& f : faces)
        if (form.txtFace & f.bit) WriteString("%s", f.word);
    if (form.blinkingEffect != 0) WriteString("\\animtext%d", form.blinkingEffect);
    if (form.underlineEffect != 0) {
        static const char* const lines[] = {"ul",         "uld",     "ulthd",    "uldash",   "ulthdash", "uldashd",
                                            "ul",         "uldashdd", "ulthdashdd", "ulthdashdd", "ulth",  "ulldash",
                                            "ulthldash",  "ulwave",  "ulhwave",  "ululdbwave"};
        int16_t u = form.underlineEffect;
        // An effect outside 1 to 15 falls back to a plain underline instead of reading past the
        // table.
        WriteString("\\%s", u >= 1 && u <= 15 ? lines[u] : "ul");
    }
    // Needed when a style underlines and the run has neither an effect nor an underline face.
    // WriteFacesOff does not deal with underlines, so this is the one place that ends them.
    if (base.underlined && form.underlineEffect == 0 &&
        !(form.txtFace & (kFaceUnderline | kFaceWordUnderline | kFaceDoubleUnderline)))
        WriteString("\\ulnone");
    // Black text and a white background are treated as the ordinary case and get no colour word
    // unless a style says otherwise. Either index is -1 when the table has no such colour.
    const short black = RTF_FindColor(kColorBlack);
    const short white = RTF_FindColor(kColorWhite);
    short index = RTF_FindColor(form.underlineColor);
    if (index != -1 && index != black) WriteString("\\ulc%s", PrintColor(index));
    // Under a style's colour the automatic one is colour 0.
    index = RTF_FindColor(form.txtFore);
    // Under a style with colour 3, a black run whose index is 1 skips this branch and gets "\cf1"
    // from the one below; an automatic run gets "\cf0". With no colour in the style, both write
    // nothing.
    if (index != -1 && index != black) WriteString("\\cf%s", PrintColor(index));
    else if (base.fore != -1 && index != base.fore) WriteString("\\cf%d", index == -1 ? 0 : (int)index);
    index = RTF_FindColor(form.txtBack);
    // Follows the text colour's pattern with white in place of black: a style's background is
    // overridden by the run's index, or by 0 when the run has none.
    if (index != -1 && index != white) WriteString("\\highlight%s", PrintColor(index));
    else if (base.back != -1 && index != base.back) WriteString("\\highlight%d", index == -1 ? 0 : (int)index);
    if (form.borderType != 0) {
        WriteString("\\chbrdr");
        RTF_DoBorder(form.border);
    }
    if (form.shadingType != 0) RTF_DoCharacterShade(form.shading);
    // Type 5 also arrives here, but RTF_DoRevision writes nothing for it; its date was written
    // when the group was opened.
    if (form.revision.type != 0) RTF_DoRevision(form.revision);
    // Ends the last control word. Without it, letters or digits at the start of the run's text
    // would be read as part of that word.
    WriteString(" ");
}

void CRTFFile::WriteFacesOff(uint32_t off, XForm& form)
{
    static const struct {
        uint32_t bit;
        const char* word;
    } words[] = {{kFaceBold, "\\b0"},        {kFaceItalic, "\\i0"},     {kFaceOutline, "\\outl0"},
                 {kFaceShadow, "\\shad0"},   {kFaceStrike, "\\strike0"}, {kFaceAllCaps, "\\caps0"},
                 {kFaceEmboss, "\\embo0"},   {kFaceEngrave, "\\impr0"}, {kFaceSmallCaps, "\\scaps0"},
                 {kFaceDoubleStrike, "\\striked0"}, {kFaceHidden, "\\v0"}};
    for (auto const& w : words)
        if (off & w.bit) WriteString("%s", w.word);
    // The words that share one setting are turned off only when the run sets none of them.
    if ((off & (kFaceSuperscript | kFaceSubscript)) && !(form.txtFace & (kFaceSuperscript | kFaceSubscript)))
        WriteString("\\nosupersub");
    if ((off & (kFaceCondensed | kFaceExpanded)) && !(form.txtFace & (kFaceCondensed | kFaceExpanded)))
        WriteString("\\expnd0");
}

// Normally closes the group RTF_BeginRun opened. Inside a field, a set keepOpen leaves the group
// open once and is cleared, so the next run end closes as usual. Outside a field the flag is
// ignored.
void CRTFFile::RTF_EndRun(short fieldDepth, short& keepOpen)
{
    if (fieldDepth != 0 && keepOpen) {
        keepOpen = 0; // a field opening or separator inside the run keeps its group open
        return;
    }
    WriteString("}");
}

// Picks the mark, author and date words for the kind of change. Any type other than 1 to 3 returns
// before the word array, which is still unset then, can be read.
void CRTFFile::RTF_DoRevision(XRevisionMark& revision)
{
    const char* words[3];
    switch (revision.type) {
    case 1: words[0] = "deleted", words[1] = "revauthdel", words[2] = "revdttmdel"; break;
    case 2: words[0] = "revised", words[1] = "revauth", words[2] = "revdttm"; break;
    case 3: words[0] = "crauth1", words[1] = "crauth", words[2] = "crdate"; break;
    default: return;
    }
    WriteString("\\%s", words[0]);
    // Author 0 is left out because the reader then takes entry 0 of the author table, "Unknown".
    if (revision.author > 0) WriteString("\\%s%d", words[1], revision.author);
    if (revision.date != 0) WriteString("\\%s%d", words[2], (int)revision.date);
}

// Here "\ls" must be a number from the override table that RTF_WriteListTable writes; the level
// counts from 0 and goes out unchanged.
void CRTFFile::RTF_DoLevel(XLevel& level) { WriteString("\\ls%d\\ilvl%d", (int)level.ls, level.ilvl); }

// Shared by paragraphs, characters and cells, whose words differ only in spelling. The vocabulary
// value indexes the tables unchecked, so it has to be one of the three constants at the top.
void CRTFFile::WriteShade(XShade& shade, short vocabulary)
{
    static const char* const fills[] = {"\\cbpat%s", "\\chcbpat%s", "\\clcbpat%s"};
    static const char* const tints[] = {"\\cfpat%s", "\\chcfpat%s", "\\clcfpat%s"};
    static const char* const percents[] = {"shading", "chshdng", "clshdng"};
    static const char* const patterns[3][12] = {
        {"bgdkhoriz", "bgdkvert", "bgdkfdiag", "bgdkbdiag", "bgdkcross", "bgdkdcross", "bghoriz", "bgvert", "bgfdiag",
         "bgbdiag", "bgcross", "bgdcross"},
        {"chbgdkhoriz", "chbgdkvert", "chbgdkfdiag", "chbgdkbdiag", "chbgdkcross", "chbgdkdcross", "chbghoriz",
         "chbgvert", "chbgfdiag", "chbgbdiag", "chbgcross", "chbgdcross"},
        {"clbgdkhor", "clbgdkvert", "clbgdkfdiag", "clbgdkbdiag", "clbgdkcross", "clbgdkdcross", "clbghoriz",
         "clbgvert", "clbgfdiag", "clbgbdiag", "clbgcross", "clbgdcross"},
    };
    short fill = RTF_FindColor(shade.patternFill);
    // A white or automatic fill gets no word. PrintColor's buffer is used up by this call before
    // the tint below overwrites it.
    if (fill != -1 && fill != RTF_FindColor(kColorWhite)) WriteString(fills[vocabulary], PrintColor(fill));
    const int16_t pattern = shade.patternType;
    // Pattern 0 is a plain fill, so neither a tint nor a pattern word follows.
    if (pattern == 0) return;
    short tint = RTF_FindColor(shade.patternTint);
    if (tint != -1) WriteString(tints[vocabulary], PrintColor(tint));
    // Patterns 2 to 13 have names, counted from 0 in the table: 5 gives "bgdkbdiag" for a
    // paragraph. The others are written as a number, (pattern - 20) * 10 above 20 and 0 otherwise,
    // so 25 gives 50.
    if (pattern >= 2 && pattern <= 13) WriteString("\\%s", patterns[vocabulary][pattern - 2]);
    else WriteString("\\%s%d", percents[vocabulary], pattern > 20 ? (pattern - 20) * 10 : 0);
}

void CRTFFile::RTF_DoShade(XShade& shade) { WriteShade(shade, kParagraphShade); }
void CRTFFile::RTF_DoCharacterShade(XShade& shade) { WriteShade(shade, kCharacterShade); }
void CRTFFile::RTF_DoCellShade(XShade& shade) { WriteShade(shade, kCellShade); }

// Values of 0 write no word and leave the reader's default in force. In the position and reference
// choices an unlisted value falls to the default branch, so it still gives a definite word.
void CRTFFile::RTF_DoFrame(XFrame& frame)
{
    if (frame.width != 0) WriteString("\\absw%d", frame.width);
    if (frame.height != 0) WriteString("\\absh%d", frame.height);
    switch (frame.horizPosFrameReference) {
    case 0: break;
    case 1: WriteString("\\phmrg"); break;
    case 2: WriteString("\\phpg"); break;
    default: WriteString("\\phcol"); break;
    }
    // RTF has separate words for negative positions and both take a positive number: -200 becomes
    // "\posnegx200".
    if (frame.horizPosDistance > 0) WriteString("\\posx%d", frame.horizPosDistance);
    else if (frame.horizPosDistance < 0) WriteString("\\posnegx%d", -frame.horizPosDistance);
    switch (frame.horizPosTypeWithinFrame) {
    case 0: break;
    case 1: WriteString("\\posxc"); break;
    case 2: WriteString("\\posxi"); break;
    case 3: WriteString("\\posxo"); break;
    case 4: WriteString("\\posxr"); break;
    default: WriteString("\\posxl"); break;
    }
    switch (frame.vertPosFrameReference) {
    case 0: break;
    case 2: WriteString("\\pvpg"); break;
    case 3: WriteString("\\pvpara"); break;
    default: WriteString("\\pvmrg"); break;
    }
    if (frame.vertPosDistance > 0) WriteString("\\posy%d", frame.vertPosDistance);
    else if (frame.vertPosDistance < 0) WriteString("\\posnegy%d", -frame.vertPosDistance);
    switch (frame.vertPosTypeWithinFrame) {
    case 0: break;
    case 2: WriteString("\\posyt"); break;
    case 3: WriteString("\\posyin"); break;
    case 4: WriteString("\\posyb"); break;
    case 5: WriteString("\\posyc"); break;
    case 6: WriteString("\\posyout"); break;
    default: WriteString("\\posyil"); break;
    }
    if (frame.txtWrapType == 1) WriteString("\\nowrap");
    if (frame.txtDistanceFromMainText != 0) WriteString("\\dxfrtext%d", frame.txtDistanceFromMainText);
    if (frame.txtHorizDistanceFromFrame != 0) WriteString("\\dfrmtxtx%d", frame.txtHorizDistanceFromFrame);
    if (frame.txtVertDistanceFromFrame != 0) WriteString("\\dfrmtxty%d", frame.txtVertDistanceFromFrame);
    if (frame.txtWrapType == 1) WriteString("\\overlay");
    if (frame.txtPositionVertical == 1) WriteString("\\posyin");
    else if (frame.txtPositionVertical == 2) WriteString("\\posyout");
    if (frame.dropcapType != 0) {
        WriteString("\\dropcapt%d", frame.dropcapType == 2 ? 2 : 1);
        // The line count is written only within 1 to 10; otherwise the drop cap keeps its type but
        // states no height.
        if (frame.dropcapLines >= 1 && frame.dropcapLines <= 10) WriteString("\\dropcapli%d", frame.dropcapLines);
    }
    if (frame.anchorLock != 0) WriteString("\\abslock");
}

short CRTFFile::IsTopmostCell(XRows&, long rowIndex) { return rowIndex == 0; }
short CRTFFile::IsLeftmostCell(XRows&, long cellIndex) { return cellIndex == 0; }
// Rows count from 0, as fRowIndex does, so in a story of 5 rows the last has index 4.
short CRTFFile::IsBottommostCell(XRows&, long rowIndex) { return rowIndex == (long)fBlock->storyRows - 1; }
// row.rows holds the number of cells in this row, not a number of rows.
short CRTFFile::IsRightmostCell(XRows& row, long cellIndex) { return cellIndex == (long)row.rows - 1; }

namespace {

// Brings the stored column count into 0 to kMaxGridColumns, so the positions derived from it stay
// inside columnRightPos.
int GridColumns(const XRows& row)
{
    return row.tblGrid.numOfColumns < kMaxGridColumns
               ? (row.tblGrid.numOfColumns > 0 ? row.tblGrid.numOfColumns : 0)
               : (int)kMaxGridColumns;
}

// The right edge of a grid column counted from 1; 0 before the first.
int64_t GridEdge(const XRows& row, int column) { return column <= 0 ? 0 : row.tblGrid.columnRightPos[column - 1]; }

} // namespace

// A width stated in twips wins; otherwise the room is measured on the grid. With right edges 1000,
// 2000 and 3500 and gridAfter 1, it is 3500 - 2000 = 1500. RTF_DoTable writes one more cell
// definition when this is above 0, so the row's content needs a cell end to match it.
int64_t CRTFFile::SkippedAfter(const XRows& row)
{
    if (row.gridAfter <= 0) return 0;
    if (row.wAfter.type == 3 && row.wAfter.value > 0) return row.wAfter.value;
    const int columns = GridColumns(row);
    const int after = row.gridAfter < columns ? row.gridAfter : columns;
    // gridAfter is cut to the column count, so the second edge cannot fall before the grid; if all
    // columns are skipped, the room is the grid's full width.
    const int64_t room = GridEdge(row, columns) - GridEdge(row, columns - after);
    return room > 0 ? room : 0;
}

// Writes the row's definition: placement and row words, the table's borders and padding, then the
// cells from left to right. The position in the table comes from fRowIndex, which decides the
// last-row mark and the outer borders.
void CRTFFile::RTF_DoTable(XRows& row, short lastCell)
{
    WriteString("\\trowd");
    if (fRowIndex == (long)fBlock->storyRows - 1) WriteString("\\lastrow");
    XTblPlacement& place = row.tblpPr;
    if (place.floatingTable == 1) {
        static const char* const vert[] = {nullptr, "\\tpvmrg", "\\tpvpg", "\\tpvpara"};
        static const char* const horz[] = {nullptr, "\\tphmrg", "\\tphpg", "\\tphcol"};
        static const char* const ySpec[] = {nullptr, "\\tposyil", "\\tposyt", "\\tposyin", "\\tposyb", "\\tposyc", "\\tposyout"};
        static const char* const xSpec[] = {nullptr, "\\tposxc", "\\tposxi", "\\tposxo", "\\tposxr", "\\tposxl"};
        // Slot 0 of these tables is null and stands for "not stated"; the range tests keep it and
        // anything past the end from reaching WriteString.
        if (place.vertAnchor >= 1 && place.vertAnchor <= 3) WriteString("%s", vert[place.vertAnchor]);
        if (place.horzAnchor >= 1 && place.horzAnchor <= 3) WriteString("%s", horz[place.horzAnchor]);
        if (place.tblpYSpec >= 1 && place.tblpYSpec <= 6) WriteString("%s", ySpec[place.tblpYSpec]);
        if (place.tblpY > 0) WriteString("\\tposy%d", (int)place.tblpY);
        else if (place.tblpY < 0) WriteString("\\tposnegy%d", (int)-(int64_t)place.tblpY);
        if (place.tblpXSpec >= 1 && place.tblpXSpec <= 5) WriteString("%s", xSpec[place.tblpXSpec]);
        if (place.tblpX > 0) WriteString("\\tposx%d", (int)place.tblpX);
        else if (place.tblpX < 0) WriteString("\\tposnegx%d", (int)-(int64_t)place.tblpX);
        if (place.leftFromText != 0) WriteString("\\tdfrmtxtLeft%d", (int)place.leftFromText);
        if (place.rightFromText != 0) WriteString("\\tdfrmtxtRight%d", (int)place.rightFromText);
        if (place.topFromText != 0) WriteString("\\tdfrmtxtTop%d", (int)place.topFromText);
        if (place.bottomFromText != 0) WriteString("\\tdfrmtxtBottom%d", (int)place.bottomFromText);
        if (row.tblOverlap == 1) WriteString("\\tabsnoovrlp1");
    }
    if (row.tblHeader == 1) WriteString("\\trhdr");
    if (row.styleTag != -1) WriteString("\\ts%d", (int)(row.styleTag - 1));
    if (row.tblLayout == 1) WriteString("\\trautofit1");
    if (row.cantSplit == 1) WriteString("\\trkeep");
    WriteString("\\trftsWidth%d\\trwWidth%d", row.tblW.type, (int)row.tblW.value);
    const int gridColumns = GridColumns(row);
    // A row that starts after the grid's first columns or ends before its last keeps its
    // cells under their own columns: the room skipped before is stated, and the cells' edges
    // count from the first column the row uses.
    const int before = row.gridBefore > 0 ? (row.gridBefore < gridColumns ? row.gridBefore : gridColumns) : 0;
    auto gridEdge = [&](int column) { return GridEdge(row, column); };
    // Prefers the width the row states in twips and falls back to the one measured on the grid.
    // Both are written with unit 3, twips.
    auto skipped = [&](const char* words, const XWidth& given, int64_t fromGrid) {
        if (given.type == 3 && given.value > 0) WriteString(words, (int)given.value, 3);
        else if (fromGrid > 0) WriteString(words, (int)fromGrid, 3);
    };
    if (before > 0) skipped("\\trwWidthB%d\\trftsWidthB%d", row.wBefore, gridEdge(before));
    WriteString(row.bidiVisual == 1 ? "\\rtlrow" : "\\ltrrow");
    WriteString(row.jc == 1 ? "\\trqc" : row.jc == 2 ? "\\trqr" : "\\trql");
    WriteString("\\tblindtype%d\\tblind%d", row.tblInd.type, (int)row.tblInd.value);
    // The sign carries the rule: rule 1 gives an exact height, so 400 becomes "\trrh-400", rule 2
    // gives a minimum and stays positive, and any other rule gives 0, an automatic height.
    int32_t height = row.trHeight.rule == 1 ? -row.trHeight.value : row.trHeight.rule == 2 ? row.trHeight.value : 0;
    WriteString("\\trrh%d", (int)height);
    // RTF keeps one gap for both sides, so this is the mean of the left and right cell margins:
    // 108 and 108 give 108. The row then starts that much further left, so a table indent of 0 is
    // written as "\trleft-108".
    const int64_t gap = ((int64_t)row.tblCellMar.left.value + row.tblCellMar.right.value) / 2;
    if (row.tblCellSpacing.type == 3 && row.tblCellSpacing.value != 0) {
        int s = (int)row.tblCellSpacing.value;
        WriteString("\\trspdl%d\\trspdt%d\\trspdb%d\\trspdr%d", s, s, s, s);
        WriteString("\\trspdfl3\\trspdft3\\trspdfb3\\trspdfr3");
    }
    if (gap != 0) WriteString("\\trgaph%lld", (long long)gap);
    WriteString("\\trleft%lld", (long long)(row.tblInd.value - gap));
    XTblBorders& tb = row.tblBorders;
    const struct {
        const char* word;
        XBorder* border;
    } tableSides[] = {{"\\trbrdrt", &tb.top},    {"\\trbrdrl", &tb.left},     {"\\trbrdrb", &tb.bottom},
                      {"\\trbrdrr", &tb.right},  {"\\trbrdrh", &tb.insideH},  {"\\trbrdrv", &tb.insideV}};
    // A side of type 0 is left out completely, since its word without a border description would
    // say nothing useful.
    for (auto const& side : tableSides) {
        if (side.border->borderType == 0) continue;
        WriteString("%s", side.word);
        RTF_DoBorder(*side.border);
    }
    const struct {
        const char* value;
        const char* type;
        XWidth* margin;
    } pads[] = {{"\\trpaddl%d", "\\trpaddfl%d", &row.tblCellMar.left},
                {"\\trpaddr%d", "\\trpaddfr%d", &row.tblCellMar.right},
                {"\\trpaddt%d", "\\trpaddft%d", &row.tblCellMar.top},
                {"\\trpaddb%d", "\\trpaddfb%d", &row.tblCellMar.bottom}};
    for (auto const& pad : pads) {
        // Padding is written only when it is positive and in twips, and the unit word then
        // confirms the 3.
        if (pad.margin->value <= 0 || pad.margin->type != 3) continue;
        WriteString(pad.value, (int)pad.margin->value);
        WriteString(pad.type, pad.margin->type);
    }
    // Only a positive indent in twips moves the cell edges; otherwise they count from 0.
    const int32_t indent = row.tblInd.type == 3 && row.tblInd.value > 0 ? row.tblInd.value : 0;
    // Limited to the size of row.cells, so a larger stored count cannot run past the array, and a
    // negative one writes no cells.
    const int cells = row.rows < kMaxCells ? (row.rows > 0 ? row.rows : 0) : (int)kMaxCells;
    // Counts the grid columns used up beyond one per cell, beginning with those skipped before the
    // row. Together with i it gives the current cell's last grid column.
    long spans = before;
    int64_t lastEdge = indent + gridEdge(before);
    for (int i = 0; i < cells; i++) {
        XRow& cell = row.cells[i];
        if (cell.hmerge == 2) WriteString("\\clmgf");
        else if (cell.hmerge == 1) WriteString("\\clmrg");
        if (cell.vmerge == 2) WriteString("\\clvmgf");
        else if (cell.vmerge == 1) WriteString("\\clvmrg");
        XTblBorders& cb = cell.tcBorders;
        // A type of -1 means the cell says nothing about the side, so it takes the table's outer
        // border at the edge of the table and the inside one elsewhere. Type 0 is the cell's own
        // "no border" and hides the table's border.
        XBorder* top = cb.top.borderType == -1 ? (IsTopmostCell(row, fRowIndex) ? &tb.top : &tb.insideH) : &cb.top;
        XBorder* left = cb.left.borderType == -1 ? (IsLeftmostCell(row, i) ? &tb.left : &tb.insideV) : &cb.left;
        XBorder* bottom =
            cb.bottom.borderType == -1 ? (IsBottommostCell(row, fRowIndex) ? &tb.bottom : &tb.insideH) : &cb.bottom;
        XBorder* right = cb.right.borderType == -1 ? (IsRightmostCell(row, i) ? &tb.right : &tb.insideV) : &cb.right;
        const struct {
            const char* word;
            XBorder* border;
        } cellSides[] = {{"\\clbrdrt", top},         {"\\clbrdrl", left},         {"\\clbrdrb", bottom},
                         {"\\clbrdrr", right},       {"\\cldglu", &cb.insideH},   {"\\cldgll", &cb.insideV}};
        for (auto const& side : cellSides) {
            if (side.border->borderType == 0) continue;
            WriteString("%s", side.word);
            RTF_DoBorder(*side.border);
        }
        // Called for each cell without a test, because WriteShade writes nothing for an automatic
        // fill without a pattern.
        RTF_DoCellShade(cell.shd);
        static const char* const flows[] = {"\\cltxlrtb", "\\cltxtbrl", "\\cltxbtlr", "\\cltxlrtbv", "\\cltxtbrlv"};
        if (cell.textFlow >= 0 && cell.textFlow <= 4) WriteString("%s", flows[cell.textFlow]);
        // Other values, 2 among them, write no alignment word.
        if (cell.vAlign == 0) WriteString("\\clvertalt");
        else if (cell.vAlign == 1) WriteString("\\clvertalc");
        else if (cell.vAlign == 3) WriteString("\\clvertalb");
        if (cell.noWrap == 1) WriteString("\\clNoWrap");
        if (cell.tcFitText == 1) WriteString("\\clFitText");
        // The top margin goes with the left-named words and the left with the top-named.
        const struct {
            const char* words;
            XWidth* margin;
        } margins[] = {{"\\clpadl%d\\clpadfl%d", &cell.tcMar.top},
                       {"\\clpadb%d\\clpadfb%d", &cell.tcMar.bottom},
                       {"\\clpadt%d\\clpadft%d", &cell.tcMar.left},
                       {"\\clpadr%d\\clpadfr%d", &cell.tcMar.right}};
        for (auto const& m : margins)
            if (m.margin->value != 0 && m.margin->type == 3)
                WriteString(m.words, (int)m.margin->value, m.margin->type);
        // Must come before the column is worked out: after one skipped column, a first cell
        // spanning 2 makes spans 2 and column 2, the third grid column, whose right edge is where
        // the cell ends.
        if (cell.gridSpan > 1) spans += cell.gridSpan - 1;
        // A grid edge is read only where the grid has one; past the grid (or without
        // one) the cell's own width in twips, else an inch, extends the row.
        const long column = i + spans;
        int64_t edge;
        // If that column ends at 4500 and the indent is 100, the edge is 4600. A next cell past
        // the grid with a width of 2000 ends at 6600, and one without a usable width at 6040.
        if (column < gridColumns) edge = (int64_t)row.tblGrid.columnRightPos[column] + indent;
        else if (cell.tcW.type == 3 && cell.tcW.value > 0) edge = lastEdge + cell.tcW.value;
        else edge = lastEdge + 1440;
        // Kept for the next cell and for the empty cell after the loop, both of which continue
        // from this edge.
        lastEdge = edge;
        // "\cellx" ends a cell's definition in RTF, so all of the cell's borders, shading and
        // margins have to be written before it.
        WriteString("\\clftsWidth%d\\clwWidth%d\\cellx%lld", cell.tcW.type, (int)cell.tcW.value, (long long)edge);
    }
    // The room after the cells is an empty cell without borders: readers that take no
    // stated room there stretch the last cell over it instead.
    if (const int64_t after = SkippedAfter(row); after > 0)
        WriteString("\\clftsWidth3\\clwWidth%lld\\cellx%lld", (long long)after, (long long)(lastEdge + after));
    WriteString(" ");
    // Advances only after all words that depend on the row's position. Calls without lastCell
    // leave the index alone, so the same row can be defined again with the same borders.
    if (lastCell == 1) fRowIndex++;
}
