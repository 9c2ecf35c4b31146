// Intermediate documents from a damaged or forged file: the root's records, every story of
// the first sheet with its forms, rules, pages, rows and pictures are read back; reads may
// fail, never crash.
#include <cstdint>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "FuzzSupport.h"

namespace {

// Opens one story of the sheet, chosen by kind and index, and reads it through each of its
// readers. A CFail from the constructor is an ordinary outcome and ends the attempt.
void ReadStory(CStream* sheet, int16_t kind, int32_t index)
{
    CStory* story = nullptr;
    try {
        story = new CStory(nullptr, sheet, nullptr, nullptr, kind, index, 0);
    } catch (CFail&) {
        return;
    }
    // LoadStory may fail before it fills these, so they start null and zero: the frees below then
    // see either null or what the load handed out.
    uint16_t* text = nullptr;
    XForm* forms = nullptr;
    XRule* rules = nullptr;
    XPage* pages = nullptr;
    int32_t textCount = 0, formCount = 0, ruleCount = 0, pageCount = 0;
    uint32_t type = 0, mark = 0;
    char name[256] = {0};
    try {
        story->LoadStory(text, textCount, forms, formCount, rules, ruleCount, pages, pageCount, type, mark, name,
                         nullptr, 0);
        FUZZ_CHECK(textCount >= 0 && formCount >= 0 && ruleCount >= 0 && pageCount >= 0);
    } catch (CFail&) {
    }
    // Freed outside the try, so a load that failed halfway still gives back its buffers.
    XFree(text);
    XFree(forms);
    XFree(rules);
    XFree(pages);
    // Rows and pictures are read even after a failed load, and no handler stands around them here.
    story->GetRows();
    for (int32_t number : {0, 1, 2}) {
        CPicture* picture = story->GetPict(number);
        deleteIf(picture);
    }
    delete story;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start();
    fixtures::TempDir& dir = fuzz::Scratch();
    dir.Write("in.xml", std::string((const char*)data, size));
    HFSUniStr255 name = fixtures::HFS("in.xml"), folder = dir.Folder();
    CFile file(name, folder);
    CStorage* storage = nullptr;
    try {
        storage = new CStorage(&file, 0);
    } catch (CFail&) {
        return 0;
    }
    try {
        int32_t sheets = 0;
        storage->Root()->Read(nullptr, nullptr, "SHEETS %l", &sheets);
    } catch (CFail&) {
    }
    // Stays null when SHEET_0 can't be opened; the loop's condition then skips every story.
    CStream* sheet = nullptr;
    try {
        sheet = new CStream(storage->Root(), "SHEET_0", 0);
    } catch (CFail&) {
    }
    for (int16_t kind = kStoryNull; sheet && kind <= kStoryTable; kind++)
        for (int32_t index = -1; index <= 0; index++) ReadStory(sheet, kind, index);
    // The sheet was opened on the storage's root, so it goes first.
    delete sheet;
    delete storage;
    return 0;
}
