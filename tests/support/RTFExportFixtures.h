// The RTF exporter driven as the export engine drives it: sub-stories first, then the main
// story, each chunk with the records that travel with it; the output file's bytes back.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BFile.h"
#include "BPicture.h"
#include "RTFFixtures.h"
#include "TL_RTF_exp.h"
#include "TranslatorFixtures.h"

namespace rtfexport {

using Records = std::function<void(XForm&, XRule&, XPage&)>;

struct Chunk {
    Chunk(std::u16string t, Records r = nullptr) : text(std::move(t)), records(std::move(r)) {}
    std::u16string text;
    Records records; // applied to the block's records before the chunk; they stay for the next
    std::function<CPicture*()> picture;
};

struct Story {
    int16_t kind = kStoryMain;
    int32_t type = 0;
    int32_t mark = 0;
    std::string name;
    std::vector<Chunk> chunks;
};

// Sends the exporter one sheet as the engine does: the sub-stories first, then the main
// story (the last of the list), the end of the sheet; answers the file's bytes.
inline std::string Export(const std::vector<Story>& stories)
{
    TempFolder dir;
    dir.Write("out.rtf", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_RTF_EXP_NEW(&TL_RTF_EXP));
    EXPECT_EQ(gRTFExporter, exporter.get());
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    block->authors = new CAuthorArray;
    block->colors = new CColorArray;
    block->fonts = new CFontArray;
    block->styles = new CStyleArray;
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->file.fName = Uni("out.rtf");
    block->file.fFolder = dir.Folder();
    auto send = [&](int16_t selector) {
        block->selector = selector;
        EXPECT_EQ(exporter->CallTranslator(block.get()), 0) << selector;
        EXPECT_EQ(block->selector, kReplyYes) << selector;
    };
    send(0);
    send(1);
    for (const Story& story : stories) {
        block->storyKind = story.kind;
        block->storyType = story.type;
        block->storyMark = story.mark;
        Bstrcpy(block->storyName, story.name.c_str(), (short)sizeof block->storyName);
        send(ExportOpenSelector(story.kind));
        for (const Chunk& c : story.chunks) {
            if (c.records) c.records(block->form, block->rule, block->page);
            if (c.picture) {
                deleteIf(block->form.picData);
                block->form.picData = c.picture();
            }
            std::copy(c.text.begin(), c.text.end(), buffer.begin());
            block->textLength = (int32_t)c.text.size();
            send(12);
        }
        send(ExportCloseSelector(story.kind));
    }
    send(22);
    send(23);
    exporter.reset();
    CBaseTask::DestroyBlock(block.get());
    return dir.Read("out.rtf");
}

inline std::string Main(std::vector<Chunk> chunks)
{
    Story main;
    main.chunks = std::move(chunks);
    return Export({main});
}

// Records of a plain run of a language, outside tables, with the chunk kind.
inline Records Plain(int32_t data = 0, short language = 1033)
{
    return [=](XForm& f, XRule& r, XPage&) {
        f.txtData = data;
        f.txtLangVal = language;
        f.txtLangCs = language;
        f.txtBidi = (language == 1025 || language == 1037) ? 1 : 0;
        f.txtHint = f.txtBidi ? 2 : 0;
        r.cellOfRow = 0;
        r.lastCellOfRow = 0;
    };
}

} // namespace rtfexport
