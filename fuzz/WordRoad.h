// The Word road as the command line takes it: the engine picks the importer from the whole
// import table, stores the intermediate document and replays it through the RTF exporter.
// The RTF written has balanced groups, and a document that was not converted leaves no
// output behind.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BImporter.h"
#include "BRelationship.h"
#include "EngineFixtures.h"
#include "FuzzSupport.h"
#include "TL_RTF_exp.h"

namespace fuzz {

// Braces balance and never close more than was opened; the byte after a backslash is not
// counted.
inline bool BalancedRTF(const std::string& s)
{
    long depth = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\')
            i++;
        else if (s[i] == '{')
            depth++;
        else if (s[i] == '}' && --depth < 0)
            return false;
    }
    return depth == 0;
}

inline EngineBench& WordBench()
{
    static EngineBench* bench = [] {
        Start();
        if (!gRelationshipsTable) gRelationshipsTable = new CRelationshipsTable(nullptr);
        auto* b = new EngineBench;
        std::strcpy(gPreferences.docx.exporterName, "RTF");
        b->fImportRegistry.reset(new CTranslator(importDescTable));
        b->fExports[0] = {TL_RTF_EXP_NEW, nullptr, &TL_RTF_EXP};
        b->fExports[1] = {nullptr, nullptr, nullptr};
        b->fExportRegistry.reset(new CTranslator(b->fExports));
        exportTranslators = b->fExportRegistry.get();
        return b;
    }();
    // The bench's home folder goes when the run ends.
    static const int removed = std::atexit([] { delete bench; });
    (void)removed;
    return *bench;
}

// Converts the bytes as a source of that name and checks what came out.
inline void WordToRTF(const uint8_t* data, size_t size, const std::string& name)
{
    namespace fs = std::filesystem;
    EngineBench& bench = WordBench();
    const std::string stem = fs::path(name).stem().string();
    std::error_code ec;
    fs::remove_all(bench.In(stem + ".rtf"), ec);
    CTestFolder::Write(bench.In(name), std::string((const char*)data, size));
    bench.fMessages.fShown.clear();
    bench.Convert({name}, nullptr, 0);
    const bool converted = bench.fWords.GetSize() > 0;
    const fs::path out = bench.In(stem + ".rtf");
    if (!converted) {
        FUZZ_CHECK(!fs::exists(out, ec));
        return;
    }
    if (fs::is_regular_file(out, ec)) {
        std::string rtf = CTestFolder::Read(out);
        FUZZ_CHECK(rtf.rfind("{\\rtf", 0) == 0);
        FUZZ_CHECK(BalancedRTF(rtf));
    }
}

} // namespace fuzz
