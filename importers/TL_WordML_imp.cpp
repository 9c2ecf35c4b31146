// The WordprocessingML reader: document, stories and cursors.
#include "TL_WordML_imp.h"

#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BFailure.h"
#include "BRelationship.h"
#include "BTranslator.h"
#include "BXMLUtilities.h"
#include "TL_WordML_lists.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

// Opens the stories of a parsed document one after another and keeps the state that reading them
// shares. Apart from the main one, a story is taken as the next node of its list; HandleInitStory
// then makes its part's relationships current, rebuilds the paragraph records and clears what the
// story before left. GetNextRun steps through those records, while FindSection works out which
// node holds a paragraph's section and remembers its answers until HandleCloseAll frees the tree.
// The Base methods put the engine's block back to the document defaults.
CWordMLImporter::CWordMLImporter(XDescribe* describe)
    : CImporter(describe), fListDefs(nullptr), fStyles(nullptr), fPictures(nullptr),
      fTableRows(nullptr), fParagraphs(nullptr), fHeaders(nullptr), fFooters(nullptr),
      fFootnotes(nullptr), fEndnotes(nullptr), fComments(nullptr), fGraphics(nullptr),
      fFootnoteSettings(kDefaultFootnote), fEndnoteSettings(kDefaultEndnote), fRoot(nullptr),
      fBody(nullptr), fSection(nullptr), fRow(nullptr), fCell(nullptr), fParagraph(nullptr),
      fRun(nullptr), fSimpleField(nullptr), fHyperlink(nullptr), fMainDoc(nullptr),
      fTableConditions(nullptr), fPendingRowEnd(0), fPushBack(0), fLatinLanguage(nullptr),
      fEastAsianLanguage(nullptr), fBidiLanguage(nullptr), fUnitCount(0), fEmpty(0), fLast(0)
{
    fTableConditions = new (std::nothrow) TTable;
    if (!fTableConditions) FAILED_ERR(12);
}

char* wordml::NewTag(const char* text)
{
    char* copy = XStrDup(text);
    FAILED_NIL(copy);
    return copy;
}

CWordMLImporter::~CWordMLImporter()
{
    deleteIf(fListDefs);
    deleteIf(fStyles);
    deleteIf(fPictures);
    deleteIf(fTableRows);
    deleteIf(fParagraphs);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fFootnotes);
    deleteIf(fEndnotes);
    deleteIf(fComments);
    deleteIf(fGraphics);
    deleteIf(fTableConditions);
    XFree(fLatinLanguage);
    XFree(fEastAsianLanguage);
    XFree(fBidiLanguage);
}

// ---------------------------------------------------------------------------------
// Stories

bool CWordMLImporter::DeclaresAttributes(xmlNode* node)
{
    return node && node->doc && (node->doc->intSubset || node->doc->extSubset);
}

void CWordMLImporter::ForgetUniqueTag(xmlNode* n, bool declared)
{
    if (n->type != XML_ELEMENT_NODE) return;
    // Without a document type no attribute has a default: the element's own attributes are
    // all there is to look through, and nearly every element has none.
    if (declared) {
        xmlAttr* a = xmlHasProp(n, (xmlChar const*)kUniqueTagAttr);
        if (a) xmlRemoveProp(a);
        return;
    }
    // The first letter is compared before the whole name, which spares the full comparison for
    // names that start otherwise. The loop must stop after a removal, because xmlRemoveProp frees
    // the attribute and a->next could no longer be read.
    for (xmlAttr* a = n->properties; a; a = a->next)
        if (a->name && a->name[0] == (xmlChar)kUniqueTagAttr[0] && xmlStrEqual(a->name, (xmlChar const*)kUniqueTagAttr)) {
            xmlRemoveProp(a);
            break;
        }
}

void CWordMLImporter::ForgetUniqueTags(xmlNode* root)
{
    bool declared = DeclaresAttributes(root);
    WordMLWalk(root, false, [declared](xmlNode* n) {
        ForgetUniqueTag(n, declared);
        return true;
    });
}

void CWordMLImporter::HandleInitMain()
{
    // The body is in no story list, so a temporary node stands for it. HandleInitStory takes what
    // it needs during the call and keeps no pointer to the node.
    TNode story(fBody, nullptr, nullptr, nullptr, 0, 0);
    HandleInitStory(&story);
    Reply();
}

namespace {

TNode* NextStory(TNodesArray* list) { return list ? list->GetNextNode() : nullptr; }

} // namespace

// When no header is left, the handler returns before Reply with only the selector set, and the
// other story fields keep their old values.
void CWordMLImporter::HandleInitHeader()
{
    fBlock->selector = 3;
    TNode* story = NextStory(fHeaders);
    if (!story) return;
    fBlock->storyType = (int32_t)story->fKind;
    fBlock->storyMark = (int32_t)story->fTag;
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitFooter()
{
    fBlock->selector = 4;
    TNode* story = NextStory(fFooters);
    if (!story) return;
    fBlock->storyType = (int32_t)story->fKind;
    fBlock->storyMark = (int32_t)story->fTag;
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitComment()
{
    fBlock->selector = 6;
    TNode* story = NextStory(fComments);
    if (!story) return;
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitFootnote()
{
    fBlock->selector = 8;
    TNode* story = NextStory(fFootnotes);
    if (!story) return;
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitEndnote()
{
    fBlock->selector = 9;
    TNode* story = NextStory(fEndnotes);
    if (!story) return;
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitGraphic()
{
    fBlock->selector = 10;
    TNode* story = NextStory(fGraphics);
    if (!story) return;
    // The name is cut at a character boundary when the id does not fit.
    std::memset(fBlock->storyName, 0, sizeof fBlock->storyName);
    if (story->fShapeId) {
        size_t n = std::strlen(story->fShapeId);
        if (n >= sizeof fBlock->storyName) {
            // In a field of 8 bytes, an id of six letters and a two-byte character has length 8,
            // so n starts at 7. Byte 7 is a continuation byte, n drops to 6, and the character is
            // left out whole. The memset above supplies the closing zero.
            n = sizeof fBlock->storyName - 1;
            while (n > 0 && ((unsigned char)story->fShapeId[n] & 0xC0) == 0x80) n--;
        }
        std::memcpy(fBlock->storyName, story->fShapeId, n);
    }
    HandleInitStory(story);
    Reply();
}

void CWordMLImporter::HandleInitStory(TNode* story)
{
    if (gRelationshipsTable && gRelationshipsTable->fMode != kPackageNone) {
        // A story of its own part reads that part's relationships; the others (the body
        // and its text boxes) those of the main part. Parts are named by package path.
        const char* part = story && story->fPartName ? story->fPartName : fMainPart.c_str();
        // The texts are compared, not the pointers, so stories that follow each other in one part
        // load its relationships once.
        if (fRelationsPart != part) {
            gRelationshipsTable->UpdateRelationshipOf(part);
            fRelationsPart = part;
            // A part of its own may have no relationships; damaged ones lose what they name.
            if (part != fMainPart)
                gRelationshipsTable->TellLeftOut(gRelationshipsTable->fRelsFailure, gRelationshipsTable->fRelsPath,
                                                 kLostLinks);
        }
    } else if (story && story->fPartName && gRelationshipsTable) {
        // Outside a package the call takes the bare file name: word/header1.xml becomes
        // header1.xml, and a name without a slash goes as it is. Clearing fRelationsPart
        // afterwards means that no package part counts as current.
        const char* slash = std::strrchr(story->fPartName, '/');
        gRelationshipsTable->UpdateRelationship(slash ? slash + 1 : story->fPartName, 1);
        fRelationsPart.clear();
    }
    if (!fParagraphs) {
        fParagraphs = new (std::nothrow) TParagraphsArray(this);
        if (!fParagraphs) FAILED_ERR(12);
    }
    fParagraphs->ClearParagraphsArray();
    deleteIf(fPictures);
    // The paragraphs with their runs and the pictures, in one walk of the story.
    if (story && story->fRoot) fParagraphs->BuildStory(story->fRoot);
    fSection = fRow = fCell = fParagraph = fRun = nullptr;
    fSimpleField = fHyperlink = nullptr;
    fOpenFields = 0;
    fPendingRowEnd = 0;
    fPendingEnd = 0;
    // A run left to resume belongs to the story before.
    fResumeRun = fResumeNode = nullptr;
    fResumeStack.clear();
    if (fTableRows) {
        fTableRows->fEnding.clear();
        fTableRows->fBuiltFrom = nullptr; // the story's records are made again
    }
    // A push-back left standing would make GetNextRun hand out the cursors just set to null as if
    // they were a run.
    fPushBack = 0;
    fEmpty = fLast = 0;
    fChunk.clear();
    fChunkOffset = 0;
    // The section pages are laid on top of the base records, so both are dropped together and made
    // again for this story.
    fBaseReady = false;
    fSectionPages.clear();
    fKeptParagraph = nullptr;
    fBlockRows = nullptr;
}

void CWordMLImporter::HandleCloseMain() { Reply(); }

void CWordMLImporter::HandleCloseAll()
{
    // The styles not read by now stay unread: their elements go with the document.
    if (fStyles) fStyles->fReader = nullptr;
    if (fMainDoc) {
        xmlFreeDoc(fMainDoc);
        fMainDoc = nullptr;
    }
    fRoot = fBody = nullptr;
    fBodyPictures.clear();
    fBodyPicturesKnown = false;
    // These maps are keyed by node address. A document parsed later could get nodes at the same
    // addresses and would then be given sections of the freed one.
    fSectionOf.clear();
    fOwnSectPr.clear();
    Reply();
}

// ---------------------------------------------------------------------------------
// Cursors

int16_t CWordMLImporter::GetNextRun(int32_t& empty, int32_t& last, xmlNode*& section, xmlNode*& row,
                                    xmlNode*& cell, xmlNode*& paragraph, xmlNode*& run)
{
    // A run pushed back is handed out once more from the members, so whoever sets fPushBack must
    // leave the cursors, fEmpty and fLast as they were for that run.
    if (fPushBack == 1) {
        fPushBack = 0;
        empty = fEmpty;
        last = fLast;
        section = fSection;
        row = fRow;
        cell = fCell;
        paragraph = fParagraph;
        run = fRun;
        return 1;
    }
    if (!fParagraphs) {
        empty = last = 0;
        section = row = cell = paragraph = run = nullptr;
        return 0;
    }
    return fParagraphs->GetNextRun(empty, last, section, row, cell, paragraph, run);
}

xmlNode* CWordMLImporter::SectionStart(xmlNode* node)
{
    // A paragraph of a table belongs to the section of its table.
    xmlNode* start = node;
    for (xmlNode* p = node ? node->parent : nullptr; p && p->type == XML_ELEMENT_NODE; p = p->parent) {
        if (p == fBody) break;
        if (wordml::Is(p, "v", "textbox") || wordml::Is(p, "w", "txbxContent")) break;
        // Each table further out replaces the one before, so a paragraph in a nested table starts
        // from the outermost table. A text box ends the climb, because its paragraphs have
        // siblings of their own.
        if (wordml::Is(p, "w", "tbl")) start = p;
    }
    return start;
}

void CWordMLImporter::NoteBodySectPr(xmlNode* sectPr)
{
    // Told in document order, the first to reach a paragraph is the first in it; above a
    // paragraph already reached, every one is.
    for (xmlNode* p = sectPr ? sectPr->parent : nullptr; p && p != fBody; p = p->parent) {
        // A w:sectPr directly under the body passes no paragraph and is not noted; FindSection
        // reaches it through OwnSectPr. One in a text box is noted for the paragraph inside and
        // also for the one that holds the box, unless that has an earlier one.
        if (!wordml::Is(p, "w", "p")) continue;
        if (!fBodySectPrIn.emplace(p, sectPr).second) break;
    }
}

void CWordMLImporter::SetBodySectPrsKnown(bool known)
{
    fBodySectPrsKnown = known;
    if (!known) fBodySectPrIn.clear();
}

xmlNode* CWordMLImporter::FindSection(xmlNode* node)
{
    if (!node) return nullptr;
    // The nearest wx:sub-section above, else the nearest wx:sect: one pass up finds both.
    xmlNode* sect = nullptr;
    bool inBody = false;
    // The climb goes on past a wx:sect, because a wx:sub-section further out still takes
    // precedence. It also learns whether the node is in the body, as the noted w:sectPr elements
    // cover nothing else.
    for (xmlNode* p = node->parent; p; p = p->parent) {
        if (wordml::Is(p, "wx", "sub-section")) return p;
        if (!sect && wordml::Is(p, "wx", "sect")) sect = p;
        if (p == fBody) inBody = true;
    }
    if (sect) return sect;
    bool told = inBody && fBodySectPrsKnown;
    xmlNode* start = SectionStart(node);
    auto cached = fSectionOf.find(start);
    if (cached != fSectionOf.end()) return cached->second;
    // Each sibling walked is remembered with the answer, so that the paragraphs of a
    // long section are not walked again for each of them.
    std::vector<xmlNode*> walked;
    xmlNode* found = nullptr;
    bool known = false;
    // A section's properties stand in its last paragraph, so the walk goes forward to the first
    // w:sectPr. With paragraphs A, B, C and D and the properties in C, asking for A stores the
    // parent of that w:sectPr for A, B and C; B is then answered from the map, and D walks on to
    // the end.
    for (xmlNode* n = start; n; n = n->next) {
        auto it = fSectionOf.find(n);
        // A stored null counts as known too, since the search that left it had already tried the
        // body.
        if (it != fSectionOf.end()) {
            found = it->second;
            known = true;
            break;
        }
        walked.push_back(n);
        if (wordml::Is(n, "w", "p")) {
            xmlNode* sectPr = nullptr;
            if (told) {
                auto it = fBodySectPrIn.find(n);
                if (it != fBodySectPrIn.end()) sectPr = it->second;
            } else {
                sectPr = wordml::Descendant(n->children, "w", "sectPr");
            }
            if (sectPr) {
                found = sectPr->parent;
                known = true;
                break;
            }
        }
    }
    // Nodes after the last w:sectPr held by a paragraph belong to the final section, whose
    // properties are a child of the body.
    if (!known && fBody && OwnSectPr(fBody)) found = fBody;
    // A null answer is stored as well, so a search that found nothing is not repeated.
    for (xmlNode* n : walked) fSectionOf.emplace(n, found);
    return found;
}

// ---------------------------------------------------------------------------------
// Document defaults

void CWordMLImporter::BaseSection()
{
    DefPage(fBlock->page, 2);
    fBlock->page.footnote = fFootnoteSettings;
    fBlock->page.endnote = fEndnoteSettings;
    if (fStyles && fStyles->fDocDefaults) ApplySectionChanges(fBlock->page, fStyles->fDocDefaults->fPage);
}

void CWordMLImporter::BaseParagraph()
{
    // From weakest to strongest: built-in values, document defaults, then the default paragraph
    // style. The page is only added to, not reset, so BaseSection has to come first when a fresh
    // page is wanted.
    DefRule(fBlock->rule);
    ClearForm(fBlock->form);
    DefForm(fBlock->form);
    if (!fStyles) return;
    if (TStyle* d = fStyles->fDocDefaults) {
        ApplySectionChanges(fBlock->page, d->fPage);
        ApplyParagraphChanges(fBlock->rule, d->fRule);
        ApplyRunChanges(fBlock->form, d->fForm);
    }
    if (const char* id = fStyles->GetDefStyle(kStyleParagraph))
        ApplyParagraphStyle(id, fBlock->page, fBlock->rule, fBlock->form, 1);
}

void CWordMLImporter::BaseRun()
{
    ClearForm(fBlock->form);
    DefForm(fBlock->form);
    if (!fStyles) return;
    if (TStyle* d = fStyles->fDocDefaults) ApplyRunChanges(fBlock->form, d->fForm);
    if (const char* id = fStyles->GetDefStyle(kStyleCharacter)) ApplyRunStyle(id, fBlock->form, 1);
}
