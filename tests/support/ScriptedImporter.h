// A test importer that answers the engine from a script: sheets, their stories in the
// order they are opened, each story's chunks with the records that travel with them,
// and faults (refuse the file, fail at a selector, answer a count of 0 without -1).
// Register it with a table of its own (ScriptDescTable) or call it directly.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BImporter.h"
#include "BPicture.h"
#include "BTranslator.h"

struct ScriptChunk {
    ScriptChunk(std::u16string t = {}, std::function<void(XForm&, XRule&, XPage&)> r = nullptr)
        : text(std::move(t)), records(std::move(r))
    {
    }

    std::u16string text;
    // Applied to the block's current records before the chunk is answered; the records
    // then stay as they are for the chunks that follow, as a real importer keeps them.
    std::function<void(XForm&, XRule&, XPage&)> records;
    // A picture for a unit 1 of the chunk: a fresh one is made for every answer, and the
    // block's character record owns it until the story takes it.
    bool picture = false;
    Rect pictureRect{0, 0, 0, 0};
};

struct ScriptStory {
    int16_t kind = kStoryMain; // 1 header ... 8 graphic, 9 main
    int32_t type = 0;
    int32_t mark = 0;
    std::string name;
    std::vector<ScriptChunk> chunks;
};

struct ScriptSheet {
    std::u16string name; // empty: the sheet has no name
    std::vector<ScriptStory> stories; // main story first; the others in any order
};

struct ImportScript {
    enum Fault : int16_t {
        kNoFault,
        kRefuse,     // CheckFile refuses every file (32003)
        kFailAt,     // the failOccurrence-th message with failSelector fails with failCode
        kZeroCount,  // from the chunk numbered zeroFrom of a story on, every chunk answer
                     // has a count of 0 and no -1
    };

    std::vector<ScriptSheet> sheets;
    Fault fault = kNoFault;
    int16_t failSelector = 0;
    int32_t failOccurrence = 1;
    int16_t failCode = 22;
    int32_t zeroFrom = 0;
    // Document-wide tables and header, filled at the start of the document.
    std::function<void(XParamBlock*)> document;

    // What the importer saw: every selector in order, and the CheckFile calls.
    std::vector<int16_t> selectors;
    std::vector<int16_t> checks; // the folder flag of each CheckFile
};

// The script the next importer made by the entry function follows.
inline ImportScript* gImportScript = nullptr;

class CScriptedImporter : public CImporter {
public:
    explicit CScriptedImporter(XDescribe* describe) : CImporter(describe), fScript(gImportScript) {}

    ImportScript* fScript;

protected:
    void ImporterTask() override
    {
        int16_t selector = fBlock->selector;
        if (fScript) {
            fScript->selectors.push_back(selector);
            if (fScript->fault == ImportScript::kFailAt && selector == fScript->failSelector &&
                ++fSeen == fScript->failOccurrence)
                Failure(fScript->failCode, __LINE__, __FILE__);
        }
        CImporter::ImporterTask();
    }

    void CheckFile(HFSUniStr255&, HFSUniStr255&, int16_t isFolder) override
    {
        if (!fScript) return;
        fScript->checks.push_back(isFolder);
        if (fScript->fault == ImportScript::kRefuse) Failure(kFailRefused, __LINE__, __FILE__);
    }

    void HandleInitAll() override
    {
        CImporter::HandleInitAll();
        if (!fScript) return;
        fBlock->sheetCount = (int32_t)fScript->sheets.size();
        if (fScript->document) fScript->document(fBlock);
    }

    void HandleInitSheet() override
    {
        fSheet = Sheet(fBlock->sheetIndex);
        fBlock->textLength = 0;
        std::memset(fNext, 0, sizeof fNext);
        if (fSheet && !fSheet->name.empty()) Put(fSheet->name);
        Reply();
    }

    void HandleInitMain() override { Open(kStoryMain); }
    void HandleInitHeader() override { Open(kStoryHeader); }
    void HandleInitFooter() override { Open(kStoryFooter); }
    void HandleInitField() override { Open(kStoryField); }
    void HandleInitComment() override { Open(kStoryComment); }
    void HandleInitBookMark() override { Open(kStoryBookMark); }
    void HandleInitFootnote() override { Open(kStoryFootnote); }
    void HandleInitEndnote() override { Open(kStoryEndnote); }
    void HandleInitGraphic() override { Open(kStoryGraphic); }

    void HandleGetText() override
    {
        if (fScript && fScript->fault == ImportScript::kZeroCount && fChunk >= fScript->zeroFrom) {
            fBlock->textLength = 0; // and no reply: the engine must not wait for ever
            return;
        }
        if (!fStory || fChunk >= (int32_t)fStory->chunks.size()) {
            CImporter::HandleGetText();
            return;
        }
        const ScriptChunk& chunk = fStory->chunks[fChunk++];
        if (chunk.records) chunk.records(fBlock->form, fBlock->rule, fBlock->page);
        if (chunk.picture) {
            deleteIf(fBlock->form.picData);
            Rect rect = chunk.pictureRect;
            fBlock->form.picData = new CPicture(rect);
        }
        Put(chunk.text);
        Reply();
    }

    void HandleCloseMain() override { Close(); }
    void HandleCloseHeader() override { Close(); }
    void HandleCloseFooter() override { Close(); }
    void HandleCloseField() override { Close(); }
    void HandleCloseComment() override { Close(); }
    void HandleCloseBookMark() override { Close(); }
    void HandleCloseFootnote() override { Close(); }
    void HandleCloseEndnote() override { Close(); }
    void HandleCloseGraphic() override { Close(); }

private:
    ScriptSheet* Sheet(int16_t index)
    {
        if (!fScript || index < 0 || index >= (int16_t)fScript->sheets.size()) return nullptr;
        return &fScript->sheets[index];
    }

    // The next story of that kind in the sheet, in script order.
    void Open(int16_t kind)
    {
        fStory = nullptr;
        fChunk = 0;
        if (!fSheet) return;
        int32_t& next = fNext[kind];
        int32_t seen = 0;
        for (ScriptStory& story : fSheet->stories) {
            if (story.kind != kind) continue;
            if (seen++ < next) continue;
            next++;
            fStory = &story;
            fBlock->storyType = story.type;
            fBlock->storyMark = story.mark;
            Bstrcpy(fBlock->storyName, story.name.c_str(), (short)sizeof fBlock->storyName);
            Reply();
            return;
        }
    }

    void Close()
    {
        fStory = nullptr;
        Reply();
    }

    void Put(const std::u16string& text)
    {
        size_t n = text.size();
        if (n > (size_t)kChunkBufferSize / 2) n = (size_t)kChunkBufferSize / 2;
        if (fBlock->textBuffer)
            for (size_t i = 0; i < n; i++) ((uint16_t*)fBlock->textBuffer)[i] = (uint16_t)text[i];
        fBlock->textLength = fBlock->textBuffer ? (int32_t)n : 0;
    }

    ScriptSheet* fSheet = nullptr;
    ScriptStory* fStory = nullptr;
    int32_t fChunk = 0;
    int32_t fNext[11] = {};
    int32_t fSeen = 0;
};

// Any file, probed with selector 26 (folders with 25), stored as an intermediate document.
inline XDescribe TL_SCRIPT_IMP = {
    "Script", "Word", 0, 24, 0xBF, 0x00, 0x78, 0, 1,
    {
        {kTestAnyFile, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
        {0, BFourCC("????"), BFourCC("????"), "", ""},
    },
    0, {}, {}, nullptr,
};

inline CBaseTranslator* TL_SCRIPT_IMP_NEW(XDescribe* describe)
{
    return new (std::nothrow) CScriptedImporter(describe);
}

inline XDescTable ScriptDescTable[] = {
    {TL_SCRIPT_IMP_NEW, nullptr, &TL_SCRIPT_IMP},
    {nullptr, nullptr, nullptr},
};
