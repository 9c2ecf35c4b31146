// A sheet part from anywhere, packed into a workbook: where its first reading says it can be
// read row by row, the rows read from the bytes are those the parser's reading gives, to the
// same failure at the same row.
#include <cstdint>
#include <string>

#include "BFailure.h"
#include "BUnzip.h"
#include "FuzzSupport.h"
#include "TL_XLML_stream.h"
#include "WorkbookFixtures.h"

namespace {

const char* const kPart = "xl/worksheets/sheet1.xml";

// The rows in words, then the failure when there is one.
std::string ReadRows(CUnzipper& zip, XSheetScan const& scan)
{
    std::string out;
    try {
        CSheetReader reader(&zip, nullptr, kPart, scan);
        const XStreamRow* row = nullptr;
        while (reader.NextRow(row)) {
            out += std::to_string(row->number) + (row->customFormat ? "c" : "") +
                   (row->hasStyle ? "s" + std::to_string(row->style) : "") + ":";
            for (const XStreamCell& c : row->cells)
                out += " " + std::to_string(c.col) + "/" + std::to_string(c.type) + "/" + std::to_string(c.style) +
                       (c.hasStyle ? "s" : "") + (c.hasValue ? "v" : "") + (c.valueChildren ? "k" : "") +
                       (c.valued ? "=" + row->text.substr(c.textAt, c.textLength) : "") + (c.node ? "n" : "");
            out += "\n";
        }
    } catch (CFail& f) {
        out += "failed " + std::to_string(f.fError);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Seed("rows.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"u\"><cols><col min=\"1\" "
                           "max=\"2\"/></cols><sheetData>\n<row r=\"1\" s=\"1\" customFormat=\"1\"><c r=\"A1\" "
                           "t=\"str\"><v>a&amp;b&#x41;</v></c><c r=\"B1\" s=\"2\"><v>2</v></c></row>\n<row><c><v>3"
                           "</v></c><c t=\"inlineStr\"><is><t>x</t></is></c></row></sheetData></worksheet>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    workbook::Package p = workbook::Package::Sheets({""});
    p.parts[kPart] = std::string((const char*)data, size);
    fixtures::TempDir& dir = fuzz::Scratch();
    p.WriteZip(dir.Path() + "/book.xlsx");
    HFSUniStr255 name = fixtures::HFS("book.xlsx"), folder = fixtures::HFS(dir.Path() + "/");
    CUnzipper zip(name, folder);
    XSheetScan scan;
    ScanSheetPart(&zip, nullptr, kPart, scan);
    if (!scan.streamable) return 0;
    const std::string fromBytes = ReadRows(zip, scan);
    gRowsFromBytes = false;
    const std::string parsed = ReadRows(zip, scan);
    gRowsFromBytes = true;
    FUZZ_CHECK(fromBytes == parsed);
    return 0;
}
