// Word documents made for the project on the whole road: the importers, the intermediate
// document and the export engine, traced by the token-dump exporter and compared with the
// golden dumps beside the documents. MARLET_UPDATE_GOLDEN=1 writes the dumps afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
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
    static const std::regex value("(txtFont(Ascii|HAnsi|Ea|Cs)|txtType)=(-?[0-9]+)");
    std::map<std::string, std::map<long, int>> ranks;
    std::string out;
    auto begin = std::sregex_iterator(dump.begin(), dump.end(), value);
    size_t at = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(dump, at, (size_t)m.position(0) - at);
        at = (size_t)(m.position(0) + m.length(0));
        std::string key = m[1].str();
        long v = std::stol(m[3].str());
        if (key == "txtType") {
            if (v < 0x10000) {
                out += m.str(0);
                continue;
            }
            auto& r = ranks[key];
            int rank = r.emplace(v & 0xFFFF, (int)r.size() + 1).first->second;
            out += key + "=" + std::to_string(v >> 16) + ":#" + std::to_string(rank);
        } else {
            if (v < 0) {
                out += m.str(0);
                continue;
            }
            auto& r = ranks["font"];
            int rank = r.emplace(v, (int)r.size() + 1).first->second;
            out += key + "=font#" + std::to_string(rank);
        }
    }
    out.append(dump, at, std::string::npos);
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
