#include "TL_PDF_imp.h"

#include <new>

#include "BFile.h"

// The 4 counts the signature bytes after it, so the two must change together.
XDescribe TL_PDF_IMP = {
    "PDF",
    "PDF",
    0,
    13,
    0x7F,
    0x00,
    0x18,
    0,
    1,
    {{kTestAnyFile, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    1,
    {{4, 0, {'%', 'P', 'D', 'F'}}, {0, 0, {0}}},
    {BFourCC("PDF "), BFourCC("CARO"), "pdf", "Adobe Reader"},
    nullptr,
};

// Gives null when the allocation fails.
CBaseTranslator* TL_PDF_IMP_NEW(XDescribe* describe) { return new (std::nothrow) CPDFImporter(describe); }

// Describes PDF by the four bytes %PDF and builds an importer that overrides no handler of
// CImporter.
CPDFImporter::CPDFImporter(XDescribe* describe) : CImporter(describe) {}
