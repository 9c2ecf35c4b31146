// The WordprocessingML reader's text chunks: one run, or one structural unit, per call.
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BTranslator.h"
#include "BUnicode.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

namespace {

// Units handed out in one chunk before the direction marks: with a mark before every unit
// and a closing one the chunk still fits the engine's buffer.
const size_t kPieceUnits = 16000;

enum : uint16_t {
    kSectionBreak = 8, kParagraphEnd = 13, kCellEnd = 16, kFieldEnd = 20,
    kMarkOpen = 0x202E, kMarkClose = 0x202C,
};

struct XmlText {
    xmlChar* p;
    explicit XmlText(xmlChar* s) : p(s) {}
    ~XmlText() { if (p) xmlFree(p); }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;
};

uint16_t Mirror(uint16_t u)
{
    switch (u) {
    case '(': return ')';
    case ')': return '(';
    case '<': return '>';
    case '>': return '<';
    case '[': return ']';
    case ']': return '[';
    case '{': return '}';
    case '}': return '{';
    default: return u;
    }
}

// The length of text cut to at most limit bytes, at a character boundary.
size_t CutUTF8(const char* text, size_t length, size_t limit)
{
    if (length <= limit) return length;
    size_t n = limit;
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
    return n;
}

} // namespace

void CWordMLImporter::AppendUnit(uint16_t unit) { fChunk.push_back(unit); }

void CWordMLImporter::AppendText(const char* text) { if (text) AppendText(text, std::strlen(text)); }

void CWordMLImporter::AppendText(const char* text, size_t length)
{
    if (!text) return;
    // ASCII, the bulk of most text, is its own UTF-16: it goes in without the decoder,
    // widened as it is scanned.
    if (length > 0 && (unsigned char)text[0] < 0x80) {
        size_t at = fChunk.size();
        fChunk.resize(at + length);
        uint16_t* out = fChunk.data() + at;
        size_t ascii = 0;
#ifdef __SSE2__
        const __m128i zero = _mm_setzero_si128();
        for (; ascii + 16 <= length; ascii += 16) {
            __m128i bytes = _mm_loadu_si128((const __m128i*)(text + ascii));
            if (_mm_movemask_epi8(bytes)) break;
            _mm_storeu_si128((__m128i*)(out + ascii), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128((__m128i*)(out + ascii + 8), _mm_unpackhi_epi8(bytes, zero));
        }
#endif
        for (; ascii < length && (unsigned char)text[ascii] < 0x80; ascii++) out[ascii] = (unsigned char)text[ascii];
        fChunk.resize(at + ascii);
        text += ascii;
        length -= ascii;
    }
    uint16_t units[1024];
    while (length > 0) {
        unsigned long inBytes = length > 2048 ? 2048 : (unsigned long)length;
        // A piece never ends inside a character.
        if (inBytes < length) inBytes = (unsigned long)CutUTF8(text, length, inBytes);
        if (inBytes == 0) inBytes = 1;
        unsigned long outBytes = sizeof units;
        long written = CUnicode::UTF8ToUTF16(units, &outBytes, text, &inBytes);
        size_t n = written > 0 ? (size_t)written / 2 : outBytes / 2;
        fChunk.insert(fChunk.end(), units, units + n);
        if (written == -2 || inBytes == 0) {
            // Skip the byte that starts no character and go on after it.
            inBytes++;
        }
        if (inBytes > length) inBytes = (unsigned long)length;
        text += inBytes;
        length -= inBytes;
    }
}

void CWordMLImporter::HandleGetText()
{
    fBlock->textEncoding = 0xFFFF;
    // The records of a row end or of a further piece are those of the chunk before, whose
    // justification is already turned for the direction.
    bool fresh = false;
    for (;;) {
        if (fChunkOffset >= fChunk.size()) {
            fChunk.clear();
            fChunkOffset = 0;
            fresh = BuildChunk();
            if (fChunk.empty()) {
                fBlock->textLength = 0; // the end of the story
                Reply();
                return;
            }
        } else if (fChunkOffset > 0) {
            // A further piece of a long run: it carries its text, not the run's markers.
            fBlock->form.txtData = 0;
            ClearForm(fBlock->form);
            fBlock->form.fieldType = 0;
            BbitClr(&fBlock->form.changeBits, kFormTxtData);
            BbitClr(&fBlock->form.changeBits, kFormPicData);
            BbitClr(&fBlock->form.changeBits, kFormFieldType);
        }
        // A piece of units of value 0 only is no chunk: it would end the story.
        if (DeliverPiece() > 0) break;
    }
    if (fresh && fBlock->rule.direction == 1) {
        if (fBlock->rule.justification == 0) fBlock->rule.justification = 2;
        else if (fBlock->rule.justification == 2) fBlock->rule.justification = 0;
    }
    Reply();
}

int32_t CWordMLImporter::DeliverPiece()
{
    size_t left = fChunk.size() - fChunkOffset;
    size_t n = left > kPieceUnits ? kPieceUnits : left;
    // Never between the two halves of a surrogate pair.
    if (n < left && n > 1 && (fChunk[fChunkOffset + n - 1] & 0xFC00) == 0xD800) n--;
    const uint16_t* in = fChunk.data() + fChunkOffset;
    fChunkOffset += n;
    uint16_t* out = (uint16_t*)fBlock->textBuffer;
    int32_t count = 0;
    short lang = GetLangOfForm(fBlock->form);
    if (lang == 1025 || lang == 1037) {
        bool inside = false;
        for (size_t i = 0; i < n; i++) {
            uint16_t u = in[i];
            if (u == 0) continue;
            bool marked = u >= 0x20 && u <= 0xBF;
            if (marked != inside) {
                out[count++] = marked ? kMarkOpen : kMarkClose;
                inside = marked;
            }
            out[count++] = lang == 1037 ? Mirror(u) : u;
        }
        if (inside) out[count++] = kMarkClose;
    } else {
        std::memcpy(out, in, n * sizeof *in);
        count = (int32_t)n;
        // Units of value 0 alone are not text either.
        bool any = false;
        for (size_t i = 0; i < n && !any; i++) any = in[i] != 0;
        if (!any) count = 0;
    }
    fBlock->textLength = count;
    return count;
}

void CWordMLImporter::EndOfRun(xmlNode* next)
{
    short cellEnds = 0, lastCell = 0;
    if (fTableRows) fTableRows->CheckPosition(fCell, next, cellEnds, lastCell);
    uint16_t unit = 0;
    if (cellEnds) {
        unit = kCellEnd;
        fPendingRowEnd = lastCell;
    } else if ((fBlock->storyKind != kStoryFootnote && fBlock->storyKind != kStoryEndnote) || next) {
        // A note's paragraphs end as anywhere else; only its last is left open, as the
        // note's group closes it.
        unit = kParagraphEnd;
    }
    if (!unit) return;
    // A chunk of a bookmark, a comment mark or a field stands for that alone, and the
    // revision of the last run need not be the paragraph mark's: when either would take the
    // end along, the end comes in a chunk of its own.
    const XForm& form = fBlock->form;
    XRevisionMark mark{};
    bool own = form.txtData != 0;
    if (form.revision.type != 0) {
        mark = MarkRevision(fParagraph);
        own = own || mark.type != form.revision.type;
    }
    if (!own) {
        AppendUnit(unit);
        return;
    }
    fPendingEnd = unit;
    fPendingMark = mark;
}

XRevisionMark CWordMLImporter::MarkRevision(xmlNode* paragraph)
{
    XRevisionMark mark{};
    xmlNode* pPr = paragraph ? wordml::Child(paragraph->children, "w", "pPr") : nullptr;
    xmlNode* rPr = pPr ? wordml::Child(pPr->children, "w", "rPr") : nullptr;
    for (xmlNode* c = rPr ? rPr->children : nullptr; c; c = c->next) {
        if (wordml::Is(c, "w", "del") || wordml::Is(c, "w", "moveFrom")) {
            FillRevisionMark(c, mark, 1);
        } else if (wordml::Is(c, "w", "ins") || wordml::Is(c, "w", "moveTo")) {
            FillRevisionMark(c, mark, 2);
        } else if (wordml::Is(c, "aml", "annotation")) {
            XRevisionMark found{};
            FillRevisionMark(c, found, -1);
            if (found.type == 1 || found.type == 2) mark = found;
        } else {
            continue;
        }
        if (mark.type == 2) break; // an insertion wins over a deletion, as for runs
    }
    return mark;
}

bool CWordMLImporter::PendingEnd()
{
    if (!fPendingEnd) return false;
    // The records of the last run without its marks: the end carries only the mark's revision.
    XForm& form = fBlock->form;
    ClearForm(form);
    form.txtData = 0;
    form.fieldType = 0;
    BbitClr(&form.changeBits, kFormTxtData);
    BbitClr(&form.changeBits, kFormPicData);
    BbitClr(&form.changeBits, kFormFieldType);
    form.revision = fPendingMark;
    if (fPendingMark.type != 0) BbitSet(&form.changeBits, kFormRevision);
    else BbitClr(&form.changeBits, kFormRevision);
    AppendUnit(fPendingEnd);
    fPendingEnd = 0;
    return true;
}

void CWordMLImporter::SetBlockRule(const XRule& rule, const XRule& rows)
{
    // The engine writes only the change bits and the position of the records it is handed
    // (what an importer that keeps its paragraph record relies on too): rows the block got
    // from the same record and nothing wrote since are not copied again.
    const size_t head = offsetof(XRule, rows);
    std::memcpy((void*)&fBlock->rule, (const void*)&rule, head);
    if (fBlockRows != &rows.rows)
        std::memcpy((char*)&fBlock->rule + head, (const char*)&rows + head, sizeof(XRule) - head);
    fBlockRows = &rows.rows;
}

void CWordMLImporter::StartChunkRecords(bool rowRecords)
{
    if (fBaseReady) {
        ClearForm(fBlock->form);
        std::memcpy((void*)&fBlock->page, (const void*)&fBasePage, sizeof fBasePage);
        if (rowRecords) {
            // The row's records replace the block's rule and form whole.
            fBlockRows = nullptr;
            return;
        }
        SetBlockRule(fBaseRule, fBaseRule);
        std::memcpy((void*)&fBlock->form, (const void*)&fBaseForm, sizeof fBaseForm);
        return;
    }
    BaseSection();
    BaseParagraph();
    fBlockRows = nullptr;
    // A record that owns a picture is never copied bytewise.
    if (fBlock->form.picData) return;
    std::memcpy((void*)&fBasePage, (const void*)&fBlock->page, sizeof fBasePage);
    std::memcpy((void*)&fBaseRule, (const void*)&fBlock->rule, sizeof fBaseRule);
    std::memcpy((void*)&fBaseForm, (const void*)&fBlock->form, sizeof fBaseForm);
    fBaseReady = true;
    fBlockRows = &fBaseRule.rows;
}

bool CWordMLImporter::BuildChunk()
{
    bool fresh = false;
    for (;;) {
        if (PendingEnd()) return fresh;
        if (fPendingRowEnd == 1) {
            if (fTableRows) fTableRows->CopyTableRows();
            fBlockRows = nullptr;
            fPendingRowEnd = 0;
            fBlock->rule.lastCellOfRow = 1;
            AppendUnit(kCellEnd);
            return fresh;
        }
        if (fTableRows && !fTableRows->fEnding.empty()) {
            // A nested table closed the cell around it: that cell ends after the inner row.
            xmlNode* cell = fTableRows->fEnding.back();
            fTableRows->fEnding.pop_back();
            fCell = cell;
            fRow = FindParent(cell, "w", "tr", 1, "v", "textbox");
            fTableRows->BuildTableRows(fBlock->rule, fBlock->form, fRow);
            fTableRows->CopyTableRows(); // the inner row's record is not this row's
            fBlockRows = nullptr;
            fBlock->rule.cellOfRow = TTableRowsArray::CellDepth(cell);
            fBlock->rule.lastCellOfRow = 0;
            fPendingRowEnd = (fTableRows->fLastCell == cell || !fTableRows->fEnding.empty()) ? 1 : 0;
            AppendUnit(kCellEnd);
            return fresh;
        }
        int32_t empty = 0, last = 0;
        xmlNode *section, *row, *cell, *paragraph, *run;
        if (GetNextRun(empty, last, section, row, cell, paragraph, run) != 1) return fresh;
        if (CheckParagraphRelevancy(paragraph) != 1) continue;
        fEmpty = empty;
        fLast = last;
        bool newSection = false;
        if (section != fSection) {
            newSection = fSection != nullptr;
            fSection = section;
        }
        fRow = row;
        fCell = cell;
        fRun = run;
        if (paragraph != fParagraph) {
            fParagraph = paragraph;
            fSimpleField = nullptr;
            fHyperlink = nullptr;
        }
        if (fBlock->storyKind != kStoryMain) newSection = false;
        // A further run of the paragraph outside a table starts from what its first run
        // made of the section and the paragraph properties: the same records over again.
        bool kept = !newSection && !row && paragraph && fBaseReady && paragraph == fKeptParagraph &&
                    section == fKeptSection;
        if (kept) {
            ClearForm(fBlock->form);
            std::memcpy((void*)&fBlock->page, (const void*)&fKeptPage, sizeof fKeptPage);
            SetBlockRule(fKeptRule, *fKeptRows);
            std::memcpy((void*)&fBlock->form, (const void*)&fKeptForm, sizeof fKeptForm);
        } else {
            // A further run of a row read over the story's records gets the records the
            // row gave, whole: the story's rule and form are not laid down first.
            StartChunkRecords(!newSection && fBaseReady && fTableRows && fTableRows->Reuses(row, &fBaseRule));
        }
        fresh = true;
        int16_t breakUnit = kParagraphEnd;
        xmlNode* sectionNode = section;
        if (newSection) {
            sectionNode = FindSection(paragraph);
            breakUnit = CheckSectionBreak(sectionNode);
        } else {
            if (!fTableRows) {
                fTableRows = new (std::nothrow) TTableRowsArray(this);
                if (!fTableRows) FAILED_ERR(12);
            }
            // Just made from the story's records, the block needs no comparison with the
            // records a row was last read over.
            fTableRows->BuildTableRows(fBlock->rule, fBlock->form, fRow, fBaseReady ? &fBaseRule : nullptr);
            if (fRow) fBlockRows = nullptr;
            // The formats of the table style for the cell's place: under the paragraph's
            // style and its own properties, which follow.
            if (fRow && fCell && fTableRows->fStyle)
                ApplyCellFormat(fTableRows->fStyle, fTableRows->ConditionsOf(fCell), fBlock->rule, fBlock->form);
        }
        // A cell of a table with a style: the paragraph's and the run's styles lay only
        // their own fields over the table style's, not the defaults under them.
        const bool styledCell =
            fRow && fCell && fTableRows && fTableRows->fStyle && fTableRows->fBuiltRow == fRow;
        if (!kept) {
            UpdateSection(sectionNode);
            fStyledCell = styledCell;
            UpdateParagraph(paragraph);
            // Rows laid over from a style come with their change bit.
            if (BbitTst(&fBlock->rule.changeBits, kRuleRows)) fBlockRows = nullptr;
            // Started from the story's records, the result depends on the section and the
            // paragraph alone.
            fKeptParagraph = nullptr;
            if (!newSection && !row && paragraph && fBaseReady && !fBlock->form.picData) {
                std::memcpy((void*)&fKeptPage, (const void*)&fBlock->page, sizeof fKeptPage);
                // Rows that are still the story's are not copied: the story's record keeps them.
                if (fBlockRows == &fBaseRule.rows) {
                    std::memcpy((void*)&fKeptRule, (const void*)&fBlock->rule, offsetof(XRule, rows));
                    fKeptRows = &fBaseRule;
                } else {
                    std::memcpy((void*)&fKeptRule, (const void*)&fBlock->rule, sizeof fKeptRule);
                    fKeptRows = &fKeptRule;
                    fBlockRows = &fKeptRule.rows;
                }
                std::memcpy((void*)&fKeptForm, (const void*)&fBlock->form, sizeof fKeptForm);
                fKeptParagraph = paragraph;
                fKeptSection = section;
            }
        }
        fStyledCell = styledCell;
        UpdateRun(run);
        fStyledCell = false;
        CheckParents(paragraph);
        if (newSection && breakUnit == kSectionBreak) {
            AppendUnit(kSectionBreak);
            if (empty != 1) fPushBack = 1;
            return fresh;
        }
        // The depth of the cell: tables nested in cells stay nested.
        if (fCell) fBlock->rule.cellOfRow = TTableRowsArray::CellDepth(fCell);
        xmlNode* next = nullptr;
        if (fParagraphs) fParagraphs->PeekParagraphsArray(next);
        if (empty == 1) {
            short cellEnds = 0, lastCell = 0;
            if (fTableRows) fTableRows->CheckPosition(fCell, next, cellEnds, lastCell);
            if (cellEnds) {
                AppendUnit(kCellEnd);
                fPendingRowEnd = lastCell;
            } else if (!wordml::Descendant(paragraph ? paragraph->children : nullptr, "w", "sectPr")) {
                AppendUnit(kParagraphEnd);
            }
        } else {
            if (run && CheckRunRelevancy(run) == 1) {
                short contentFlag = 0;
                CheckSpecials(run, contentFlag);
                if (contentFlag == 1) {
                    // The first run of a simple field delivers the text of the whole field,
                    // cut where instruction and text pass the field's room.
                    xmlNode* holder = wordml::Ancestor(run, "w", "fldSimple");
                    XmlText content(xmlNodeGetContent(holder ? holder : run));
                    if (content.p) {
                        const char* text = (const char*)content.p;
                        size_t length = std::strlen(text);
                        size_t room = fFieldBytes < kWordMLSpecialLimit ? kWordMLSpecialLimit - fFieldBytes : 0;
                        AppendText(text, CutUTF8(text, length, room));
                    }
                }
            }
            fFieldBytes = 0;
            if (fResumeRun && fResumeRun == run) {
                // The rest of the run follows in the next chunk, with its next picture.
                fPushBack = 1;
                if (!fChunk.empty()) return fresh;
                continue;
            }
            // A hyperlink's field ends after its last run.
            if (fHyperlink) {
                xmlNode* following = fParagraphs ? fParagraphs->PeekNextRun() : nullptr;
                if (!following || wordml::Ancestor(following, "w", "hyperlink") != fHyperlink) {
                    AppendUnit(kFieldEnd);
                    fHyperlink = nullptr;
                }
            }
            if (last == 1) EndOfRun(next);
        }
        if (!fChunk.empty()) return fresh;
    }
}
