// The start of a Word 2003 XML document: the file read and parsed whole, its properties,
// settings and default languages, the document-wide tables, the first section and the
// story lists.
#include <cstring>
#include <new>

#include "BAlloc.h"
#include "BEngineImp.h"
#include "BFailure.h"
#include "BFile.h"
#include "BRelationship.h"
#include "BUnzip.h"
#include "BXMLUtilities.h"
#include "TL_WinWord2003_imp.h"
#include "TL_XLML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

namespace {

// HandleInitAll drives everything here: it turns the bytes of fFile into one tree, kept in
// fMainDoc, and finds the root and body that the other steps read. Settings go into fBlock->head,
// a few also into the current page or the reader's own note settings. The Build methods then fill
// the shared tables, and the row, paragraph and story lists are made anew from the same tree. The
// tree must therefore be in place before any other step, and it has to outlive the lists. Each
// step relies on the check before it having passed.
const char kFileName[] = "TL_WordML_2003.cpp";

// The message LogDocumentLine prints, with the document's name, when the body has no content.
enum : int16_t { kStrEmptyDocument = 10120 };


// Children of compat and the header flag each one sets.
struct XCompatFlag {
    // Local name of the element, matched under the w prefix.
    const char* name;
    // A pointer to member, so that one loop can set a different header field for each name.
    int16_t XHead::*flag;
};
// Element and field names may differ: doNotLeaveBackslashAlone sets backslashToYen. A child of
// compat that is not listed here is passed over.
const XCompatFlag kCompatFlags[] = {
    {"alignTablesRowByRow", &XHead::alignTablesRowByRow},
    {"adjustLineHeightInTable", &XHead::adjustLineHeightInTable},
    {"allowSpaceOfSameStyleInTable", &XHead::allowSpaceOfSameStyleInTable},
    {"forgetLastTabAlignment", &XHead::forgetLastTabAlignment},
    {"layoutTableRowsApart", &XHead::layoutTableRowsApart},
    {"useWord97LineBreakRules", &XHead::useWord97LineBreakRules},
    {"doNotUseHTMLParagraphAutoSpacing", &XHead::doNotUseHTMLParaAuSP},
    {"balanceSingleByteDoubleByteWidth", &XHead::balanceSBDB},
    {"ulTrailSpace", &XHead::ulTrailSpace},
    {"doNotLeaveBackslashAlone", &XHead::backslashToYen},
    {"spaceForUL", &XHead::spaceForUL},
    {"shapeLayoutLikeWW8", &XHead::shapeLayoutLikeWW8},
    {"footnoteLayoutLikeWW8", &XHead::footnoteLayoutLikeWW8},
    {"applyBreakingRules", &XHead::applyBreakingRules},
    {"useWord2002TableStyleRules", &XHead::useWord2002TableStyleRules},
};

} // namespace

// Looks at direct children only and answers 1 for the first element that is not w:sectPr. Text and
// comment nodes do not count, so a body with nothing but white space and a w:sectPr is empty, as
// is a null body.
int16_t HoldsContent(xmlNode* body)
{
    for (xmlNode* child = body ? body->children : nullptr; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && !wordml::Is(child, "w", "sectPr")) return 1;
    return 0;
}

// Does nothing when no log is open or no document is given, so callers need not test for either.
void LogDocumentLine(int16_t id, CFile* document)
{
    if (!gImportLog || !document) return;
    char utf8[1024];
    hfscpy(utf8, *document->Name());
    gImportLog->Print(id, (const char*)utf8);
}

// Leaves the field alone when the element yields no text. Otherwise it stores at most 127 bytes
// and a terminator, so the field must hold 128 bytes or more: a title of 200 bytes keeps its first
// 127.
void CopyPropertyText(xmlNode* element, char* field)
{
    char* text = GetContentAsChar(element);
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > 127) n = 127;
    std::memcpy(field, text, n);
    field[n] = 0;
    // The text is this function's to free, whether or not it was cut.
    XFree(text);
}

// Answers 1 when it knows the child and 0 when it does not, so a caller can go on to elements of
// its own, as GetDocumentProperties does with compat. It is given the whole block, not just the
// head, because evenAndOddHeaders also changes the current page.
int16_t ReadCommonSetting(CWordMLImporter& reader, xmlNode* child, XParamBlock& block)
{
    XHead& head = block.head;
    short found = 0;
    // On/off settings read their value: no value is on, "0", "false" and "off" are off.
    if (wordml::Is(child, "w", "mirrorMargins")) {
        head.mirrorMargins = node2YesOrNo(child);
    } else if (wordml::Is(child, "w", "alignBordersAndEdges")) {
        // The border settings share one field with a bit each, so they are or-ed in and may come
        // in any order: this one together with the header one gives 0x05.
        head.borderOptions |= 0x01;
    } else if (wordml::Is(child, "w", "bordersDontSurroundHeader") ||
               wordml::Is(child, "w", "bordersDoNotSurroundHeader")) {
        head.borderOptions |= 0x04;
    } else if (wordml::Is(child, "w", "bordersDontSurroundFooter") ||
               wordml::Is(child, "w", "bordersDoNotSurroundFooter")) {
        head.borderOptions |= 0x08;
    } else if (wordml::Is(child, "w", "trackRevisions")) {
        head.trackRevisions = node2YesOrNo(child);
    } else if (wordml::Is(child, "w", "defaultTabStop")) {
        int32_t width = GetPropAsLong(child, "val", found);
        // Without a val the default width stays. The limits come before the narrowing to 16 bits:
        // 40000 is stored as 32767, where a plain cast would give -25536.
        if (found) head.defaultTabWidth = (int16_t)(width < INT16_MIN ? INT16_MIN : width > INT16_MAX ? INT16_MAX : width);
    } else if (wordml::Is(child, "w", "evenAndOddHeaders")) {
        // In the document head, where the exporters look for it, and on the current page.
        head.headers = 2;
        block.page.headers = 2;
    } else if (wordml::Is(child, "w", "doNotShadeFormData")) {
        head.doNotShadeFormData = 1;
    } else if (wordml::Is(child, "w", "footnotePr")) {
        // Note settings are kept in the reader and not in the block, which is why this function
        // takes the reader.
        reader.BuildNote(child, reader.fFootnoteSettings);
    } else if (wordml::Is(child, "w", "endnotePr")) {
        reader.BuildNote(child, reader.fEndnoteSettings);
    } else {
        return 0;
    }
    return 1;
}

// Needs fRoot and looks for both elements among its direct children. The result is 0 in every
// case, and HandleInitAll does not look at it.
int16_t CWordMLImporter::GetDocumentProperties()
{
    XHead& head = fBlock->head;
    // A document may leave out either element: it then keeps the defaults.
    if (xmlNode* properties = wordml::Child(fRoot->children, "o", "DocumentProperties")) {
        for (xmlNode* child = properties->children; child; child = child->next) {
            if (wordml::Is(child, "o", "Title")) CopyPropertyText(child, head.originalTitle);
            else if (wordml::Is(child, "o", "Subject")) CopyPropertyText(child, head.originalSubject);
            else if (wordml::Is(child, "o", "Author")) CopyPropertyText(child, head.originalAuthor);
            else if (wordml::Is(child, "o", "Pages")) head.numOfPages = GetContentAsLong(child);
            else if (wordml::Is(child, "o", "Words")) head.numOfWords = GetContentAsLong(child);
            else if (wordml::Is(child, "o", "Characters")) head.numOfCharsNoSpace = GetContentAsLong(child);
            else if (wordml::Is(child, "o", "CharactersWithSpaces")) head.numOfCharsWithSpace = GetContentAsLong(child);
        }
    }
    if (xmlNode* settings = wordml::Child(fRoot->children, "w", "docPr")) {
        for (xmlNode* child = settings->children; child; child = child->next) {
            // The common settings are tried first; of the remaining children only compat is read.
            if (ReadCommonSetting(*this, child, *fBlock)) continue;
            if (!wordml::Is(child, "w", "compat")) continue;
            for (xmlNode* flag = child->children; flag; flag = flag->next) {
                for (const XCompatFlag& c : kCompatFlags) {
                    if (!wordml::Is(flag, "w", c.name)) continue;
                    // An element whose value is off leaves the header field as it was. The member
                    // operator binds so that c.flag is read first and then applied to head.
                    if (node2YesOrNo(flag)) head.*c.flag = 1;
                    break;
                }
            }
        }
    }
    return 0;
}

// Fills only tags that are still null, so a language set beforehand stays and a repeated call
// changes nothing.
void CWordMLImporter::GetDefaultLanguages()
{
    if (!fLatinLanguage) fLatinLanguage = wordml::NewTag("en-US");
    if (!fEastAsianLanguage) fEastAsianLanguage = wordml::NewTag("ja-JP");
    if (!fBidiLanguage) fBidiLanguage = wordml::NewTag("he-IL");
}

void CWordMLImporter::HandleInitAll()
{
    FAILED_NIL(fFile);
    // No package is in use.
    if (gRelationshipsTable) gRelationshipsTable->UpdateUnzipper(nullptr, nullptr, nullptr, 0);

    // A second document in the same importer starts afresh.
    if (fMainDoc) xmlFreeDoc(fMainDoc);
    // Cleared at once, with the two pointers into the freed tree: if a step below fails, the next
    // call must not free the same document again.
    fMainDoc = nullptr;
    fRoot = fBody = nullptr;
    fBodyPictures.clear();
    fBodyPicturesKnown = false;

    // Declared outside the inner block because the tree has to outlive the byte buffer, whose
    // scope ends there.
    xmlDoc* doc = nullptr;
    {
        unsigned long length = 0;
        FAILED_ERR(fFile->GetEOF(length));
        // As large as a package part may be, and no larger.
        if (length > gMaxPartSize) Failure(kFailNil, __LINE__, kFileName);
        XOwnedBlock<char> bytes;
        // An empty file still asks for one byte, so a null pointer can only mean that memory ran
        // out. The read is then skipped and the parser is left to judge a length of 0.
        bytes.p = (char*)XAlloc(length ? length : 1);
        FAILED_NIL(bytes.p);
        if (length) FAILED_ERR(fFile->Read(bytes.p, length, kFromStart, 0));
        if (short code = ParseXMLMemory(bytes.p, length, doc)) {
            FailDamagedPart(code, nullptr); // says what is wrong with it
            Failure(code, __LINE__, kFileName);
        }
    }
    // The member takes the tree before the checks below, so that a failure in one of them does not
    // lose it: the next call can still free it.
    fMainDoc = doc;
    fRoot = xmlDocGetRootElement(doc);
    // libxml2 returns null for a document without a root element.
    FAILED_NIL(fRoot);
    ForgetUniqueTags(fRoot);
    // Other well-formed XML gets this far too; the name of the root is what tells this format
    // apart.
    if (!wordml::Is(fRoot, "w", "wordDocument")) Failure(22, __LINE__, kFileName);
    fBody = wordml::Child(fRoot->children, "w", "body");
    if (!fBody || !HoldsContent(fBody)) {
        // Nothing to read is no failure: the document converts to an empty one.
        LogDocumentLine(kStrEmptyDocument, fFile);
        // The lines below read through fBody, so a missing body is created, in the root's
        // namespace to make it match as w:body. It belongs to the tree and is freed with it.
        if (!fBody) fBody = xmlNewChild(fRoot, fRoot->ns, (const xmlChar*)"body", nullptr);
        FAILED_NIL(fBody);
    }

    GetDocumentProperties();
    GetDefaultLanguages();

    // Any of these elements may be missing, and null is then passed on; BuildFontsTable still adds
    // its Symbol font in that case.
    BuildFontsTable(wordml::Child(fRoot->children, "w", "fonts"));
    BuildStylesTable(wordml::Child(fRoot->children, "w", "styles"));
    BuildListDefsTable(wordml::Child(fRoot->children, "w", "lists"));
    // Stays behind both the styles and the list definitions.
    UpdateStylesTable();

    BuildAuthorsTable(fBody);
    // With no w:bgPict the first argument is null, and BuildBackground looks for w:background
    // under the root instead.
    BuildBackground(wordml::Child(fRoot->children, "w", "bgPict"), fRoot);

    BaseSection();
    // Runs on top of BaseSection, so a body without any w:sectPr goes on with what BaseSection
    // left.
    if (xmlNode* sectPr = wordml::Descendant(fBody->children, "w", "sectPr")) BuildSection(sectPr, fBlock->page, nullptr, 1);

    // The lists of an earlier document were built from the tree freed above, so they are all
    // dropped before the first new one is made.
    deleteIf(fTableRows);
    deleteIf(fParagraphs);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fFootnotes);
    deleteIf(fEndnotes);
    deleteIf(fComments);
    deleteIf(fGraphics);
    // The nothrow form gives null instead of throwing, so running out of memory is reported
    // through FAILED_NIL like the other failures.
    fTableRows = new (std::nothrow) TTableRowsArray(this);
    FAILED_NIL(fTableRows);
    fParagraphs = new (std::nothrow) TParagraphsArray(this);
    FAILED_NIL(fParagraphs);

    fHeaders = new (std::nothrow) TNodesArray;
    FAILED_NIL(fHeaders);
    // Headers, footers, notes and comments are all gathered from the one body tree; the last
    // argument tells which kind a list takes.
    fHeaders->BuildHdrFtrNodesArray(fBody, nullptr, "hdr");
    fFooters = new (std::nothrow) TNodesArray;
    FAILED_NIL(fFooters);
    fFooters->BuildHdrFtrNodesArray(fBody, nullptr, "ftr");
    fFootnotes = new (std::nothrow) TNodesArray;
    FAILED_NIL(fFootnotes);
    fFootnotes->BuildFtnEdnNodesArray(fBody, nullptr, "footnote");
    fEndnotes = new (std::nothrow) TNodesArray;
    FAILED_NIL(fEndnotes);
    fEndnotes->BuildFtnEdnNodesArray(fBody, nullptr, "endnote");
    fComments = new (std::nothrow) TNodesArray;
    FAILED_NIL(fComments);
    fComments->BuildNodesArray(fBody, nullptr, nullptr, nullptr, 0, 0, "annotation");
    fGraphics = new (std::nothrow) TNodesArray;
    FAILED_NIL(fGraphics);
    fGraphics->BuildGraphicNodesArray(fBody);

    fBlock->sheetCount = 1;
    Reply();
}
