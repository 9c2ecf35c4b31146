// Drives the WordprocessingML reader over a document of a few lines: the document is
// parsed and prepared as a Word 2003 XML start does, then the engine's story messages
// are sent and every chunk is kept with the record fields the tests look at.
#pragma once
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BTranslator.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_walker.h"

namespace wordml {

// Runs CWordMLImporter over XML held in memory and records what it answers. A reader is first
// prepared, either by Load from one string or by Parse and Prepare from separate trees; that fills
// the importer's tables and story arrays without a start message. Next then opens a story, asks
// for text until none comes, and closes it. All messages share one parameter block and one text
// buffer, which the next message may overwrite, so each answer is copied into a Chunk at once.
inline const char kDocNs[] =
    "xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
    "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\" "
    "xmlns:aml=\"http://schemas.microsoft.com/aml/2001/core\" "
    "xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";

struct Chunk {
    std::u16string text;
    int32_t txtData;
    int16_t fieldType;
    uint64_t formBits;
    XRevisionMark revision;
    int16_t cellOfRow;
    int16_t lastCellOfRow;
    // Copied from rule.rows.rows, the number of cells in the row record.
    int16_t cells;
    int16_t justification;
    // Only whether the run had a picture; the pointer itself stays with the block.
    bool picture;
    XRows rows;
};

struct Story {
    int32_t type = 0;
    int32_t mark = 0;
    std::string name;
    std::vector<Chunk> chunks;

    // Joins the chunks as they came, with control units and field instructions still in;
    // TreeReader::Visible filters those out.
    std::u16string Text() const
    {
        std::u16string all;
        for (auto const& c : chunks) all += c.text;
        return all;
    }
};

// Derives from the importer to fill its members directly. fBlock and the buffer pointers in
// fParams point into this object or its vector, so a reader must stay where it was built.
class Reader : public CWordMLImporter {
public:
    // The base is constructed before the members here, so its descriptor comes from a static
    // function. kChunkBufferSize is in bytes, hence half as many 16-bit units.
    Reader() : CWordMLImporter(&Describe()), fBuffer(kChunkBufferSize / 2)
    {
        CBaseTask::BuildBlock(nullptr, &fParams);
        fParams.textBuffer = fBuffer.data();
        fParams.backBuffer = fBackground;
        fParams.fonts = new CFontArray;
        fParams.authors = new CAuthorArray;
        fParams.colors = new CColorArray;
        fParams.styles = new CStyleArray;
        // Load and Prepare call the table builders before any message has passed the block in, so
        // it is set by hand.
        fBlock = &fParams;
    }
    ~Reader() override
    {
        CBaseTask::DestroyBlock(&fParams);
        if (fMainDoc) xmlFreeDoc(fMainDoc);
        // The base class destructor runs after this one and must not find a pointer to a freed
        // document.
        fMainDoc = nullptr;
    }

    static XDescribe& Describe()
    {
        static XDescribe d{};
        return d;
    }

    // beforeBody holds elements of the root (fonts, styles, lists); body the inside of w:body.
    bool Load(const std::string& body, const std::string& beforeBody = "")
    {
        std::string xml = std::string("<?xml version=\"1.0\"?><w:wordDocument ") + kDocNs + ">" + beforeBody +
                          "<w:body>" + body + "</w:body></w:wordDocument>";
        // Zero means success. The tree belongs to fMainDoc and is freed in the destructor; fRoot,
        // fBody and the nodes found below only point into it.
        if (ParseXMLMemory(xml.data(), xml.size(), fMainDoc) != 0 || !fMainDoc) return false;
        fRoot = xmlDocGetRootElement(fMainDoc);
        fBody = FindChildren(fRoot->children, "w", "body", 0);
        ForgetUniqueTags(fRoot);
        BuildFontsTable(FindChildren(fRoot->children, "w", "fonts", 0));
        BuildStylesTable(FindChildren(fRoot->children, "w", "styles", 0));
        BuildListDefsTable(FindChildren(fRoot->children, "w", "lists", 0));
        // Comes after the fonts, styles and lists have been read, so that it works on filled
        // tables; Prepare keeps the same order.
        UpdateStylesTable();
        BuildAuthorsTable(fBody);
        BuildBackground(FindChildren(fRoot->children, "w", "bgPict", 0), fRoot);
        BaseSection();
        if (xmlNode* s = FindChildren(fBody->children, "w", "sectPr", 1)) BuildSection(s, fParams.page, nullptr, 1);
        fTableRows = new TTableRowsArray(this);
        fParagraphs = new TParagraphsArray(this);
        // In this form headers, footers, notes and annotations lie inside the body, so each array
        // is gathered from the same children by element name.
        fHeaders = new TNodesArray;
        fHeaders->BuildHdrFtrNodesArray(fBody->children, nullptr, "hdr");
        fFooters = new TNodesArray;
        fFooters->BuildHdrFtrNodesArray(fBody->children, nullptr, "ftr");
        fFootnotes = new TNodesArray;
        fFootnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "footnote");
        fEndnotes = new TNodesArray;
        fEndnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "endnote");
        fComments = new TNodesArray;
        fComments->BuildNodesArray(fBody->children, nullptr, nullptr, nullptr, 0, 0, "annotation");
        fGraphics = new TNodesArray;
        fGraphics->BuildGraphicNodesArray(fBody->children);
        fParams.sheetCount = 1;
        return true;
    }

    // The importer answers by overwriting the selector, which is returned, while its error code
    // goes to fLastCode. Callers check both, as Next does.
    int16_t Send(int16_t selector)
    {
        fParams.selector = selector;
        fLastCode = CallTranslator(&fParams);
        return fParams.selector;
    }

    // Opens the next story of kind; false when the reader has none. Its chunks are kept.
    bool Next(int16_t kind, Story& story, long limit = 1000000)
    {
        fParams.storyKind = kind;
        int16_t open = ImportOpenSelector(kind);
        // On refusal or failure the caller's story is left as it was and no close message is sent.
        if (Send(open) != kReplyYes || fLastCode) return false;
        story = Story();
        story.type = fParams.storyType;
        story.mark = fParams.storyMark;
        story.name = fParams.storyName;
        // The limit keeps a story that never ends from hanging the test. When it is reached,
        // chunks.size() equals limit, which is how WalkAll notices.
        for (long n = 0; n < limit; n++) {
            if (Send(12) != kReplyYes || fLastCode) break;
            // A positive reply with no text also ends the story.
            if (fParams.textLength <= 0) break;
            Chunk c;
            // textLength counts 16-bit units, not bytes.
            c.text.assign((const char16_t*)fBuffer.data(), (size_t)fParams.textLength);
            c.txtData = fParams.form.txtData;
            c.fieldType = fParams.form.fieldType;
            c.formBits = fParams.form.changeBits;
            c.revision = fParams.form.revision;
            c.cellOfRow = fParams.rule.cellOfRow;
            c.lastCellOfRow = fParams.rule.lastCellOfRow;
            c.cells = fParams.rule.rows.rows;
            c.justification = fParams.rule.justification;
            c.picture = fParams.form.picData != nullptr;
            std::memcpy((void*)&c.rows, (const void*)&fParams.rule.rows, sizeof c.rows);
            story.chunks.push_back(c);
        }
        // Sent even when the loop broke off on an error, and it replaces fLastCode. A true result
        // therefore says that the story opened, not that all its text was read.
        Send(ImportCloseSelector(kind));
        return true;
    }

    // A main story that does not open gives an empty Story, without chunks.
    Story Main()
    {
        Story s;
        Next(kStoryMain, s);
        return s;
    }

    // Each further open message for the same kind asks for the next story, until one is refused or
    // 1000 are held.
    std::vector<Story> All(int16_t kind)
    {
        std::vector<Story> all;
        Story s;
        while (all.size() < 1000 && Next(kind, s)) all.push_back(s);
        return all;
    }

    XParamBlock fParams;
    // fParams.textBuffer points into this vector, so it must not be resized after construction.
    std::vector<uint16_t> fBuffer;
    char fBackground[kBackgroundBufferSize] = {};
    // The code returned for the latest message, 0 when it succeeded.
    int16_t fLastCode = 0;
};

// The reader over parts of a package or over one Word 2003 XML document, prepared as the
// Word importers prepare it.
class TreeReader : public Reader {
public:
    // Frees only the trees made by Parse. A document from Load is in fMainDoc and is left to
    // ~Reader, so neither is freed twice.
    ~TreeReader() override
    {
        for (xmlDoc* d : fKept) xmlFreeDoc(d);
    }

    // The returned root is borrowed: its document lives in fKept until the reader is destroyed.
    // Null means the text did not parse or has no root.
    xmlNode* Parse(const std::string& text)
    {
        xmlDoc* doc = nullptr;
        if (ParseXMLMemory(text.data(), text.size(), doc) != 0 || !doc) return nullptr;
        fKept.push_back(doc);
        xmlNode* root = xmlDocGetRootElement(doc);
        if (root) ForgetUniqueTags(root);
        return root;
    }

    // The main part's root (w:document or w:wordDocument) with the parts around it.
    bool Prepare(xmlNode* root, xmlNode* fonts, xmlNode* styles, xmlNode* lists)
    {
        if (!root) return false;
        fRoot = root;
        fBody = FindChildren(root->children, "w", "body", 0);
        // Unlike Load, which writes the w:body itself, this takes a root from the caller, so a
        // missing body is refused before it is used.
        if (!fBody) return false;
        BuildFontsTable(fonts);
        BuildStylesTable(styles);
        BuildListDefsTable(lists);
        UpdateStylesTable();
        BuildAuthorsTable(fBody);
        BuildBackground(FindChildren(fRoot->children, "w", "bgPict", 0), fRoot);
        BaseSection();
        if (xmlNode* s = FindChildren(fBody->children, "w", "sectPr", 0)) BuildSection(s, fParams.page, nullptr, 1);
        fTableRows = new TTableRowsArray(this);
        fParagraphs = new TParagraphsArray(this);
        // These stay empty here, since the stories may lie in the body or in parts of their own.
        // Stories2003 or AddPart fills them, after Prepare and before the first story is opened.
        // Graphics come from the body either way.
        fHeaders = new TNodesArray;
        fFooters = new TNodesArray;
        fFootnotes = new TNodesArray;
        fEndnotes = new TNodesArray;
        fComments = new TNodesArray;
        fGraphics = new TNodesArray;
        fGraphics->BuildGraphicNodesArray(fBody->children);
        fParams.sheetCount = 1;
        return true;
    }

    // A Word 2003 XML document keeps its sub-stories inside the body.
    void Stories2003()
    {
        fHeaders->BuildHdrFtrNodesArray(fBody->children, nullptr, "hdr");
        fFooters->BuildHdrFtrNodesArray(fBody->children, nullptr, "ftr");
        fFootnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "footnote");
        fEndnotes->BuildFtnEdnNodesArray(fBody->children, nullptr, "endnote");
        fComments->BuildNodesArray(fBody->children, nullptr, nullptr, nullptr, 0, 0, "annotation");
    }

    // The root element decides where a part goes, not the part's name. A header or footer part is
    // one story, so its root becomes the node; notes and comments parts hold many, so their
    // children are searched. A null root, as from a failed Parse, and other roots are ignored.
    void AddPart(const std::string& part, xmlNode* root)
    {
        if (!root) return;
        if (VerifyNode(root, "w", "hdr")) fHeaders->Append(new TNode(root, nullptr, part.c_str(), nullptr, 1, 0));
        else if (VerifyNode(root, "w", "ftr")) fFooters->Append(new TNode(root, nullptr, part.c_str(), nullptr, 1, 0));
        else if (VerifyNode(root, "w", "footnotes")) fFootnotes->BuildFtnEdnNodesArray(root->children, part.c_str(), "footnote");
        else if (VerifyNode(root, "w", "endnotes")) fEndnotes->BuildFtnEdnNodesArray(root->children, part.c_str(), "endnote");
        else if (VerifyNode(root, "w", "comments"))
            fComments->BuildNodesArray(root->children, nullptr, part.c_str(), nullptr, 0, 0, "comment");
    }

    // Every story to its end; false when one did not end within its bound.
    bool WalkAll()
    {
        const long kLimit = 2000000;
        Story s;
        Next(kStoryMain, s, kLimit);
        fMainText = Visible(s);
        // A full count means the loop in Next was stopped by the limit. fMainText is set before
        // this check, so it holds the text read so far even when the walk fails.
        if ((long)s.chunks.size() >= kLimit) return false;
        for (int16_t kind : {kStoryHeader, kStoryFooter, kStoryComment, kStoryFootnote, kStoryEndnote, kStoryGraphic}) {
            // Reaching 10000 stories of a kind just moves on to the next kind; only an overlong
            // story makes the walk fail.
            for (int n = 0; n < 10000 && Next(kind, s, kLimit); n++)
                if ((long)s.chunks.size() >= kLimit) return false;
        }
        return true;
    }

    // The text a reader of the document sees: without bookmark names and marks and without
    // the instructions of fields.
    static std::u16string Visible(const Story& s)
    {
        std::u16string out;
        // Kept across chunks, because an instruction may begin in one chunk and end in a later
        // one.
        bool instruction = false;
        for (auto const& c : s.chunks) {
            if (c.txtData == 80) continue;
            size_t from = 0;
            if (c.txtData == 81 && !c.text.empty() && c.text[0] == u'Q') from = 1;
            if (c.txtData == 24) {
                size_t brace = c.text.find(u'{');
                // Everything up to and including the first brace is dropped: "ab{cd" leaves "cd".
                // Without a brace the whole chunk is dropped.
                from = brace == std::u16string::npos ? c.text.size() : brace + 1;
            }
            for (size_t i = from; i < c.text.size(); i++) {
                char16_t u = c.text[i];
                // Unit 24 starts an instruction and 20 or 25 ends it; the marks themselves are
                // never copied. For example A, 24, B, 20, C, 25, D gives "ACD". Ending on 25 too
                // covers a field that has no 20.
                if (u == 24) instruction = true;
                else if (u == 25 || u == 20) instruction = false;
                else if (!instruction) out += u;
            }
        }
        return out;
    }

    std::vector<xmlDoc*> fKept;
    std::u16string fMainText;
};

// Widens each byte to one unit without decoding UTF-8. The unsigned char matters: byte 0xE9
// becomes 0x00E9, where a signed char would give 0xFFE9.
inline std::u16string U(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s) out += (char16_t)c;
    return out;
}

// Texts of the chunks.
inline std::vector<std::u16string> Texts(const Story& s)
{
    // Keeps the chunk boundaries, which Story::Text loses, so a test can check where the reader
    // split the text.
    std::vector<std::u16string> out;
    for (auto const& c : s.chunks) out.push_back(c.text);
    return out;
}

} // namespace wordml
