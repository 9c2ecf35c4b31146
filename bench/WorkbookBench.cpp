// Workbooks of 100,000, 1,000,000 and 4,000,000 cells (numbers, dates, shared strings, a few formats)
// converted to CSV, beside the time it takes just to inflate and parse their sheet part.
// MARLET_BENCH_KEEP=<folder> keeps the generated workbooks there for other tools.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>

#include "BArrays.h"
#include "BenchPackage.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BEngineTask.h"
#include "BFolders.h"
#include "BPreferences.h"
#include "BFile.h"
#include "BFormat.h"
#include "BRelationship.h"
#include "BResources.h"
#include "BUnzip.h"
#include "BXMLUtilities.h"
#include "TL_CSV_exp.h"
#include "TL_XLML_imp.h"
#include "TL_XLML_stream.h"

namespace fs = std::filesystem;

namespace {

// Each byte becomes one 16-bit unit with no UTF-8 decoding, so plain ASCII names come through
// unchanged while a multi-byte character would turn into several units. Reading the bytes as
// unsigned char keeps values above 127 from being sign-extended. The record holds 255 units, and
// anything longer is cut there.
HFSUniStr255 Name(const std::string& s)
{
    HFSUniStr255 u{};
    for (unsigned char c : s) {
        if (u.length == 255) break;
        u.unicode[u.length++] = c;
    }
    return u;
}

std::string Letters(int col)
{
    // Columns count from 1 and there is no zero digit, hence the col - 1 in both places. Column 28
    // gives 27 % 26 = 1, a B, then 27 / 26 = 1, an A put in front: AB. Zero gives an empty string.
    std::string s;
    for (; col > 0; col = (col - 1) / 26) s.insert(s.begin(), (char)('A' + (col - 1) % 26));
    return s;
}

// Ten columns: a whole number, a decimal in a custom format, a date, a percentage, two
// shared strings, a time, a plain decimal, a currency and a boolean.
std::string MakeWorkbook(long cells)
{
    const char* keep = std::getenv("MARLET_BENCH_KEEP");
    fs::path folder = keep ? fs::path(keep) : fs::temp_directory_path() / "marlet-bench";
    fs::create_directories(folder);
    fs::path path = folder / ("cells" + std::to_string(cells) + ".xlsx");
    // An existing workbook is reused by name alone, and the name carries only the cell count.
    // After changing anything generated below, delete the old files, or the benchmarks will go on
    // measuring the earlier content.
    if (fs::exists(path)) return path.string();

    const int columns = 10;
    // The division drops a remainder, so a cell count should be a multiple of ten: 100,000 cells
    // make 10,000 rows, which also sets the dimension reference A1:J10000.
    long rows = cells / columns;
    std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                        "<dimension ref=\"A1:J" + std::to_string(rows) + "\"/><sheetData>";
    // About 40 bytes a cell are set aside at the start, 160 MB for 4,000,000 cells, so the string
    // is not copied again and again as it grows.
    sheet.reserve((size_t)cells * 40);
    char buffer[256];
    uint32_t seed = 12345;
    // The comma expression first advances the seed, wrapping modulo 2^32, then returns it without
    // its low 8 bits, which repeat quickly in this kind of generator. The first call turns 12345
    // into 3554416254 and returns 13884438. The seed is fixed, so each workbook draws from the
    // same sequence.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (long r = 1; r <= rows; r++) {
        sheet += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= columns; c++) {
            std::string ref = Letters(c) + std::to_string(r);
            // The s attribute is a zero-based index into the cellXfs list of xl/styles.xml below:
            // s="1" is the second xf, with format 164, and s="5" the sixth, with format 165.
            // Inserting an xf in the middle would shift the formats of the columns after it.
            switch (c) {
            case 1: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\"><v>%ld</v></c>", ref.c_str(), r); break;
            case 2: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" s=\"1\"><v>%u.%02u</v></c>", ref.c_str(), next() % 100000, next() % 100); break;
            // Dates are stored as serial day numbers, here 30000 to 49999, which fall roughly
            // between 1982 and 2036. Only the style makes them dates.
            case 3: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" s=\"2\"><v>%u</v></c>", ref.c_str(), 30000 + next() % 20000); break;
            case 4: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" s=\"3\"><v>0.%04u</v></c>", ref.c_str(), next() % 10000); break;
            case 5:
            // With t="s" the value is an index into the shared strings, not text. The modulus must
            // not exceed the number of strings written below, which is 1000, or cells would point
            // past the end of the table.
            case 6: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" t=\"s\"><v>%u</v></c>", ref.c_str(), next() % 1000); break;
            case 7: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" s=\"4\"><v>0.%06u</v></c>", ref.c_str(), next() % 1000000); break;
            case 8: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\"><v>%u.%u</v></c>", ref.c_str(), next() % 1000, next() % 1000); break;
            case 9: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" s=\"5\"><v>%u.5</v></c>", ref.c_str(), next() % 1000000); break;
            default: std::snprintf(buffer, sizeof buffer, "<c r=\"%s\" t=\"b\"><v>%u</v></c>", ref.c_str(), next() % 2); break;
            }
            sheet += buffer;
        }
        sheet += "</row>";
    }
    sheet += "</sheetData></worksheet>";

    std::string strings = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The comma and the quotation marks are there because CSV needs such text quoted, with inner
    // quotes doubled, so these two columns exercise more than a plain copy.
    for (int i = 0; i < 1000; i++) strings += "<si><t>Item number " + std::to_string(i) + ", \"quoted\"</t></si>";
    strings += "</sst>";
    const std::string ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    // The parts refer to each other and must change together: the sheet's rId1 is looked up in
    // workbook.xml.rels, whose target worksheets/sheet1.xml is relative to xl/. The benchmarks
    // that read the sheet directly also name xl/worksheets/sheet1.xml literally.
    bench::Parts parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
         "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override PartName=\"/xl/worksheets/"
         "sheet1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/vnd.openxmlformats-"
         "officedocument.spreadsheetml.sharedStrings+xml\"/><Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + ns + "\" xmlns:r=\"http://schemas.openxmlformats.org/"
                            "officeDocument/2006/relationships\"><sheets><sheet name=\"Data\" sheetId=\"1\" "
                            "r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/"
         "officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/><Relationship Id=\"rId3\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>"},
        {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/styles.xml", "<styleSheet xmlns=\"" + ns + "\"><numFmts><numFmt numFmtId=\"164\" "
                          "formatCode=\"#,##0.00\"/><numFmt numFmtId=\"165\" formatCode=\"&quot;$&quot;#,##0.00\"/>"
                          "</numFmts><fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><fills>"
                          "<fill/></fills><borders><border/></borders><cellStyleXfs><xf/></cellStyleXfs><cellXfs>"
                          "<xf/><xf numFmtId=\"164\" applyNumberFormat=\"1\"/><xf numFmtId=\"14\" "
                          "applyNumberFormat=\"1\"/><xf numFmtId=\"10\" applyNumberFormat=\"1\"/><xf numFmtId=\"21\" "
                          "applyNumberFormat=\"1\"/><xf numFmtId=\"165\" applyNumberFormat=\"1\"/></cellXfs>"
                          "</styleSheet>"},
        {"xl/sharedStrings.xml", strings},
        {"xl/worksheets/sheet1.xml", sheet},
    };
    bench::WritePackage(path.string(), parts);
    return path.string();
}

// Every benchmark calls this before its timed loop, and only the first call does the work. The
// globals it fills are then shared by all later benchmarks in the process.
void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    // The environment is set before the resources and the locale records are loaded. LC_ALL
    // overrides the other locale variables, so the user's own settings do not alter the output,
    // while a MARLET_RESOURCES already set by the caller is kept.
    setenv("LC_ALL", "C", 1);
    if (!std::getenv("MARLET_RESOURCES")) setenv("MARLET_RESOURCES", MARLET_BENCH_RESOURCES, 1);
    BReloadResources();
    ExFormat::ReadINTLRecords();
    gRelationshipsTable = new CRelationshipsTable(nullptr);
}

// Every sheet of the workbook through the importer and, unless out is empty, the CSV
// exporter, chunk by chunk.
long Convert(const std::string& path, const fs::path& out)
{
    // The numbers sent below are selectors. On the export side they are those of
    // CExporter::ExporterTask: 0 and 23 frame the document, 1 and 22 a sheet, 10 and 21 its main
    // text, and 12 carries one chunk.
    const bool exporting = !out.empty();
    fs::path p(path);
    std::unique_ptr<CBaseTranslator> importer(TL_XLML_IMP_NEW(&TL_XLML_IMP));
    std::unique_ptr<CBaseTranslator> exporter(TL_CSV_EXP_NEW(&TL_CSV_EXP));
    std::unique_ptr<XParamBlock> in(new XParamBlock()), ex(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, in.get());
    CBaseTask::BuildBlock(nullptr, ex.get());
    // Both blocks point at this one buffer, so a chunk passes from importer to exporter without a
    // copy and only its length has to be handed over. The size constant is in bytes, hence the
    // halving for 16-bit units.
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    in->textBuffer = ex->textBuffer = buffer.data();
    in->fonts = new CFontArray;
    in->file.fName = Name(p.filename().string());
    // The folder is passed apart from the file name and ends in a slash, which parent_path leaves
    // off.
    in->file.fFolder = Name(p.parent_path().string() + "/");
    if (exporting) {
        // Opening for writing creates the file or empties the one from an earlier run, so old
        // output cannot be counted in the size reported afterwards.
        FILE* f = std::fopen(out.string().c_str(), "wb");
        if (f) std::fclose(f);
    }
    ex->file.fName = Name(out.filename().string());
    ex->file.fFolder = Name(out.parent_path().string() + "/");
    long chunks = 0;
    auto sendIn = [&](int16_t s) { in->selector = s; return importer->CallTranslator(in.get()) == 0; };
    // Without an output path this reports success and sends nothing, so the same loop serves the
    // import-only benchmark. The exporter object is still created but gets no message.
    auto sendEx = [&](int16_t s) {
        ex->selector = s;
        return !exporting || exporter->CallTranslator(ex.get()) == 0;
    };
    if (sendIn(0) && sendEx(0)) {
        for (int16_t s = 0; s < in->sheetCount; s++) {
            in->sheetIndex = s;
            // The importer must have opened the sheet before the exporter starts its own file. A
            // failure in any of the four steps leaves the sheet loop and goes straight to the
            // closing message 23.
            if (!sendIn(1) || !sendIn(2) || !sendEx(1) || !sendEx(10)) break;
            for (;;) {
                // A failed read and a text length of zero or less both end the sheet. The count
                // rises only after the exporter has accepted the chunk.
                if (!sendIn(12) || in->textLength <= 0) break;
                ex->textLength = in->textLength;
                if (!sendEx(12)) break;
                chunks++;
            }
            sendIn(13);
            sendIn(22);
            sendEx(21);
            sendEx(22);
        }
        sendIn(23);
        sendEx(23);
    }
    // The blocks are torn down by hand while the shared buffer still exists. Being declared after
    // them, the buffer is destroyed before them when the function returns.
    CBaseTask::DestroyBlock(in.get());
    CBaseTask::DestroyBlock(ex.get());
    return chunks;
}

void WorkbookToCSV(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path out = fs::temp_directory_path() / "marlet-bench" / "out.csv";
    fs::create_directories(out.parent_path());
    long chunks = 0;
    for (auto _ : state) chunks = Convert(path, out);
    // The counter named cells holds the number of chunks that Convert passed on, not the cell
    // count asked for. A figure well off the expected one shows that the conversion stopped early.
    state.counters["cells"] = (double)chunks;
    state.counters["csv_MB"] = fs::file_size(out) / 1e6;
}
// One iteration is fixed for each size, otherwise the library would repeat the conversion until it
// had enough running time.
BENCHMARK(WorkbookToCSV)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The importer alone: every chunk made and dropped.
void ImportWorkbook(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    long chunks = 0;
    for (auto _ : state) chunks = Convert(path, fs::path());
    state.counters["cells"] = (double)chunks;
}
BENCHMARK(ImportWorkbook)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The whole road, as the program takes it: the import engine writes the intermediate
// document, the export engine replays it into the CSV file beside the workbook.
void WorkbookThroughTheEngines(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path p(path);
    // A row of nulls ends each table, as in exportDescTable. With a single importer and a single
    // exporter listed, no other translator can take part in the measurement.
    static XDescTable imports[] = {{TL_XLML_IMP_NEW, nullptr, &TL_XLML_IMP}, {nullptr, nullptr, nullptr}};
    static XDescTable exports[] = {{TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP}, {nullptr, nullptr, nullptr}};
    GetTempFolder();
    GetWorkFolder();
    SetDefaultPreferences(gPreferences);
    // This follows the defaults so that they cannot overwrite it.
    gPreferences.xlsx.openAfter = kOpenNothing;
    GetConversionSettings();
    CTranslator importRegistry(imports), exportRegistry(exports);
    // The global points at a local object, so it is cleared after the loop, before the registry
    // goes out of scope.
    exportTranslators = &exportRegistry;
    int16_t code = 0;
    for (auto _ : state) {
        // The old CSV is removed first, so a file found after the loop was written by this run. A
        // missing file is no error here.
        fs::remove(p.parent_path() / (p.stem().string() + ".csv"));
        CTypeArray input, words, sheets;
        input.AddType(CType(Name(p.filename().string()), Name(p.parent_path().string() + "/")), 0);
        XEngineBlock block;
        // Clearing wipes the whole block, so it has to come before the assignments.
        std::memset((void*)&block, 0, sizeof block);
        block.importRegistry = &importRegistry;
        block.exportRegistry = &exportRegistry;
        block.input = &input;
        block.wordResults = &words;
        block.sheetResults = &sheets;
        block.uniqueName = 0;
        block.engineNames = 1;
        block.paperKind = 2;
        block.importerIndex = -1;
        block.exporterIndex = -1;
        code = CImportTask::CreateImportTask(&block, 0);
        // The engine must yield exactly one sheet result. If it returns 0 with none, the code
        // becomes -1; an error code it did return is kept.
        if (sheets.GetSize() != 1) code = code ? code : -1;
    }
    exportTranslators = nullptr;
    fs::path csv = p.parent_path() / (p.stem().string() + ".csv");
    state.counters["csv_MB"] = fs::exists(csv) ? fs::file_size(csv) / 1e6 : 0;
    if (code) state.SkipWithError("the conversion failed");
}
BENCHMARK(WorkbookThroughTheEngines)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Only inflating and parsing the sheet part, as the importer's lower bound.
void InflateAndParseSheet(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path p(path);
    HFSUniStr255 name = Name(p.filename().string()), folder = Name(p.parent_path().string() + "/");
    for (auto _ : state) {
        gRelationshipsTable->UpdateUnzipper(&name, &folder, "xl", 0);
        xmlDoc* doc = nullptr;
        xmlNode* root = nullptr;
        gRelationshipsTable->LoadAsXML("xl/worksheets/sheet1.xml", doc, root);
        // The root belongs to the document, so it is used before the document is freed. Freeing
        // happens inside the loop and is part of the measured time.
        benchmark::DoNotOptimize(root);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(InflateAndParseSheet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The floors of reading row by row: inflating the sheet part alone, and inflating it through
// a SAX2 push parser that does nothing.
void InflateSheet(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path p(path);
    HFSUniStr255 name = Name(p.filename().string()), folder = Name(p.parent_path().string() + "/");
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        // The archive is opened anew in each pass, so opening it is timed too. The 64 KB buffer
        // outside the loop is reused, whatever the size of the sheet.
        CUnzipper zip(name, folder);
        CPartSource source(&zip, nullptr, "xl/worksheets/sheet1.xml");
        long total = 0;
        for (long n; (n = source.Read(buffer.data(), (long)buffer.size())) > 0;) total += n;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(InflateSheet)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The time beyond that of InflateSheet is roughly what libxml2 needs to tokenize the sheet and
// check that it is well formed.
void InflateAndSaxParseSheet(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path p(path);
    HFSUniStr255 name = Name(p.filename().string()), folder = Name(p.parent_path().string() + "/");
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        CUnzipper zip(name, folder);
        CPartSource source(&zip, nullptr, "xl/worksheets/sheet1.xml");
        xmlSAXHandler handler;
        std::memset(&handler, 0, sizeof handler);
        // The zeroed handler has no callbacks, so no tree is built. The magic number makes libxml2
        // treat it as a SAX2 handler.
        handler.initialized = XML_SAX2_MAGIC;
        xmlParserCtxt* ctxt = xmlCreatePushParserCtxt(&handler, nullptr, nullptr, 0, nullptr);
        // Starting n at 1 lets the loop run once. When a read returns 0 or less, one last call
        // passes no bytes but sets the terminate flag, which the push parser needs to finish the
        // document.
        for (long n = 1; n > 0;) {
            n = source.Read(buffer.data(), (long)buffer.size());
            xmlParseChunk(ctxt, buffer.data(), n > 0 ? (int)n : 0, n <= 0);
        }
        xmlFreeParserCtxt(ctxt);
    }
}
BENCHMARK(InflateAndSaxParseSheet)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The first reading of a sheet: extent and order, without nodes.
void ScanSheet(benchmark::State& state)
{
    Setup();
    std::string path = MakeWorkbook(state.range(0));
    fs::path p(path);
    HFSUniStr255 name = Name(p.filename().string()), folder = Name(p.parent_path().string() + "/");
    for (auto _ : state) {
        CUnzipper zip(name, folder);
        // A fresh result for each pass keeps the extent found earlier from carrying over.
        XSheetScan scan;
        ScanSheetPart(&zip, nullptr, "xl/worksheets/sheet1.xml", scan);
        benchmark::DoNotOptimize(scan.lastCol);
    }
}
BENCHMARK(ScanSheet)->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
