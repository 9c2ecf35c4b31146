// Run properties: one w:rPr of either dialect into the character record, field by field
// with the change bit of every field it fills.
#include <string>

#include "BColor.h"
#include "BLanguage.h"
#include "BString.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_match.h"

namespace {

using Word = TWordCode;

// One highlight name with the colour it stands for, in 16-bit channels from 0 to 0xFFFF.
struct Highlight {
    const char* word;
    RGBColor color;
};

// Both "white" and "none" give full white, so a run that turns highlighting off gets a white
// background colour rather than a separate empty state.
const Highlight kHighlights[] = {
    {"black", {0, 0, 0}},
    {"blue", {0, 0, 0xD400}},
    {"cyan", {0x0241, 0xAB54, 0xEAFF}},
    {"green", {0x1F21, 0xB793, 0x1431}},
    {"magenta", {0xF2D7, 0x0856, 0x84EC}},
    {"red", {0xDD6B, 0x08C2, 0x06A2}},
    {"yellow", {0xFC00, 0xF37D, 0x052F}},
    {"white", {0xFFFF, 0xFFFF, 0xFFFF}},
    {"none", {0xFFFF, 0xFFFF, 0xFFFF}},
    {"dark-blue", {0, 0, 0x8080}},
    {"dark-cyan", {0, 0x8080, 0x8080}},
    {"dark-green", {0, 0x8080, 0}},
    {"dark-magenta", {0x8080, 0, 0x8080}},
    {"dark-red", {0x8080, 0, 0}},
    {"dark-yellow", {0x8080, 0x8080, 0}},
    {"dark-gray", {0x8000, 0x8000, 0x8000}},
    {"light-gray", {0xC000, 0xC000, 0xC000}},
};

// Different spellings share a code, such as "thick" and "heavy" with 10, or "wavy-double" and
// "wavyDbl" with 15. Single, word-only and double underlines are not listed because BuildRun keeps
// those as face bits and looks here only after they fail to match.
const Word kUnderlineEffects[] = {
    {"thick", 10}, {"heavy", 10}, {"dotted", 1}, {"dotted-heavy", 2}, {"dash", 3},
    {"dashed-heavy", 4}, {"dash-long", 11}, {"dash-long-heavy", 12}, {"dot-dash", 5},
    {"dotDashHeavy", 6}, {"dash-dot-heavy", 6}, {"dot-dot-dash", 7}, {"dash-dot-dot-heavy", 8},
    {"dotDotDashHeavy", 9}, {"wave", 13}, {"wavy-heavy", 14}, {"wavy-double", 15}, {"wavyDbl", 15},
};

// There is no entry for "none": a name not found here is stored as 0 by BuildRun.
const Word kEffects[] = {{"blink-background", 2}, {"lights", 1}, {"ants-black", 4},
                         {"ants-red", 5}, {"shimmer", 6}, {"sparkle", 3}};

const Word kEmphasis[] = {{"none", 0}, {"dot", 1}, {"comma", 2}, {"circle", 3}, {"underDot", 4}};

// The underline kinds that live in the face bits, grouped so that "none" clears them together and
// any w:u with a value names them together.
const uint32_t kUnderlineFaces = kFaceUnderline | kFaceWordUnderline | kFaceDoubleUnderline;

// The value of an attribute, copied out of the shared attribute buffer.
bool Attr(xmlNode* node, const char* name, std::string& out)
{
    // On failure out keeps its old content, so callers may read it only after a true result.
    // BuildRun reuses one string for its attributes and depends on this.
    short found = 0;
    char* v = GetPropAsChar(node, name, found);
    if (!found || !v) return false;
    out = v;
    return true;
}

// The first present attribute of a theme name and the plain names.
bool FontAttr(xmlNode* node, std::initializer_list<const char*> names, std::string& out)
{
    // The order of names is the priority: the search stops at the first attribute present, so a
    // theme font listed first wins over a plain font on the same element.
    for (const char* name : names)
        if (Attr(node, name, out)) return true;
    return false;
}

short LanguageOf(const std::string& tag)
{
    // Without a language table the result is 0, and BuildRun still stores it and sets the change
    // bit.
    if (!gLanguage) return 0;
    // The tag is const, so a copy supplies the writable characters that data() hands to the
    // lookup.
    std::string copy = tag;
    return gLanguage->Language2Code(copy.data());
}

} // namespace

// Walks the children of rPr in document order and writes each recognised property straight into
// form, setting the matching change bit; when two children fill the same field, the later one
// wins. Fields that no child mentions keep what the caller put there. Style is null when no style
// is being built; otherwise the face bits mentioned here are added to its masks at the end.
void CWordMLImporter::BuildRun(xmlNode* rPr, XForm& form, TStyle* style, short reset)
{
    // A style notes which face bits it names; a run's own record is changed in place.
    uint32_t faceNamed = 0, faceCsNamed = 0;
    // The record arrives rebuilt from its defaults and styles; their change bits say what it
    // inherits and stay, so a run with properties of its own keeps what it does not override.
    (void)reset;
    // Without properties the record stays exactly as it arrived, and the style's masks are not
    // touched either.
    if (!rPr) return;
    form.uniqueBits = (uint32_t)GetNodeUniqueTag(rPr);

    // The revision mark is an element around the run, not a child of rPr, so it is looked for
    // among the ancestors before the children are read.
    xmlNode* annotation = wordml::Ancestor(rPr, "aml", "annotation");
    if (annotation) {
        FillRevisionMark(annotation, form.revision, -1);
        BbitSet(&form.changeBits, kFormRevision);
    }

    // Points into form itself, so bits set through it and bits set by helpers that receive form
    // end up in the same word.
    uint64_t* bits = &form.changeBits;
    std::string text;
    short found = 0;
    for (xmlNode* n = rPr->children; n; n = n->next) {
        // Text nodes, such as white space between the properties, and XML comments carry no
        // property.
        if (n->type != XML_ELEMENT_NODE) continue;
        // The character style is laid into the same record at the point where it is met. The
        // schema puts w:rStyle first in w:rPr, so the direct properties that follow override the
        // style; applying it after the loop would reverse that.
        if (wordml::Is(n, "w", "rStyle")) {
            if (Attr(n, "val", text)) ApplyRunStyle(text.c_str(), form, 0);
        } else if (wordml::Is(n, "w", "rFonts")) {
            if (Attr(n, "val", text)) {
                // These words map to the same codes as the w:hint words below: "fareast" and
                // "eastAsia" both give 4, and "cs" gives 3 in either list. If an element has both
                // attributes, a known w:hint replaces the code taken from w:val.
                static const Word hints[] = {{"default", 2}, {"fareast", 4}, {"cs", 3}};
                FindWord(hints, text.c_str(), form.txtHint);
                BbitSet(bits, kFormTxtHint);
            }
            if (Attr(n, "hint", text)) {
                static const Word hints[] = {{"ascii", 1}, {"asciiTheme", 1}, {"hAnsi", 2}, {"hAnsiTheme", 2},
                                             {"eastAsia", 4}, {"eastAsiaTheme", 4}, {"cs", 3}, {"cstheme", 3}};
                FindWord(hints, text.c_str(), form.txtHint);
                BbitSet(bits, kFormTxtHint);
            }
            // The four script slots are filled independently, each with its own change bit, so an
            // element naming only an East Asian font leaves the other three fonts as inherited.
            if (FontAttr(n, {"asciiTheme", "ascii"}, text)) {
                form.txtFontAscii = FindFont(text.data());
                BbitSet(bits, kFormTxtFontAscii);
            }
            if (FontAttr(n, {"hAnsiTheme", "hAnsi", "h-ansi"}, text)) {
                form.txtFontHAnsi = FindFont(text.data());
                BbitSet(bits, kFormTxtFontHAnsi);
            }
            if (FontAttr(n, {"cstheme", "cs"}, text)) {
                form.txtFontCs = FindFont(text.data());
                BbitSet(bits, kFormTxtFontCs);
            }
            if (FontAttr(n, {"eastAsiaTheme", "eastAsia", "fareast"}, text)) {
                form.txtFontEa = FindFont(text.data());
                BbitSet(bits, kFormTxtFontEa);
            }
        } else if (wordml::Is(n, "wx", "font")) {
            if (Attr(n, "val", text)) {
                // Code 2 is the one the hint word "hAnsi" gives, which agrees with the slot the
                // font is stored in on the next line.
                form.txtHint = 2;
                form.txtFontHAnsi = FindFont(text.data());
                BbitSet(bits, kFormTxtHint);
                BbitSet(bits, kFormTxtFontHAnsi);
            }
        } else if (wordml::Is(n, "w", "b-cs") || wordml::Is(n, "w", "i-cs")) {
            // Complex-script bold and italic have a face word and a named mask of their own, so
            // w:b-cs does not alter the bold bit that w:b sets in txtFace.
            const uint32_t mask = wordml::Is(n, "w", "b-cs") ? kFaceBold : kFaceItalic;
            node2OnOrOff(n, form.txtFaceCs, mask);
            faceCsNamed |= mask;
            BbitSet(bits, kFormTxtFaceCs);
        } else if (wordml::Is(n, "w", "noProof")) {
            form.noProof = node2YesOrNo(n);
            BbitSet(bits, kFormNoProof);
        } else if (wordml::Is(n, "w", "color")) {
            if (Attr(n, "val", text)) {
                attr2Color(text.c_str(), form.txtFore);
                BbitSet(bits, kFormTxtFore);
            }
        } else if (wordml::Is(n, "w", "spacing")) {
            long v = GetPropAsLong(n, "val", found);
            // Presence is tested rather than the value, because 0 is a real setting: it cancels
            // spacing inherited from a style. The other numeric properties below follow the same
            // rule.
            if (found) {
                form.txtSpacing = ClampShort(v);
                BbitSet(bits, kFormTxtSpacing);
            }
        } else if (wordml::Is(n, "w", "w")) {
            long v = GetPropAsLong(n, "val", found);
            if (found) {
                // The attribute is a percentage and the record holds tenths of a percent: 150
                // becomes 1500. The multiplication is done in long, before the value is narrowed
                // for the record.
                form.txtRate = ClampShort(v * 10);
                BbitSet(bits, kFormTxtRate);
            }
        } else if (wordml::Is(n, "w", "kern")) {
            long v = GetPropAsLong(n, "val", found);
            if (found) {
                form.txtKern = ClampShort(v);
                BbitSet(bits, kFormTxtKern);
            }
        } else if (wordml::Is(n, "w", "position")) {
            long v = GetPropAsLong(n, "val", found);
            if (found) {
                form.txtBase = ClampShort(v);
                BbitSet(bits, kFormTxtBase);
            }
        } else if (wordml::Is(n, "w", "sz")) {
            long v = GetPropAsLong(n, "val", found);
            if (found) {
                // The attribute counts half-points and the record tenths of a point, hence the
                // factor 5: 24, which is 12 points, becomes 120. The complex-script size below is
                // scaled the same way and must stay in step.
                form.txtSize = ClampShort(v * 5);
                BbitSet(bits, kFormTxtSize);
            }
        } else if (wordml::Is(n, "w", "sz-cs")) {
            long v = GetPropAsLong(n, "val", found);
            if (found) {
                form.txtSizeCs = ClampShort(v * 5);
                BbitSet(bits, kFormTxtSizeCs);
            }
        } else if (wordml::Is(n, "w", "highlight")) {
            if (Attr(n, "val", text)) {
                for (const Highlight& h : kHighlights)
                    if (Compare(text.c_str(), h.word) == 0) {
                        form.txtBack = h.color;
                        break;
                    }
                BbitSet(bits, kFormTxtBack);
            }
        } else if (wordml::Is(n, "w", "u")) {
            if (Attr(n, "val", text)) {
                // Done before the value is examined, so a style that says "none" or picks a
                // patterned underline also counts as having named the underline bits, although it
                // switches none of them on.
                faceNamed |= kUnderlineFaces;
                const char* v = text.c_str();
                short effect = 0;
                if (Compare(v, "single") == 0 || Compare(v, "sng") == 0) {
                    form.txtFace |= kFaceUnderline;
                    BbitSet(bits, kFormTxtFace);
                } else if (Compare(v, "words") == 0) {
                    form.txtFace |= kFaceWordUnderline;
                    BbitSet(bits, kFormTxtFace);
                } else if (Compare(v, "double") == 0 || Compare(v, "dbl") == 0) {
                    form.txtFace |= kFaceDoubleUnderline;
                    BbitSet(bits, kFormTxtFace);
                } else if (FindWord(kUnderlineEffects, v, effect)) {
                    // Patterned underlines are held as a code beside the face bits: "wave" stores
                    // 13 in underlineEffect and leaves txtFace alone.
                    form.underlineEffect = effect;
                    BbitSet(bits, kFormUnderlineEffect);
                } else if (Compare(v, "none") == 0) {
                    // "none" takes away an underline the run would otherwise inherit.
                    form.txtFace &= ~kUnderlineFaces;
                    form.underlineEffect = 0;
                    BbitSet(bits, kFormTxtFace);
                    BbitSet(bits, kFormUnderlineEffect);
                } else {
                    BbitSet(bits, kFormTxtFace);
                }
            }
            // Read apart from w:val, so an element that gives only a colour changes the colour and
            // keeps the inherited kind of underline.
            if (Attr(n, "color", text)) {
                attr2Color(text.c_str(), form.underlineColor);
                BbitSet(bits, kFormUnderlineColor);
            }
        } else if (wordml::Is(n, "w", "effect")) {
            if (Attr(n, "val", text)) {
                short effect = 0;
                // A word outside the table, "none" among them, becomes 0 and still sets the change
                // bit, so it replaces an inherited effect instead of letting it through.
                if (!FindWord(kEffects, text.c_str(), effect)) effect = 0;
                form.blinkingEffect = effect;
                BbitSet(bits, kFormBlinkingEffect);
            }
        } else if (wordml::Is(n, "w", "bdr")) {
            node2Border(n, &form.border, nullptr);
            form.borderType = 16;
            BbitSet(bits, kFormBorder);
            BbitSet(bits, kFormBorderType);
        } else if (wordml::Is(n, "w", "shd")) {
            RGBColor fore, back;
            node2Shade(n, &form.shading, fore, back);
            form.shadingType = 1;
            BbitSet(bits, kFormShading);
            BbitSet(bits, kFormShadingType);
        } else if (wordml::Is(n, "w", "vertAlign")) {
            if (Attr(n, "val", text)) {
                const char* v = text.c_str();
                if (Compare(v, "superscript") == 0) form.txtFace |= kFaceSuperscript;
                else if (Compare(v, "subscript") == 0) form.txtFace |= kFaceSubscript;
                else if (Compare(v, "baseline") == 0) form.txtFace &= ~(kFaceSuperscript | kFaceSubscript);
                // Both bits are named whichever value was given, so "baseline" in a style is noted
                // as a choice about them even though it leaves them clear.
                faceNamed |= kFaceSuperscript | kFaceSubscript;
            }
            BbitSet(bits, kFormTxtFace);
        } else if (wordml::Is(n, "w", "cs")) {
            // This is the element w:cs, a yes-or-no property of the run, not the cs attribute of
            // w:rFonts that names a font.
            form.txtBidi = node2YesOrNo(n);
            BbitSet(bits, kFormTxtBidi);
        } else if (wordml::Is(n, "w", "em")) {
            if (Attr(n, "val", text)) {
                short mark = 0;
                // An unknown mark is treated like "none": both store 0 and set the change bit.
                if (!FindWord(kEmphasis, text.c_str(), mark)) mark = 0;
                form.txtFill = mark;
                BbitSet(bits, kFormTxtFill);
            }
        } else if (wordml::Is(n, "w", "lang")) {
            if (Attr(n, "val", text)) {
                // The attributes are independent: a w:lang with only eastAsia changes txtLangEa
                // and leaves the other two languages and their change bits alone.
                form.txtLangVal = LanguageOf(text);
                BbitSet(bits, kFormTxtLangVal);
            }
            if (Attr(n, "eastAsia", text)) {
                form.txtLangEa = LanguageOf(text);
                BbitSet(bits, kFormTxtLangEa);
            }
            if (Attr(n, "bidi", text)) {
                form.txtLangCs = LanguageOf(text);
                BbitSet(bits, kFormTxtLangCs);
            }
        } else {
            // The face toggles: on without a value or with a true one, off otherwise.
            static const struct {
                const char* name;
                uint32_t mask;
            } toggles[] = {{"b", kFaceBold},          {"i", kFaceItalic},         {"caps", kFaceAllCaps},
                           {"smallCaps", kFaceSmallCaps}, {"strike", kFaceStrike}, {"dstrike", kFaceDoubleStrike},
                           {"outline", kFaceOutline}, {"shadow", kFaceShadow},    {"emboss", kFaceEmboss},
                           {"imprint", kFaceEngrave}, {"vanish", kFaceHidden}};
            // An element that matches no toggle either falls through with no field and no bit
            // changed, so unknown properties are ignored.
            for (const auto& t : toggles)
                if (wordml::Is(n, "w", t.name)) {
                    node2OnOrOff(n, form.txtFace, t.mask);
                    // Named means mentioned, not switched on: a w:b with a false value clears
                    // kFaceBold in the record but still enters the mask.
                    faceNamed |= t.mask;
                    BbitSet(bits, kFormTxtFace);
                    break;
                }
        }
    }
    if (style) {
        // The masks are merged with OR, so bits the style already had noted are kept when further
        // properties are read for it.
        style->fFaceMask |= faceNamed;
        style->fFaceCsMask |= faceCsNamed;
    }
}
