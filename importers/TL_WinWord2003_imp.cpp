/*
 * Recognises a Word document kept as one XML file by its root element, and leaves the conversion
 * to CWordMLImporter. CheckFile gives ReadRootElement a callback that feeds it the file piece by
 * piece, then compares the root's namespace and name.
 */
#include "TL_WinWord2003_imp.h"

#include <cstring>
#include <memory>
#include <new>

#include <libxml/xmlreader.h>

#include "BFailure.h"
#include "BFile.h"
#include "BPreferences.h"
#include "BString.h"

namespace {

const char kFileName[] = "TL_WinWord2003_imp.cpp";

// Carries the position from one callback to the next. The file is borrowed from CheckFile, and at
// never passes length.
struct XFileReader {
    CFile* file;
    unsigned long length;
    unsigned long at;
};

// Keeps libxml2's convention for read callbacks: the number of bytes, 0 at the end, -1 on an
// error. With 5000 bytes and a buffer of 4000, successive calls return 4000, 1000 and 0.
int ReadFromFile(void* context, char* buffer, int size)
{
    auto* f = (XFileReader*)context;
    unsigned long n = f->length - f->at;
    if (n > (unsigned long)size) n = (unsigned long)size;
    if (n == 0) return 0;
    if (f->file->Read(buffer, n, kFromStart, (long)f->at) != 0) return -1;
    f->at += n;
    return (int)n;
}

} // namespace

// The Word 2007 description points to the same gPreferences.docx, so a change to it reaches both.
XDescribe TL_WINWORD2003_IMP = {
    "Word2003",
    "Word",
    0,
    24,
    0xBF,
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
    &gPreferences.docx,
};

CBaseTranslator* TL_WINWORD2003_IMP_NEW(XDescribe* describe)
{
    return new (std::nothrow) CWinWord2003Importer(describe);
}

CWinWord2003Importer::CWinWord2003Importer(XDescribe* describe) : CWordMLImporter(describe) {}

CWinWord2003Importer::~CWinWord2003Importer()
{
    if (fMainDoc) xmlFreeDoc(fMainDoc);
    // The base class's destructor runs after this one and must not find a pointer to the freed
    // tree.
    fMainDoc = nullptr;
}

void CWinWord2003Importer::CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t)
{
    const XFileTypeRow& row = fDescribe->fileTypes[0];
    std::unique_ptr<CFile> file(new (std::nothrow) CFile(name, folder, row.type, row.creator, 1, 0, kPermRead, kPermRead));
    FAILED_NIL(file.get());
    FAILED_ERR(file->Open());
    unsigned long length = 0;
    FAILED_ERR(file->GetEOF(length));
    if (length == 0) Failure(kFailNil, __LINE__, kFileName);
    // Only the start of the file is read: a probe of a large file costs no whole parse.
    XFileReader source{file.get(), length, 0};
    std::string uri, local;
    FAILED_ERR(ReadRootElement(ReadFromFile, &source, uri, local));
    // The namespace is compared by its URI, so the prefix a file chooses does not matter; both
    // namespace and name must match.
    if (NamespaceOfURI(uri.c_str()) != kNsW || Compare(local.c_str(), "wordDocument") != 0)
        Failure(kFailRefused, __LINE__, kFileName);
}
