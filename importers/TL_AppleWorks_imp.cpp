/*
 * Supplies a format description and a factory for an importer whose file check raises
 * unconditionally, so no file passes it; the remaining behaviour is inherited from CImporter.
 */
#include "TL_AppleWorks_imp.h"

#include <new>

#include "BFailure.h"
#include "BFile.h"

XDescribe TL_APPLEWORKS_IMP = {
    "AppleWorks",
    "AppleWorks",
    0,
    2,
    0x7F,
    0x00,
    0x58,
    0,
    1,
    {{kTestAnyFile, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    0,
    {{0, 0, {0}}, {0, 0, {0}}},
    {0, 0, "", ""},
    nullptr,
};

CBaseTranslator* TL_APPLEWORKS_IMP_NEW(XDescribe* describe)
{
    // When memory runs out the caller gets a null pointer, not an exception.
    return new (std::nothrow) CAppleWorksImporter(describe);
}

CAppleWorksImporter::CAppleWorksImporter(XDescribe* describe) : CImporter(describe) {}

void CAppleWorksImporter::CheckFile(HFSUniStr255&, HFSUniStr255&, int16_t)
{
    Failure(kFailSilent, __LINE__, "TL_AppleWorks_imp.cpp");
}
