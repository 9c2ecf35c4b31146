// Character properties of a complete format, for styles, list levels and list texts.
#include "TL_RTF_chars.h"

namespace {

// A field of the format counts only when its change bit is set; its value alone says nothing.
bool Set(const XForm& form, long bit) { return BbitTst(&form.changeBits, bit) != 0; }

} // namespace

// The constructor does the whole job: it walks the change bits in a fixed order, which is also the
// order of the control words in the file. Unless write is 1 and there is a file, nothing is
// written.
CFormWriter::CFormWriter(CRTFFile*& file, XForm& form, short write) : fFile(file), fForm(form)
{
    if (write != 1 || !fFile) return;
    if (Set(form, kFormStyleTag)) WriteStyleTag();
    // One language word covers the three language fields, so any one of their bits is enough.
    if (Set(form, kFormTxtLangVal) || Set(form, kFormTxtLangEa) || Set(form, kFormTxtLangCs)) WriteTxtLang();
    // The font fields share a single font word, so the loop stops at the first set bit. It relies
    // on the font bits being consecutive from kFormTxtHint to kFormTxtFontCs.
    for (long bit = kFormTxtHint; bit <= kFormTxtFontCs; bit++)
        if (Set(form, bit)) {
            WriteTxtFont();
            break;
        }
    if (Set(form, kFormTxtBidi)) WriteTxtBidi();
    if (Set(form, kFormTxtSize)) WriteTxtSize();
    if (Set(form, kFormTxtSizeCs)) WriteTxtSizeCs();
    if (Set(form, kFormTxtFace)) WriteTxtFace();
    if (Set(form, kFormTxtFaceCs)) WriteTxtFaceCs();
    if (Set(form, kFormTxtRate)) WriteTxtRate();
    if (Set(form, kFormTxtBase)) WriteTxtBase();
    if (Set(form, kFormTxtFore)) WriteTxtFore();
    if (Set(form, kFormTxtBack)) WriteTxtBack();
    if (Set(form, kFormTxtKern)) WriteTxtKern();
    if (Set(form, kFormTxtFill)) WriteTxtFill();
    if (Set(form, kFormTxtType)) WriteTxtType();
    if (Set(form, kFormTxtData)) WriteTxtData();
    if (Set(form, kFormPicRect)) WritePicRect();
    if (Set(form, kFormPicData)) WritePicData();
    if (Set(form, kFormBorderType)) WriteBorderType();
    if (Set(form, kFormShadingType)) WriteShadingType();
    // The shading comes before the border.
    if (Set(form, kFormShading)) WriteShading();
    if (Set(form, kFormBorder)) WriteBorder();
    if (Set(form, kFormTxtSpacing)) WriteTxtSpacing();
    if (Set(form, kFormUnderlineEffect)) WriteUnderlineEffect();
    if (Set(form, kFormBlinkingEffect)) WriteBlinkingEffect();
    if (Set(form, kFormUnderlineColor)) WriteUnderlineColor();
    if (Set(form, kFormNoProof)) WriteNoProof();
    if (Set(form, kFormRevision)) WriteRevision();
}

void CFormWriter::WriteStyleTag() {}

void CFormWriter::WriteTxtLang()
{
    // Two languages get the right-to-left word and the others the left-to-right one. The character
    // set is looked up with the same language and font that WriteTxtFont uses, so the two words
    // agree.
    const short language = GetLangOfForm(fForm);
    fFile->WriteString("\\%s\\lang%d\\cchs%d", language == 1025 || language == 1037 ? "rtlch" : "ltrch", language,
                       fFile->RTF_FindCharset(language, GetFontOfForm(fForm)));
}

void CFormWriter::WriteTxtFont()
{
    fFile->WriteString("\\f%d", fFile->RTF_FindFont(GetLangOfForm(fForm), GetFontOfForm(fForm)));
}

void CFormWriter::WriteTxtBidi() {}

// RTF counts font sizes in half points and the field in tenths of a point, so 120 is written as
// \fs24, which is 12 points.
void CFormWriter::WriteTxtSize() { fFile->WriteString("\\fs%d", fForm.txtSize / 5); }

// The complex-script size has its own word, so it never replaces the "\fs" of the size.
void CFormWriter::WriteTxtSizeCs() { fFile->WriteString("\\afs%d", fForm.txtSizeCs / 5); }

void CFormWriter::WriteTxtFace()
{
    static const struct {
        uint32_t bit;
        const char* word;
    } faces[] = {{0x1, "\\b"},          {0x2, "\\i"},       {0x4, "\\ul"},       {0x8, "\\outl"},
                 {0x10, "\\shad"},      {0x80, "\\super"},  {0x100, "\\sub"},    {0x800, "\\strike"},
                 {0x10000, "\\caps"},   {0x4000, "\\embo"}, {0x8000, "\\impr"},  {0x20000, "\\scaps"},
                 {0x1000, "\\striked1"}, {0x2000, "\\v"},   {0x40, "\\expnd1"},  {0x20, "\\expnd-1"},
                 {0x200, "\\ulw"},      {0x400, "\\uldb"}};
    // The bits are independent and the words follow the table's order: 0x3 writes \b\i. A face of
    // 0 writes nothing, even with its change bit set.
    for (auto const& f : faces)
        if (fForm.txtFace & f.bit) fFile->WriteString("%s", f.word);
}

void CFormWriter::WriteTxtFaceCs() {}

// The field holds tenths of a percent: 1000 becomes \charscalex100, the normal width.
void CFormWriter::WriteTxtRate() { fFile->WriteString("\\charscalex%d", fForm.txtRate / 10); }

void CFormWriter::WriteTxtBase()
{
    if (fForm.txtBase < 0) fFile->WriteString("\\dn%d", -fForm.txtBase);
    else if (fForm.txtBase > 0) fFile->WriteString("\\up%d", fForm.txtBase);
}

void CFormWriter::WriteTxtFore()
{
    short index = fFile->RTF_FindColor(fForm.txtFore);
    // An index of -1 means there is no table entry to name, so the property is left out.
    if (index != -1) fFile->WriteString("\\cf%s", fFile->PrintColor(index));
}

void CFormWriter::WriteTxtBack()
{
    short index = fFile->RTF_FindColor(fForm.txtBack);
    if (index != -1) fFile->WriteString("\\highlight%s", fFile->PrintColor(index));
}

void CFormWriter::WriteTxtKern() { fFile->WriteString("\\kerning%d", fForm.txtKern); }

void CFormWriter::WriteTxtFill()
{
    static const char* const marks[] = {"\\accnone", "\\accdot", "\\acccomma", "\\acccircle", "\\accunderdot"};
    // The value is the index into the marks: 2 gives \acccomma, and 0 is written too, as \accnone.
    // Values outside 0 to 4 write nothing.
    if (fForm.txtFill >= 0 && fForm.txtFill <= 4) fFile->WriteString("%s", marks[fForm.txtFill]);
}

void CFormWriter::WriteTxtType() {}
void CFormWriter::WriteTxtData() {}
void CFormWriter::WritePicRect() {}
void CFormWriter::WritePicData() {}
void CFormWriter::WriteBorderType() {}
void CFormWriter::WriteShadingType() {}

void CFormWriter::WriteShading()
{
    // The change bit alone is not enough: a shading of type 0 writes nothing. WriteBorder tests
    // its type in the same way.
    if (fForm.shadingType != 0) fFile->RTF_DoCharacterShade(fForm.shading);
}

void CFormWriter::WriteBorder()
{
    if (fForm.borderType == 0) return;
    // Has to come first, as it makes the border words that follow apply to the characters.
    fFile->WriteString("\\chbrdr");
    fFile->RTF_DoBorder(fForm.border);
}

void CFormWriter::WriteTxtSpacing()
{
    // The same spacing in two units, quarter points and twips, at 5 twips to the quarter point: 20
    // gives \expnd4\expndtw20, one point. The division drops any remainder, so 22 gives 4 and 22.
    if (fForm.txtSpacing != 0) fFile->WriteString("\\expnd%d\\expndtw%d", fForm.txtSpacing / 5, fForm.txtSpacing);
}

void CFormWriter::WriteUnderlineEffect()
{
    static const char* const lines[] = {"ul",      "uld",        "ulthd",      "uldash", "ulthdash", "uldashd",
                                        "ul",      "uldashdd",   "ulthdashdd", "ulthdashdd", "ulth", "ulldash",
                                        "ulthldash", "ulwave",   "ulhwave",    "ululdbwave"};
    int16_t u = fForm.underlineEffect;
    if (u != 0) fFile->WriteString("\\%s", u >= 1 && u <= 15 ? lines[u] : "ul");
}

// Unlike the effects around it, 0 is written as well, as \animtext0.
void CFormWriter::WriteBlinkingEffect() { fFile->WriteString("\\animtext%d", fForm.blinkingEffect); }

void CFormWriter::WriteUnderlineColor() {}

void CFormWriter::WriteNoProof()
{
    if (fForm.noProof == 1) fFile->WriteString("\\noproof");
}

void CFormWriter::WriteRevision()
{
    if (fForm.revision.type != 0) fFile->RTF_DoRevision(fForm.revision);
}
