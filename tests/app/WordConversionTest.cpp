// Word documents made for the project on the whole road: the importers, the intermediate
// document and the export engine, traced by the token-dump exporter and compared with the
// golden dumps beside the documents. MARLET_UPDATE_GOLDEN=1 writes the dumps afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "EngineFixtures.h"
#include "TL_Tokens_exp.h"
#include "WordFixtures.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(MARLET_FIXTURES) / "word";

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
        std::string dump = Dump(fixture);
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
