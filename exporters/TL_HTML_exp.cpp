/*
 * Answers yes to the opening, text and closing of the main story without reading the text or
 * touching the output file, and leaves other messages to the base exporter.
 */
#include "TL_HTML_exp.h"

#include <new>

#include "BFile.h"

XDescribe TL_HTML_EXP = {
    "HTML", "HTML", 0, 0, 0xDF, 0x08, 0x18, 0x0000, 1,
    {
        {0, BFourCC("TEXT"), BFourCC("XCEL"), "", "HTM"},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

// Answers null when memory runs out.
CBaseTranslator* TL_HTML_EXP_NEW(XDescribe* describe) { return new (std::nothrow) CHTMLExporter(describe); }

CHTMLExporter::CHTMLExporter(XDescribe* describe) : CExporter(describe) {}

void CHTMLExporter::HandleOpenMain() { Reply(); }
void CHTMLExporter::HandleWriteText() { Reply(); }
void CHTMLExporter::HandleCloseMain() { Reply(); }
