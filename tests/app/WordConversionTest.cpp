// Word documents made for the project on the whole road: the importers, the intermediate
// document and the export engine, traced by the token-dump exporter and compared with the
// golden dumps beside the documents. MARLET_UPDATE_GOLDEN=1 writes the dumps afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "EngineFixtures.h"
#include "TL_Tokens_exp.h"
#include "WordFixtures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(MARLET_FIXTURES) / "word";

// Font ids and unit serials are drawn at random by the engine: each becomes its rank of
// first appearance, so that the dump compares while keeping which values were equal.
std::string Normalise(const std::string& dump)
{
    static const char* const keys[] = {"txtFontAscii", "txtFontHAnsi", "txtFontEa", "txtFontCs", "txtType"};
    std::map<std::string, std::map<long, int>> ranks;
    std::string out;
    size_t i = 0;
    while (i < dump.size()) {
        const char* key = nullptr;
        size_t digits = 0, end = 0;
        for (const char* k : keys) {
            size_t n = std::strlen(k);
            if (dump.compare(i, n, k) != 0 || i + n >= dump.size() || dump[i + n] != '=') continue;
            size_t j = i + n + 1;
            if (j < dump.size() && dump[j] == '-') j++;
            size_t first = j;
            while (j < dump.size() && dump[j] >= '0' && dump[j] <= '9') j++;
            if (j == first) continue;
            key = k;
            digits = i + n + 1;
            end = j;
            break;
        }
        if (!key) {
            out += dump[i++];
            continue;
        }
        long v = std::stol(dump.substr(digits, end - digits));
        std::string whole = dump.substr(i, end - i);
        i = end;
        if (std::strcmp(key, "txtType") == 0) {
            if (v < 0x10000) {
                out += whole;
                continue;
            }
            auto& r = ranks[key];
            // Keyed by unit and serial: each story draws its own serials, so two stories'
            // units of different kinds may share one.
            int rank = r.emplace(v, (int)r.size() + 1).first->second;
            out += std::string(key) + "=" + std::to_string(v >> 16) + ":#" + std::to_string(rank);
        } else {
            if (v < 0) {
                out += whole;
                continue;
            }
            auto& r = ranks["font"];
            int rank = r.emplace(v, (int)r.size() + 1).first->second;
            out += std::string(key) + "=font#" + std::to_string(rank);
        }
    }
    return out;
}

class WordConversion : public ::testing::Test {
protected:
    void SetUp() override
    {
        word::Setup();
        fBench.fImportRegistry.reset(new CTranslator(importDescTable));
        fBench.fExports[0] = {TL_TOKENS_EXP_NEW, nullptr, &TL_TOKENS_EXP};
        fBench.fExports[1] = {nullptr, nullptr, nullptr};
        fBench.fExportRegistry.reset(new CTranslator(fBench.fExports));
        exportTranslators = fBench.fExportRegistry.get();
        std::strcpy(gPreferences.docx.exporterName, "Tokens");
    }

    // The dump of the fixture, converted under the name given.
    std::string Dump(const std::string& fixture)
    {
        fs::copy(kFixtures / fixture, fBench.In(fixture), fs::copy_options::recursive);
        EXPECT_EQ(fBench.Convert({fixture}), 0) << fixture;
        EXPECT_TRUE(fBench.fMessages.fShown.empty()) << fixture;
        return CTestFolder::Read(fBench.In(fs::path(fixture).stem().string() + ".txt"));
    }

    void Golden(const std::string& fixture)
    {
        std::string dump = Normalise(Dump(fixture));
        ASSERT_FALSE(dump.empty()) << fixture;
        fs::path golden = kFixtures / (fs::path(fixture).stem().string() + ".tokens");
        if (std::getenv("MARLET_UPDATE_GOLDEN")) CTestFolder::Write(golden.string(), dump);
        ASSERT_TRUE(fs::exists(golden)) << "no golden dump " << golden << " (MARLET_UPDATE_GOLDEN=1 writes it)";
        EXPECT_EQ(dump, CTestFolder::Read(golden.string())) << fixture;
    }

    EngineBench fBench;
};

TEST_F(WordConversion, PlainParagraphs) { Golden("plain.docx"); }
TEST_F(WordConversion, TableHeaderAndFootnote) { Golden("table-note.docx"); }
TEST_F(WordConversion, ListHyperlinkAndTrackedChange) { Golden("list-link.docx"); }
TEST_F(WordConversion, Word2003Memo) { Golden("memo2003.xml"); }

} // namespace
