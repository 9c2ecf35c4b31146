// Intermediate documents from a damaged or forged file: every story, record and picture is
// read back from mutations of the golden document; reads may fail, never crash.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BAlloc.h"
#include "BFailure.h"
#include "BFile.h"
#include "BPicture.h"
#include "BStorage.h"
#include "BStory.h"
#include "BTranslator.h"
#include "ModelSupport.h"
#include "Mutator.h"

namespace {

std::string Golden()
{
    return ReadAll(std::string(MARLET_FIXTURES) + "/model/golden.xml");
}

// The stream closes on return, so the bytes are in the file before the caller opens it.
void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Reads everything the export engine reads from one intermediate document.
void ReadEverything(TempFolder& dir, const std::string& bytes)
{
    WriteFile(dir.Path() + "in.xml", bytes);
    CFile file(TempFolder::Name("in.xml"), dir.Folder());
    CStorage* storage = nullptr;
    try {
        // If the constructor throws, the language itself gives back the memory from new, so the
        // early return has nothing to delete.
        storage = new CStorage(&file, 0);
    } catch (CFail&) {
        return;
    }
    // A failure here is swallowed and the reading goes on, since a broken sheet count should not
    // keep the stories from being tried.
    try {
        int32_t sheets = 0;
        storage->Root()->Read(nullptr, nullptr, "SHEETS %l", &sheets);
    } catch (CFail&) {
    }
    // Stays null when the document has no such sheet. The loop condition then skips the stories,
    // and deleting null does nothing.
    CStream* sheet = nullptr;
    try {
        sheet = new CStream(storage->Root(), "SHEET_0", 0);
    } catch (CFail&) {
    }
    for (int16_t kind = kStoryNull; sheet && kind <= kStoryTable; kind++) {
        // A story is asked for with index -1 and with 0. Combinations that the document lacks
        // throw and are passed over.
        for (int32_t index = -1; index <= 0; index++) {
            CStory* story = nullptr;
            try {
                story = new CStory(nullptr, sheet, nullptr, nullptr, kind, index, 0);
            } catch (CFail&) {
                continue;
            }
            // LoadStory may throw after filling some of these. Starting from null, each one is
            // then either null or a block to free.
            uint16_t* text = nullptr;
            XForm* forms = nullptr;
            XRule* rules = nullptr;
            XPage* pages = nullptr;
            int32_t textCount = 0, formCount = 0, ruleCount = 0, pageCount = 0;
            uint32_t type = 0, mark = 0;
            char name[256] = {0};
            try {
                story->LoadStory(text, textCount, forms, formCount, rules, ruleCount, pages, pageCount, type, mark,
                                 name, nullptr, 0);
            } catch (CFail&) {
            }
            // These four blocks belong to the caller. List texts that the rules point to do not:
            // they go with the story, so nothing may use them after its deletion.
            XFree(text);
            XFree(forms);
            XFree(rules);
            XFree(pages);
            story->GetRows();
            for (int32_t number : {0, 1, 2, 12345}) {
                CPicture* picture = story->GetPict(number);
                // A picture from GetPict belongs to the caller, so it is deleted here and not by
                // the story.
                deleteIf(picture);
            }
            delete story;
        }
    }
    // The sheet was opened on the storage's root, so it goes before the storage.
    delete sheet;
    delete storage;
}

} // namespace

TEST(StorageFuzz, ListTextsOfLoadedRulesGoWithTheirStory)
{
    // The list text of a loaded rule is a block nobody else releases.
    TempFolder dir;
    WriteFile(dir.Path() + "in.xml", Golden());
    CFile file(TempFolder::Name("in.xml"), dir.Folder());
    CStorage storage(&file, 0);
    CStream sheet(storage.Root(), "SHEET_0", 0);
    auto* story = new CStory(nullptr, &sheet, nullptr, nullptr, kStoryMain, -1, 0);
    uint16_t* text = nullptr;
    XForm* forms = nullptr;
    XRule* rules = nullptr;
    XPage* pages = nullptr;
    int32_t textCount = 0, formCount = 0, ruleCount = 0, pageCount = 0;
    uint32_t type = 0, mark = 0;
    story->LoadStory(text, textCount, forms, formCount, rules, ruleCount, pages, pageCount, type, mark, nullptr,
                     nullptr, 0);
    ASSERT_GE(ruleCount, 2);
    // The address is noted now, because the rule that holds it is freed before the story.
    uint16_t* listText = rules[0].level.listText;
    ASSERT_NE(listText, nullptr);
    // Compared by its stored length of two units, without relying on a closing zero.
    EXPECT_EQ(std::u16string((char16_t*)listText, rules[0].level.listTextLength), u"1.");
    XFree(text);
    XFree(forms);
    XFree(rules);
    XFree(pages);
    delete story;
    // Freeing the rules did not release the text, deleting the story did. Only the address is
    // handed over here, and a size below zero says that no such block exists any more.
    EXPECT_LT(low_getsize(listText), 0) << "the list text outlived its story";
}

TEST(StorageFuzz, MutatedIntermediateDocumentsReadSafely)
{
    TempFolder dir;
    const std::string golden = Golden();
    ASSERT_FALSE(golden.empty());
    // The constant seed repeats the same series in each run, and the trace gives the number of the
    // round that failed. Mutations start from the golden text, not from the previous result.
    CMutator m(20240611);
    for (int i = 0; i < 600; i++) {
        SCOPED_TRACE(i);
        ReadEverything(dir, m.Mutate(golden));
    }
}

// There is nothing to compare after a read: a case passes when reading returns at all, whether the
// document was accepted or refused.
TEST(StorageFuzz, ForgedCountsAndDeepNesting)
{
    TempFolder dir;
    const std::string golden = Golden();
    // Each case swaps one piece of the golden text. The counts go to the ends of their ranges:
    // 2147483647 forms times the size of a record no longer fits 32 bits, and -1 rows would be
    // huge if taken as unsigned. Other values have too many digits or stop halfway. The last text
    // mixes broken percent escapes with bytes that are not valid UTF-8, such as ED A0 80, half of
    // a surrogate pair.
    struct Case {
        const char* from;
        const char* to;
    } const cases[] = {
        {"Formz=\"2\"", "Formz=\"2147483647\""},
        {"Rulez=\"1\"", "Rulez=\"-2147483648\""},
        {"XTabs_tabs=\"1\"", "XTabs_tabs=\"32767\""},
        {"XRows_rows=\"1\"", "XRows_rows=\"-1\""},
        {"XTblGrid_numOfColumns=\"1\"", "XTblGrid_numOfColumns=\"32767\""},
        {"XffData_dd_listEntryNum=\"0\"", "XffData_dd_listEntryNum=\"65535\""},
        {"XForm_position=\"4\"", "XForm_position=\"-2147483648\""},
        {"XForm_txtFore=\"r0g0b0\"", "XForm_txtFore=\"r99999999999g-1b\""},
        {"XForm_border=\"s0t0r0g0b0p0\"", "XForm_border=\"s\""},
        {"XForm_picRect=\"t0l0b0r0\"", "XForm_picRect=\"t-99999999999l\""},
        {"<TEXT>ab%0D%C3%A9%01</TEXT>", "<TEXT>%C3%%0%FF%ED%A0%80%F4%90%80%80%</TEXT>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string s = golden;
        size_t at = s.find(c.from);
        // If the golden file changes and a piece is gone, the test stops here instead of reading
        // an unaltered document.
        ASSERT_NE(at, std::string::npos);
        s.replace(at, std::strlen(c.from), c.to);
        ReadEverything(dir, s);
    }
    // Stories nested in stories, far deeper than the parser allows.
    size_t at = golden.find("<mainStory");
    ASSERT_NE(at, std::string::npos);
    std::string deep = golden;
    // The 5000 levels are closed again before the original story starts, so depth is the one thing
    // wrong with the document. Refusing to open it is an accepted outcome.
    deep.insert(at, Nested("<mainStory><TEXT>a</TEXT>", "</mainStory>", 5000, ""));
    ReadEverything(dir, deep);
}
