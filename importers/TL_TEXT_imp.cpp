/*
 * Judges whether a file is plain text by looking at its bytes, and supplies the description and
 * factory of that importer. CheckFile first asks which forks the file has, then tests the data
 * fork, or the resource fork when there is no data fork. A normal return accepts the file, and
 * each unsuitable case raises.
 */
#include "TL_TEXT_imp.h"

#include <memory>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"

namespace {

const char kFileName[] = "TL_TEXT_imp.cpp";

// Tab, line feed, carriage return and everything from the space up.
bool PlainBytes(const uint8_t* bytes, unsigned long length)
{
    for (unsigned long i = 0; i < length; i++) {
        uint8_t b = bytes[i];
        // Bytes from 128 up pass, so accented 8-bit text is accepted. A zero byte fails, which
        // turns away UTF-16 text holding a plain letter: "A" is stored as 65 and 0.
        if (b < 32 && b != 9 && b != 10 && b != 13) return false;
    }
    // A length of 0 also ends here, so a caller that refuses empty input must test for it first.
    return true;
}


} // namespace

XDescribe TL_TEXT_IMP = {
    "Text",
    "Text",
    0,
    22,
    0x77,
    0x00,
    0x58,
    0,
    1,
    {{kTestAnyFile, BFourCC("TEXT"), BFourCC("ttxt"), "", "txt"},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    0,
    {{0, 0, {0}}, {0, 0, {0}}},
    {BFourCC("TEXT"), BFourCC("ttxt"), "txt", "Text Editor"},
    nullptr,
};

CBaseTranslator* TL_TEXT_IMP_NEW(XDescribe* describe) { return new (std::nothrow) CTEXTImporter(describe); }

CTEXTImporter::CTEXTImporter(XDescribe* describe) : CImporter(describe) {}

void CTEXTImporter::CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t)
{
    const XFileTypeRow& row = fDescribe->fileTypes[0];
    std::unique_ptr<CFile> file(new (std::nothrow) CFile(name, folder, row.type, row.creator, 0, 0, kPermRead, kPermRead));
    FAILED_NIL(file.get());
    short hasData = 0, hasResource = 0, isFolder = 0, hasItems = 0;
    FAILED_ERR(file->Query(hasData, hasResource, isFolder, hasItems));
    // The forks were not known when the object was made with 0, 0; what Query found is passed on
    // before Open.
    FAILED_ERR(file->Change(row.type, row.creator, hasData, hasResource, kPermRead, kPermRead));
    FAILED_ERR(file->Open());

    if (hasData) {
        unsigned long length = 0;
        FAILED_ERR(file->GetEOF(length));
        if (length == 0) Failure(kFailRefused, __LINE__, kFileName);
        // Read in pieces: the verdict is the same as over the whole fork, and a large file
        // needs no block of its size.
        uint8_t piece[65536];
        for (unsigned long at = 0; at < length;) {
            // A fork of 150000 bytes is read as 65536, 65536 and 18928. The subtraction cannot
            // wrap, because the loop runs only while at is below length.
            unsigned long n = length - at < sizeof piece ? length - at : sizeof piece;
            FAILED_ERR(file->Read(piece, n, kFromStart, (long)at));
            if (!PlainBytes(piece, n)) Failure(kFailRefused, __LINE__, kFileName);
            at += n;
        }
        // A file with both forks is judged by its data fork alone.
        return;
    }
    if (hasResource) {
        const unsigned long kText = BFourCC("TEXT");
        short count = 0;
        FAILED_ERR(file->Count(kText, count));
        // The verdict rests on a single resource, so none or several are refused, and index 1
        // below is the only one.
        if (count != 1) Failure(kFailRefused, __LINE__, kFileName);
        XOwnedBlock<void> block;
        unsigned long length = 0;
        short id = 0;
        FAILED_ERR(file->Index(block.p, length, kText, 1, id, nullptr));
        if (!PlainBytes((const uint8_t*)block.p, length)) Failure(kFailRefused, __LINE__, kFileName);
        return;
    }
    Failure(kFailRefused, __LINE__, kFileName);
}
