// The RTF exporter alone: stories of 1,000 to 20,000 paragraphs (five runs each, a table
// row every 50 paragraphs, a footnote every 20) sent to it as the export engine sends
// them, into a file of the temporary folder. Time per paragraph stays flat with size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BArrays.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BEngineTask.h"
#include "BFile.h"
#include "TL_RTF_exp.h"

namespace fs = std::filesystem;

namespace {

// Copies byte by byte without decoding UTF-8, so an accented letter in a path would become two
// units. Input past 255 bytes is cut.
HFSUniStr255 Name(const std::string& s)
{
    HFSUniStr255 u{};
    for (unsigned char c : s) {
        if (u.length == 255) break;
        u.unicode[u.length++] = c;
    }
    return u;
}

void ExportStory(long paragraphs)
{
    fs::path folder = fs::temp_directory_path() / "marlet-rtf-bench";
    fs::create_directories(folder);
    // Opening for writing creates the file or empties the one left by the previous iteration, so
    // the exporter starts from an empty file each time.
    FILE* f = std::fopen((folder / "out.rtf").c_str(), "w");
    if (f) std::fclose(f);
    std::unique_ptr<CBaseTranslator> exporter(TL_RTF_EXP_NEW(&TL_RTF_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->authors = new CAuthorArray;
    block->colors = new CColorArray;
    block->fonts = new CFontArray;
    block->styles = new CStyleArray;
    // The constant is halved because a unit takes two bytes. The block keeps a bare pointer into
    // this vector, so it must not be resized while messages are sent.
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->file.fName = Name("out.rtf");
    block->file.fFolder = Name(folder.string() + "/");
    auto send = [&](int16_t selector) {
        block->selector = selector;
        exporter->CallTranslator(block.get());
    };
    // The text has to fit the buffer, as the copy does not check. The length is given in units,
    // without a terminating 0.
    auto chunk = [&](const std::u16string& text) {
        std::copy(text.begin(), text.end(), buffer.begin());
        block->textLength = (int32_t)text.size();
        send(12);
    };
    send(0);
    send(1);
    // The footnote stories go before the main one. 1,000 paragraphs make 50 notes, and the main
    // loop sends as many 1B units, at i = 7, 27 up to 987. The two agree as long as the paragraph
    // count is a multiple of 20.
    long notes = paragraphs / 20;
    block->storyKind = kStoryFootnote;
    for (long i = 0; i < notes; i++) {
        send(8);
        chunk(u"A footnote of a few words.\r");
        send(18);
    }
    block->storyKind = kStoryMain;
    send(10);
    const std::u16string runs[] = {u"Lorem ipsum dolor sit amet, ", u"consectetur adipiscing ", u"elit, sed do eiusmod ",
                                   u"tempor incididunt ut labore ", u"et dolore magna aliqua."};
    for (long i = 0; i < paragraphs; i++) {
        for (int r = 0; r < 5; r++) {
            // The second run has face 1 and the third face 2. The last run sets 0 again, so the
            // paragraph end goes out plain.
            block->form.txtFace = (uint32_t)(r == 1 ? 1 : r == 2 ? 2 : 0);
            chunk(runs[r]);
        }
        if (i % 20 == 7) chunk(u"\x1B");
        chunk(u"\r");
        if (i % 50 == 25) {
            block->rule.cellOfRow = 1;
            block->rule.rows.rows = 3;
            for (int c = 0; c < 3; c++) chunk(u"cell text\x10");
            block->rule.lastCellOfRow = 1;
            chunk(u"\x10");
            // Both flags are cleared, or the paragraphs after the row would still be sent as
            // cells.
            block->rule.cellOfRow = block->rule.lastCellOfRow = 0;
        }
    }
    send(21);
    send(22);
    send(23);
    // The exporter is destroyed before the block it was called with is taken down.
    exporter.reset();
    CBaseTask::DestroyBlock(block.get());
}

void BM_RTFExport(benchmark::State& state)
{
    for (auto _ : state) ExportStory(state.range(0));
    // Counting paragraphs as items makes the reported rate comparable across the three sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetLabel("paragraphs");
}

} // namespace

BENCHMARK(BM_RTFExport)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);
