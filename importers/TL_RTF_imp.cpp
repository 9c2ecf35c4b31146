/*
 * Describes RTF by a six-byte signature and builds an importer that overrides no handler, leaving
 * each message to CImporter.
 */
#include "TL_RTF_imp.h"

#include <new>

#include "BFile.h"

// The signature's backslash is doubled in the source but counts as one byte, hence 6.
XDescribe TL_RTF_IMP = {
    "RTF",
    "RTF",
    0,
    20,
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
    {{6, 0, {'{', '\\', 'r', 't', 'f', '1'}}, {0, 0, {0}}},
    {BFourCC("RTF "), BFourCC("MSWD"), "rtf", "Microsoft Word"},
    nullptr,
};

CBaseTranslator* TL_RTF_IMP_NEW(XDescribe* describe) { return new (std::nothrow) CRTFImporter(describe); }

CRTFImporter::CRTFImporter(XDescribe* describe) : CImporter(describe) {}
