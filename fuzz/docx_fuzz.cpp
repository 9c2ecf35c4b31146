// A whole Word 2007 package from bytes to RTF on the command line's road.
// needs: importers/TL_WinWord2007_imp.h
// needs: exporters/TL_RTF_exp.h
#include "WordRoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::WordToRTF(data, size, "Doc.docx");
    return 0;
}
