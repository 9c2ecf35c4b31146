// A whole workbook from bytes to CSV on the road the command line takes: the engine runs
// the workbook importer, stores the intermediate document and replays it through the CSV
// exporter. Every file written has its records' quotes closed, and a workbook that was
// not converted leaves no output behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CSVCheck.h"
#include "EngineFixtures.h"
#include "FuzzSupport.h"
#include "TL_CSV_exp.h"
#include "TL_XLML_imp.h"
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EngineBench& bench = Bench();
    std::error_code ec;
    fs::remove_all(bench.In("Book.csv"), ec);
    CTestFolder::Write(bench.In("Book.xlsx"), std::string((const char*)data, size));
    bench.fMessages.fShown.clear();
    bench.Convert({"Book.xlsx"}, nullptr, 0);
    const bool converted = bench.fSheets.GetSize() > 0;
    const fs::path out = bench.In("Book.csv");
    if (!converted) {
        FUZZ_CHECK(!fs::exists(out, ec));
        return 0;
    }
    if (fs::is_regular_file(out, ec)) {
        FUZZ_CHECK(fuzz::QuotesClosed(CTestFolder::Read(out)));
    } else if (fs::is_directory(out, ec)) {
        for (const fs::directory_entry& e : fs::directory_iterator(out, ec))
            FUZZ_CHECK(fuzz::QuotesClosed(CTestFolder::Read(e.path())));
    }
    return 0;
}
