// The WordprocessingML reader that both Word importers share: it walks a parsed document
// story by story and answers each text request with one chunk (the text of one run and the
// in-band units that end it, or one structural unit) and the records that format it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libxml/tree.h>

#include "BCommon.h"
#include "BImporter.h"
#include "TL_WordML_lists.h"

class TListDefsArray;
class TStylesArray;
class TStyle;
class TPicturesArray;
class TTableRowsArray;
class TParagraphsArray;
class TNodesArray;
class TNode;
class TTable;

// The paragraph and run fields that a table style's conditional formats give a cell.
struct TCellFormat {
    XRule rule;
    XForm form;
    uint32_t faceMask = 0, faceCsMask = 0; // the face bits form names
};

// Sizes of the reader's buffers.
enum : int32_t {
    kWordMLRunBytes = 16384,      // the UTF-16 text of one run within one chunk
    kWordMLSpecialLimit = 10240,  // instruction plus result text of one simple field
};

namespace wordml {
// A copy of a language or identity tag; running out of memory fails the import.
char* NewTag(const char* text);
} // namespace wordml

class CWordMLImporter : public CImporter {
public:
    explicit CWordMLImporter(XDescribe* describe);
    ~CWordMLImporter() override;

    // --- Handlers of the engine's messages (reader) --------------------------------
    void HandleInitMain() override;
    void HandleInitHeader() override;
    void HandleInitFooter() override;
    void HandleInitComment() override;
    void HandleInitFootnote() override;
    void HandleInitEndnote() override;
    void HandleInitGraphic() override;
    void HandleGetText() override;
    void HandleCloseMain() override;
    void HandleCloseAll() override;

    // --- Stories and cursors (reader) -----------------------------------------------
    virtual void HandleInitStory(TNode* story);

    // --- Word 2003 start and document properties (owned by the Word importers) -----
    // Reads a Word 2003 XML document and builds the tables and story lists.
    void HandleInitAll() override;
    // Fills the document header and the note settings; raises 12 without the elements.
    virtual int16_t GetDocumentProperties();
    // Gives each default language tag the document left unset its default.
    virtual void GetDefaultLanguages();
    // --- end of the block of the Word importers --------------------------------------

    // --- Walk of a story (reader) ---------------------------------------------------
    // 1 with the next run or empty paragraph, 0 at the end of the story.
    virtual int16_t GetNextRun(int32_t& empty, int32_t& last, xmlNode*& section, xmlNode*& row,
                               xmlNode*& cell, xmlNode*& paragraph, xmlNode*& run);
    // The node that stands for the section of node, or null.
    virtual xmlNode* FindSection(xmlNode* node);
    virtual void BaseSection();
    virtual void BaseParagraph();
    virtual void BaseRun();

    // --- Revision marks, fields and form fields (reader) ----------------------------
    // The packed date of "YYYY-MM-DDTHH:MM..."; 0 for a text that is not one.
    virtual int32_t ComputeRTFDate(char* text);
    virtual void FillRevisionMark(xmlNode* element, XRevisionMark& mark, short type);
    virtual void FillffData(xmlNode* element);
    virtual void FillField(xmlNode* element);

    // --- Fonts (reader) --------------------------------------------------------------
    virtual short FindFont(char* name);
    virtual short BuildFont(char* name);
    virtual short BuildFont(xmlNode* font);
    virtual void BuildFontsTable(xmlNode* fonts);

    // --- Property builders, styles and lists (owned by the formatting records) ------
    virtual void BuildListLevel(xmlNode* lvl, XListLevel* levels);
    virtual void BuildListDef(xmlNode* element);
    virtual void BuildListOvr(xmlNode* element);
    virtual void BuildListPic(xmlNode* element);
    virtual void BuildListDefsTable(xmlNode* lists);
    virtual void CopyStyles(XStyle* out, TStyle* in);
    virtual void BuildStyle(xmlNode* element, TStyle* style);
    virtual void BuildStylesTable(xmlNode* styles);
    // The same from the styles part's bytes (a block it takes), without a tree of the whole
    // part; false when the part must be parsed whole (BuildStylesTable above).
    bool BuildStylesTable(char* data, uint32_t length);
    virtual void UpdateStylesTable();
    // --- end of the block of the formatting records ---------------------------------

    // --- Pictures, authors and background (reader) ---------------------------------
    virtual void BuildPicturesTable(xmlNode* first);
    // What BuildPicturesTable does for one element it reaches.
    static bool IsPictureElement(xmlNode* n);
    void AddStoryPicture(xmlNode* picture);
    virtual void BuildAuthorsTable(xmlNode* first);
    virtual void BuildBackground(xmlNode* bgPict, xmlNode* root);

    // --- Property builders, styles and lists (owned by the formatting records) ------
    virtual void BuildNote(xmlNode* notePr, XFootnote& note);
    virtual void BuildSection(xmlNode* sectPr, XPage& page, TStyle* style, short reset);
    virtual void BuildParagraph(xmlNode* pPr, XPage& page, XRule& rule, XForm& form, TStyle* style,
                                short reset);
    virtual void BuildRun(xmlNode* rPr, XForm& form, TStyle* style, short reset);
    // A new copy of the table's style id (the caller frees it with XFree), or null.
    virtual char* BuildTable(xmlNode* tblPr, XRule& rule, XForm& form, XRows& rows);
    virtual void BuildTableRow(xmlNode* trPr, short& rowConditions, XRows& rows);
    // Answers the conditions the cell's own w:cnfStyle names.
    virtual short BuildTableCell(const char* styleId, short rowConditions, short cellAttributes,
                                xmlNode* tcPr, XRows& rows, short index);
    virtual void ApplySectionStyle(const char* id, XPage& page, short flag);
    virtual void ApplyParagraphStyle(const char* id, XPage& page, XRule& rule, XForm& form, short flag);
    virtual void ApplyRunStyle(const char* id, XForm& form, short flag);
    virtual void ApplyTableStyle(const char* id, XRule& rule, XForm& form, XRows& rows, short flag);
    virtual void ApplyRowStyle(const char* id, XRows& rows, short cell);
    virtual void ApplyRowSubStyles(const char* id, short conditions, XRows& rows, short cell);
    // The paragraph and run fields of the conditional formats of a table style for a cell
    // with the conditions given, laid over rule and form (under the paragraph's own style).
    void ApplyCellFormat(TStyle* style, short conditions, XRule& rule, XForm& form);
    // A style's run fields laid over form: of the face bits, only those the style names;
    // with ownOnly (or in a styled cell) not the document defaults laid under the style.
    void ApplyStyleRun(XForm& target, TStyle& style, bool ownOnly = false);
    void ApplyStyleParagraph(XRule& target, TStyle& style);
    // The paragraph being read is in a cell of a table with a style: its styles lay their
    // own fields over the table style's, not the document defaults under them.
    bool fStyledCell = false;
    const TCellFormat* CellFormat(TStyle* style, short conditions);
    virtual void ApplySectionChanges(XPage& target, XPage& source);
    virtual void ApplyParagraphChanges(XRule& target, XRule& source);
    virtual void ApplyRunChanges(XForm& target, XForm& source);
    virtual void ApplyTableChanges(XRows& target, XRows& source);
    virtual void ApplyRowChanges(uint64_t mask, XRow& target, XRow& source);

    // Helpers of the builders.
    // Lays the document defaults under a style that is the root of its basedOn chain.
    void StartFromDocDefaults(TStyle* style);
    // A style of the styles part, read when it is first asked for (the styles table calls).
    TStyle* ReadStyleElement(xmlNode* element);
    // A style is referred to by its index: once the styles are handed to the engine, it goes
    // too (the styles table calls).
    void StyleUsed(long index);
    void ReadListMembership(xmlNode* listPr, XRule& rule);
    void ReadPositionalTab(xmlNode* pPr, XPage& page, XRule& rule);
    xmlNode* FindParagraphPositionalTab(xmlNode* pPr);
    // The styles of a basedOn chain, root first, each at most once, at most kMaxStyleChain.
    int StyleChain(const char* id, TStyle** chain);

    TUnitTexts fNumberTexts;         // the number texts that paragraph records point to
    xmlNode* fPtabOwner = nullptr;   // the properties last searched for a positional tab
    int32_t fPtabOwnerTag = 0;
    xmlNode* fPtab = nullptr;
    // --- end of the block of the formatting records ---------------------------------

    // --- Run relevancy and special elements (reader) --------------------------------
    virtual void UpdateSection(xmlNode* section);
    virtual void UpdateParagraph(xmlNode* paragraph);
    virtual void UpdateRun(xmlNode* run);
    // 8 with the break type in txtData, or 13 when the node has no section of its own.
    virtual int16_t CheckSectionBreak(xmlNode* section);
    virtual int16_t CheckParagraphRelevancy(xmlNode* paragraph);
    virtual int16_t CheckRunRelevancy(xmlNode* run);
    virtual int16_t CheckParents(xmlNode* paragraph);
    // Appends the units and the text of the run's children to the chunk in document order
    // (a field instruction only inside a field). Answers null; contentFlag 1 when the run
    // opens a simple field, whose whole text the walk adds instead.
    virtual char* CheckSpecials(xmlNode* run, short& contentFlag);
    // True when a picture unit was appended.
    virtual bool CheckPicture(xmlNode* element);

    XParamBlock* Block() const { return fBlock; }

    // The body's w:sectPr elements, told in document order by a walk that reached them
    // all: each paragraph then knows its first one without a search of its own.
    void NoteBodySectPr(xmlNode* sectPr);
    void SetBodySectPrsKnown(bool known);

    // The pictures below the body that the main story's walk would find, in document
    // order, when a walk of the body gathered them: the story then need not go into runs.
    std::vector<xmlNode*> fBodyPictures;
    bool fBodyPicturesKnown = false;

    // The chunk being built: units are appended to it, then it is handed out in pieces
    // that the engine's buffer holds with the direction marks.
    void AppendUnit(uint16_t unit);
    // UTF-8 text; a byte that starts no character is skipped.
    void AppendText(const char* text, size_t length);
    void AppendText(const char* text);
    size_t ChunkSize() const { return fChunk.size(); }

    // Drops the identity tags a document brings with it, so that every element's tag is
    // drawn by this import and two sections never share a key. Called on each parsed part.
    static void ForgetUniqueTags(xmlNode* root);
    // The same for one element, as the walk visits it; declared when the document has a
    // document type (DeclaresAttributes).
    static void ForgetUniqueTag(xmlNode* element, bool declared);
    static bool DeclaresAttributes(xmlNode* node);

    // --- Members ---------------------------------------------------------------------
    TListDefsArray* fListDefs;   // owned
    TStylesArray* fStyles;       // owned
    TPicturesArray* fPictures;   // owned: the pictures of the current story
    TTableRowsArray* fTableRows; // owned
    // The cell formats made so far, by table style and conditions (null: nothing to lay).
    std::map<std::pair<TStyle*, short>, std::unique_ptr<TCellFormat>> fCellFormats;
    TParagraphsArray* fParagraphs; // owned
    TNodesArray* fHeaders;       // owned story lists, null until built
    TNodesArray* fFooters;
    TNodesArray* fFootnotes;
    TNodesArray* fEndnotes;
    TNodesArray* fComments;
    TNodesArray* fGraphics;
    XFootnote fFootnoteSettings;
    XFootnote fEndnoteSettings;
    xmlNode* fRoot;
    xmlNode* fBody;
    xmlNode* fSection;
    xmlNode* fRow;
    xmlNode* fCell;
    xmlNode* fParagraph;
    xmlNode* fRun;
    xmlNode* fSimpleField;
    xmlNode* fHyperlink;
    xmlDoc* fMainDoc;            // owned; freed by HandleCloseAll
    std::string fMainPart = "word/document.xml"; // package path of a package's main part
    TTable* fTableConditions;    // owned
    int16_t fPendingRowEnd;
    int16_t fPushBack;
    char* fLatinLanguage;        // owned default language tags
    char* fEastAsianLanguage;
    char* fBidiLanguage;
    int32_t fUnitCount;
    int32_t fEmpty;
    int32_t fLast;

private:
    // Steps of HandleGetText.
    // Fills fChunk with the next item's units; true when it rebuilt the block's records.
    bool BuildChunk();
    int32_t DeliverPiece();
    void EndOfRun(xmlNode* next);
    // The revision of the paragraph mark itself (w:pPr/w:rPr), type 0 when it has none.
    XRevisionMark MarkRevision(xmlNode* paragraph);
    // Delivers a paragraph or cell end held back from the chunk before: true when there was one.
    bool PendingEnd();
    // The block-level node whose following siblings give the section of node.
    xmlNode* SectionStart(xmlNode* node);
    // The section node's own w:sectPr child, or null.
    xmlNode* OwnSectPr(xmlNode* section);

    std::vector<uint16_t> fChunk;      // units of the chunk being delivered
    size_t fChunkOffset = 0;           // units of it already handed out
    // A paragraph or cell end that the chunk of its last run could not carry (a bookmark or
    // comment mark, or text of a tracked change the mark is not part of), with the mark's
    // revision: it follows in a chunk of its own.
    uint16_t fPendingEnd = 0;
    XRevisionMark fPendingMark{};
    int32_t fFieldBytes = 0;           // instruction bytes of the simple field being opened
    int32_t fOpenFields = 0;           // complex fields begun and not ended in the story
    std::unordered_map<xmlNode*, xmlNode*> fSectionOf; // section node by walk start
    std::unordered_map<xmlNode*, xmlNode*> fOwnSectPr; // w:sectPr child by section node
    std::unordered_map<xmlNode*, xmlNode*> fBodySectPrIn; // first w:sectPr by body paragraph
    bool fBodySectPrsKnown = false;
    std::string fRelationsPart;        // part whose relationships are current
    // Styles: lists laid over the styles read so far; the engine's table open to used styles,
    // those waiting to go, and whether they are being handed over.
    bool fStylesListed = false;
    bool fStylesOpen = false;
    bool fHandingStyles = false;
    std::vector<long> fUsedStyles;
    void HandOverStyles();
    void CompleteStyle(TStyle* style);
    void NewStylesTable();
    void ReadDocDefaults(xmlNode* docDefaults);
    // The records every chunk starts from (the document defaults and the default paragraph
    // style, which do not change while a story is read), made once per story, and the page
    // each section's properties give on top of them.
    // rowRecords: the row's records are laid over the block at once (TTableRowsArray::Reuses).
    void StartChunkRecords(bool rowRecords = false);
    // Lays one of the records below over the block's paragraph record, with the rows of
    // rows (the same record, or the one whose rows it shares).
    void SetBlockRule(const XRule& rule, const XRule& rows);
    // The record whose rows the block's paragraph record holds, untouched since; null when
    // unknown (a table row, a style or the engine's own start of a story wrote them).
    const XRows* fBlockRows = nullptr;
    bool fBaseReady = false;
    XPage fBasePage{};
    XRule fBaseRule{};
    XForm fBaseForm{};
    std::unordered_map<xmlNode*, XPage> fSectionPages; // by w:sectPr
    // The records of the last paragraph outside a table as its section and properties
    // left them, for its further runs.
    xmlNode* fKeptParagraph = nullptr;
    xmlNode* fKeptSection = nullptr;
    XPage fKeptPage{};
    XRule fKeptRule{};
    const XRule* fKeptRows = &fKeptRule; // the record that holds the kept rows
    XForm fKeptForm{};

    // Room CheckSpecials reuses from run to run: where its walk of the run goes on after an
    // element it went into, and each text child's place in the chunk with its text (lent by
    // the tree, or the index of a copy).
    struct XSpecialResume {
        xmlNode* next;
        bool runsOnly;
    };
    struct XSpecialText {
        size_t at;
        const char* text;
        size_t length;
    };
    std::vector<XSpecialResume> fSpecialResume;
    // A chunk holds one picture: a run showing several is delivered again from the element
    // that shows the next one, with the walk's place around it.
    xmlNode* fResumeRun = nullptr;
    xmlNode* fResumeNode = nullptr;
    bool fResumeRunsOnly = false;
    std::vector<XSpecialResume> fResumeStack;
    std::vector<std::string> fSpecialCopies;
    std::vector<XSpecialText> fSpecialTexts;

    CWordMLImporter(const CWordMLImporter&) = delete;
    CWordMLImporter& operator=(const CWordMLImporter&) = delete;
};
