// The export engine: turns one intermediate document into the target file or files of one
// exporter. It chooses the destination and the output name, creates the output (one file,
// or a folder of per-sheet files), reads the document-wide tables back, replays every
// stored story to the exporter chunk by chunk and decides how anchors of sub-stories and
// tables become text.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BArrays.h"
#include "BBase.h"
#include "BStorage.h"
#include "BStory.h"
#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BTranslator.h"

class CProgWindow;
class CStorage;
class CStream;
class CStory;
struct ConverterPrefs;

// The shared buffer of 8-bit chunks and of the nested replays of table stories.
extern uint16_t TemporaryText[32768];

// Characters of the document being exported that its 8-bit target could not hold: the
// engine's conversion of chunks and the exporters that convert for themselves add to it.
// The engine sets it to 0 before each document and says how many were lost after it.
extern int64_t gLostCharacters;

// One story loaded for replay: its text and its three run lists, each ending in the
// sentinel record at position 2147483647.
struct XReplay {
    CStory* story = nullptr;
    uint16_t* text = nullptr; // units from position base on
    int32_t length = 0;
    // A long stored text is held a window at a time: text is then window's, whose first
    // unit is at base, and limit is where it ends (length when the text is held whole).
    std::unique_ptr<CTextPieces> pieces;
    std::vector<uint16_t> window;
    int32_t base = 0;
    int32_t limit = 0;
    // Where FillWindow found the paragraph that starts at parFrom to end (after its last
    // unit), so that DoNextPar need not look again; parFrom -1 when it found none.
    int32_t parFrom = -1;
    int32_t parEnd = 0;
    // The run lists, read forward as the replay goes.
    CRunCursor<XForm> forms;
    CRunCursor<XRule> rules;
    CRunCursor<XPage> pages;
    // The engine's count of changes to the block (see fTouches) when the rule and page
    // cursors last gave it their records.
    uint64_t touches = UINT64_MAX;
};

class CExportEngine : public CBase {
public:
    CExportEngine(CProgWindow* window, CTranslator* registry, CType* source, CType* output, CBaseTask* task,
                  int16_t notesAtEnd, int16_t exporterOption, int32_t exporterIndex, int16_t silent,
                  int16_t askReplace, int16_t uniqueName, int16_t engineNames, int16_t deleteIntermediate,
                  int16_t plainReplay, int16_t furtherOption, HFSUniStr255* destination, CFile* logFile,
                  CTypeArray* entryList);
    ~CExportEngine() override;

    // The list of written files: one XAlloc block of entries, in sheet order, which the
    // caller frees with XFree; null when the exporter copies the file.
    virtual CType* Process(ConverterPrefs*& prefs);
    virtual CType* ProcessOne(ConverterPrefs*& prefs);
    virtual void Report(int32_t done, int32_t total);
    virtual int16_t ExportFile(CType*& result);
    // Reads the document-wide tables from the "Quenby" element into the block and sends
    // the start of the document: 1, or 0 after any failure (kept in fInitError).
    virtual int16_t ExportInit(CStream* tables, XParamBlock* block);
    // Replays a stored story: selectors 2 to 9 the sub-story kinds 1 to 8, 10 the main
    // story, 27 a nested replay (a table story, or the given story object) that sends no
    // open or close. With parent, chunks go into that story instead of the exporter.
    // 1 when the story was replayed to its end.
    virtual int16_t ExportStory(CStory* story, int16_t selector, int32_t index, CStream* sheet, XParamBlock* block,
                                CStory* parent, int16_t deleteAfter);
    virtual int16_t ExportClose(XParamBlock* block);
    // One line in the log and on stderr: how many characters of the document its 8-bit
    // target left out (gLostCharacters).
    void TellLostCharacters();
    // The document as the user named it, for the lines about it; empty: the output's name.
    HFSUniStr255 fDocumentName{};
    virtual int16_t ExportTable(CStory*, XParamBlock*) { return 0; }
    virtual int16_t ExportGraphic(CPicture*) { return 0; }
    virtual void GetName(XDescribe* descriptor, int16_t option, HFSUniStr255& name, HFSUniStr255& folder,
                         int16_t unique);
    // Units of the paragraph that starts at position, up to and including its end.
    virtual int32_t DoNextPar(XReplay& replay, int32_t position, XParamBlock* block, CStory* parent);
    // Sends (or stores into parent) the chunk that starts at position; the units consumed.
    virtual int32_t DoNextChunk(XReplay& replay, int32_t left, int32_t position, XParamBlock* block,
                                CStory* parent);

    // What the marked-unit rule does with the run in the block's character record.
    virtual void MarkedUnit(XReplay& replay, XParamBlock* block, CStory* parent);
    // Makes the window hold the paragraph that starts at position, whole.
    void FillWindow(XReplay& replay, int32_t position);
    // Hands out a run of empty cells as its tabs and paragraph ends, a buffer at a time.
    void BlankRun(int32_t width, int32_t count, XParamBlock* block, CStory* parent);

    HFSUniStr255* fDestination;
    CProgWindow* fWindow;
    CStorage* fStorage;
    CStream* fSheet;
    CTranslator* fRegistry;
    CTypeArray* fEntryList;
    XDescribe* fDescribe;
    CType* fSource;
    CType* fOutput;
    CBaseTask* fTask;
    CFile* fLogFile;
    CFile* fSourceFile;
    CFile* fOutputFile;
    int16_t fNotesAtEnd;
    int16_t fCellEndMode; // 0 keep cell ends, 1 tabs and paragraphs, 2 paragraph ends
    int16_t fExporterOption;
    int16_t fSilent;
    int16_t fAskReplace;
    int16_t fUniqueName;
    int16_t fEngineNames;
    int16_t fDeleteIntermediate;
    int16_t fPlainReplay;
    int16_t fFurtherOption;
    int16_t fSeveralFiles;
    int32_t fExporterIndex;
    int32_t fProgressCounter;
    int32_t fProgressTotal;
    int16_t fCounters[8];

    // The failure that made ExportInit answer 0.
    int16_t fInitError;
    // Set when the exporter answered a failure: such a failure is never absorbed by the
    // steps that write lines or stories in place.
    bool fTranslatorFailed;
    // Depth of nested replays; a story that anchors itself cannot recurse without end.
    int16_t fDepth;
    // Counts what may change a block's paragraph and section records besides the replay's
    // own copies: a replay starting, anything but a text chunk sent to the exporter, a chunk
    // stored into a story, a marked unit. Exporters only read the records of a text chunk.
    uint64_t fTouches;
    // The share the progress window's hidden line shows, -1 when that line may have been
    // written since: a replay reports every paragraph, the share moves a hundred times.
    int64_t fShownShare = -1;

protected:
    void Tick();
    void Poll();
    void Callback(int16_t code, intptr_t a, intptr_t b);
    void SubStoryRule(int16_t kind, uint16_t code, XParamBlock* block, CStory* parent);
    void TableRule(XReplay& replay, int32_t index, XParamBlock* block, CStory* parent);
    void AppendSubStories(XParamBlock* block);
    void Line(int16_t stringId, XParamBlock* block, CStory* parent);
    void NumberedLine(int16_t stringId, int16_t number, XParamBlock* block, CStory* parent);
    void InPlace(int16_t kind, int16_t before, int16_t after, XParamBlock* block, CStory* parent);
    void ReplayTable(int32_t index, XParamBlock* block, CStory* parent);
    void Send(int16_t selector, XParamBlock* block);
    void CleanUp(bool failed);

public:
    // Rethrows what must not be absorbed: a failure the exporter answered, or a stop.
    void Absorb(CFail& failure);

protected:

    // What this export made on the disk, so that a failure leaves nothing behind, and
    // an item that stood at the output's place, kept aside until the export succeeded.
    std::vector<std::string> fMadeFiles;
    std::string fMadeFolder;
    std::string fKeptAside;
    std::string fKeptPath;
};

// The record in force at position; answers the distance to the next record's start
// (2147483647 when there is none; out then stays unchanged).
int32_t GetForm(XForm* runs, int32_t count, int32_t position, XForm& out);
int32_t GetRule(XRule* runs, int32_t count, int32_t position, XRule& out);
int32_t GetPage(XPage* runs, int32_t count, int32_t position, XPage& out);

// Write one unit, or one line of text (length-prefixed), at the current place. Failures
// are absorbed. AddChar of a picture unit takes the picture of the block's character
// record.
void AddChar(XParamBlock* block, CExportEngine* engine, CStory* parent, uint16_t unit);
void AddLine(XParamBlock* block, CExportEngine* engine, CStory* parent, unsigned char* line);
// Every byte of the length-prefixed line becomes one unit of the same value.
void cp2wide(uint16_t* out, int32_t* count, const unsigned char* line);
// The block's chunk as 8-bit text in the encoding of its language, in TemporaryText.
void BuildEncode(XParamBlock* block);
// 1 when mask is allowed by the conversion settings; else empties the chunk and answers 0.
int16_t CheckPart(XParamBlock* block, int16_t mask);

// Readers of the document-wide tables.
void ReadOneStyle(CStream* parent, int16_t index, XStyle* style);
void ReadOneListLevel(CStream* parent, int16_t index, XListLevel& level);
