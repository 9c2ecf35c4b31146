// A whole Word 2003 XML document from bytes to RTF on the command line's road.
// needs: importers/TL_WinWord2003_imp.h
// needs: exporters/TL_RTF_exp.h
#include "WordRoad.h"

// The memo's text holds braces and a backslash, which are RTF's own syntax and must be escaped on
// the way out, and a two-byte UTF-8 letter. Around it stand a style, a centred bold run, a tab, a
// one-cell table and a page size.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("memo",
               "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
               "<?mso-application progid=\"Word.Document\"?>"
               "<w:wordDocument xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\">"
               "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
               "</w:styles><w:body><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr>"
               "<w:t>Memo {braces} \\ caf\xC3\xA9</w:t></w:r><w:r><w:tab/><w:t>x</w:t></w:r></w:p>"
               "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
               "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/></w:sectPr></w:body></w:wordDocument>");
    return 0;
}

// Nothing is checked here: whatever is verified happens inside WordToRTF.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WordToRTF(data, size, "Doc.xml");
    return 0;
}
