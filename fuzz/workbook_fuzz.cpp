// A whole workbook from bytes to CSV on the road the command line takes: the engine runs
// the workbook importer, stores the intermediate document and replays it through the CSV
// exporter. Every file written has its records' quotes closed, a workbook that was not
// converted leaves no output behind, and the rows of a sheet read from the bytes give what
// the parser's reading of them gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "CSVCheck.h"
#include "EngineFixtures.h"
#include "FuzzSupport.h"
#include "TL_CSV_exp.h"
#include "TL_XLML_imp.h"
#include "TL_XLML_stream.h"
#include "WorkbookFixtures.h"

namespace fs = std::filesystem;

namespace {

EngineBench& Bench()
{
    static EngineBench* bench = [] {
        fuzz::Start();
        workbook::Setup();
        auto* b = new EngineBench;
        std::strcpy(gPreferences.xlsx.exporterName, "CSV");
        b->fImports[0] = {TL_XLML_IMP_NEW, nullptr, &TL_XLML_IMP};
        b->fImports[1] = {nullptr, nullptr, nullptr};
        b->fExports[0] = {TL_CSV_EXP_NEW, nullptr, &TL_CSV_EXP};
        b->fExports[1] = {nullptr, nullptr, nullptr};
        b->fImportRegistry.reset(new CTranslator(b->fImports));
        b->fExportRegistry.reset(new CTranslator(b->fExports));
        exportTranslators = b->fExportRegistry.get();
        return b;
    }();
    // The bench's home folder goes when the run ends.
    static const int removed = std::atexit([] { delete bench; });
    (void)removed;
    return *bench;
}

// The files one conversion wrote, by name, and whether it converted.
struct Outcome {
    bool converted = false;
    bool written = false; // the output is there
    std::map<std::string, std::string> files;
};

Outcome ConvertBook(EngineBench& bench)
{
    std::error_code ec;
    fs::remove_all(bench.In("Book.csv"), ec);
    bench.fMessages.fShown.clear();
    bench.Convert({"Book.xlsx"}, nullptr, 0);
    Outcome o;
    o.converted = bench.fSheets.GetSize() > 0;
    const fs::path out = bench.In("Book.csv");
    o.written = fs::exists(out, ec);
    if (fs::is_regular_file(out, ec)) {
        o.files[""] = CTestFolder::Read(out);
    } else if (fs::is_directory(out, ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(out, ec))
            o.files[e.path().filename().string()] = CTestFolder::Read(e.path());
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EngineBench& bench = Bench();
    CTestFolder::Write(bench.In("Book.xlsx"), std::string((const char*)data, size));
    const Outcome fromBytes = ConvertBook(bench);
    if (!fromBytes.converted) {
        FUZZ_CHECK(!fromBytes.written);
    } else {
        for (const auto& f : fromBytes.files) FUZZ_CHECK(fuzz::QuotesClosed(f.second));
    }
    gRowsFromBytes = false;
    const Outcome parsed = ConvertBook(bench);
    gRowsFromBytes = true;
    FUZZ_CHECK(parsed.converted == fromBytes.converted && parsed.written == fromBytes.written);
    FUZZ_CHECK(parsed.files == fromBytes.files);
    return 0;
}
