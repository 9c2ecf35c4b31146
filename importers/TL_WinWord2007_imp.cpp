#include "TL_WinWord2007_imp.h"

#include <cstring>
#include <memory>
#include <new>

#include "BAlloc.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BFile.h"
#include "BPreferences.h"
#include "BRelationship.h"
#include "BTheme.h"
#include "BXMLUtilities.h"
#include "TL_WinWord2003_imp.h"
#include "TL_XLML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_styles.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

namespace {

const char kFileName[] = "TL_WinWord2007_imp.cpp";

// The main part when the package relationships name none.
const char kDefaultMainPart[] = "word/document.xml";

// The package path of a neighbour of the main part: the target of the main part's
// relationship of that type, or, when it has none, the usual name beside the main part.
std::string Neighbour(const char* type, const char* name) { return gRelationshipsTable->PartOfType(type, name); }

enum : int16_t { kStrEmptyDocument = 10120 };

} // namespace

// A part of the package, parsed: freed with the holder unless taken.
struct XPartRef {
    xmlDoc* doc = nullptr;
    xmlNode* root = nullptr;
    ~XPartRef()
    {
        if (doc) xmlFreeDoc(doc);
    }
    // forget false leaves the identity tags the part brings to the caller.
    short Load(const char* name, bool forget = true)
    {
        short code = gRelationshipsTable->LoadAsXML(name, doc, root);
        // Keys a document brings along would let two sections share one.
        if (code == 0 && root && forget) CWordMLImporter::ForgetUniqueTags(root);
        return code;
    }
    xmlDoc* Take()
    {
        xmlDoc* d = doc;
        doc = nullptr;
        return d;
    }
};

namespace {

using XPart = XPartRef;


// Elements whose author is taken and that are not walked into.
const char* const kAuthorElements[] = {
    "comment",          "cellDel",           "cellIns",          "cellMerge",
    "customXmlDelRangeStart", "customXmlInsRangeStart", "customXmlMoveFromRangeStart",
    "del",              "ins",               "moveFrom",         "moveFromRangeStart",
    "moveTo",           "moveToRangeStart",  "numberingChange",  "pPrChange",
    "rPrChange",        "sectPrChange",      "tblGridChange",    "tblPrChange",
    "tblPrExChange",    "tcPrChange",        "trPrChange",
};

constexpr size_t kAuthorCount = sizeof kAuthorElements / sizeof kAuthorElements[0];
static_assert(kAuthorCount <= 32);

// By the lower-case first letter of a name, the candidates starting with it; by the second,
// those with that second letter.
struct AuthorLetters {
    uint32_t mask[256] = {};
    uint32_t second[256] = {};
    AuthorLetters()
    {
        for (size_t i = 0; i < kAuthorCount; i++) {
            mask[(unsigned char)kAuthorElements[i][0]] |= 1u << i;
            second[wordml::LowerAscii((unsigned char)kAuthorElements[i][1])] |= 1u << i;
        }
    }
};
const AuthorLetters kAuthorLetters;

bool IsAuthorElement(xmlNode* n)
{
    if (n->type != XML_ELEMENT_NODE || !n->name) return false;
    // Asked of every element of the body: the first two letters the comparison would look
    // at (a single hyphen before each passed over; no candidate has one) rule out nearly all.
    const char* name = (const char*)n->name;
    if (*name == '-') name++;
    unsigned char first = wordml::LowerAscii((unsigned char)*name);
    uint32_t candidates = kAuthorLetters.mask[first];
    if (!candidates) return false;
    const char* rest = name + 1;
    if (*rest == '-') rest++;
    unsigned char second = wordml::LowerAscii((unsigned char)*rest);
    candidates &= kAuthorLetters.second[second];
    if (!candidates) return false;
    if (NamespaceOf(n->ns) != kNsW) return false;
    for (; candidates; candidates &= candidates - 1) {
        const char* candidate = kAuthorElements[__builtin_ctz(candidates)];
        if (wordml::LowerAscii((unsigned char)candidate[1]) == second && wordml::SameName((const char*)n->name, candidate))
            return true;
    }
    return false;
}

// Pre-order walk over first, its following siblings and their descendants, without
// recursion; visit answers whether to go into the element's children.
template <class Visit>
void Walk(xmlNode* first, Visit visit)
{
    if (!first) return;
    xmlNode* stop = first->parent;
    xmlNode* n = first;
    while (n) {
        if (n->type == XML_ELEMENT_NODE && visit(n) && n->children) {
            n = n->children;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            if (n == stop) n = nullptr;
        }
        if (n) n = n->next;
    }
}

} // namespace

XDescribe TL_WINWORD2007_IMP = {
    "Word2007",
    "Word",
    0,
    24,
    0xBF,
    0x00,
    0x78,
    0,
    1,
    {{kTestAnyFile, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""},
     {0, kUnknownFileType, kUnknownFileType, "", ""}},
    1,
    {{2, 0, {'P', 'K'}}, {0, 0, {0}}},
    {0, 0, "", ""},
    &gPreferences.docx,
};

CBaseTranslator* TL_WINWORD2007_IMP_NEW(XDescribe* describe)
{
    return new (std::nothrow) CWinWord2007Importer(describe);
}

CWinWord2007Importer::CWinWord2007Importer(XDescribe* describe) : CWordMLImporter(describe), fOpenedPackage(0) {}

CWinWord2007Importer::~CWinWord2007Importer()
{
    ReleaseDocument();
    // A probe, or an import that already ended, leaves the shared reader alone.
    if (fOpenedPackage && gRelationshipsTable) gRelationshipsTable->CleanRelationship();
    fOpenedPackage = 0;
}

void CWinWord2007Importer::ReleaseDocument()
{
    // The story lists and the styles not read yet point into the parts: they go first.
    if (fStyles) fStyles->fReader = nullptr;
    deleteIf(fPictures);
    deleteIf(fParagraphs);
    deleteIf(fTableRows);
    deleteIf(fHeaders);
    deleteIf(fFooters);
    deleteIf(fFootnotes);
    deleteIf(fEndnotes);
    deleteIf(fComments);
    deleteIf(fGraphics);
    for (xmlDoc* doc : fStoryParts) xmlFreeDoc(doc);
    fStoryParts.clear();
    fPartRoots.clear();
    if (fMainDoc) xmlFreeDoc(fMainDoc);
    fMainDoc = nullptr;
    fRoot = fBody = nullptr;
    fSection = fRow = fCell = fParagraph = fRun = fSimpleField = fHyperlink = nullptr;
    SetBodySectPrsKnown(false);
    fBodyPictures.clear();
    fBodyPicturesKnown = false;
}

void CWinWord2007Importer::Adopt(XPartRef& part)
{
    // Listed before the holder lets go of it, so that a failure here leaks nothing.
    fStoryParts.push_back(part.doc);
    part.doc = nullptr;
}

void CWinWord2007Importer::HandleCloseAll()
{
    ReleaseDocument();
    if (fOpenedPackage && gRelationshipsTable) gRelationshipsTable->CleanRelationship();
    fOpenedPackage = 0;
    Reply();
}

void CWinWord2007Importer::HandleInitAll()
{
    FAILED_NIL(gRelationshipsTable);
    FAILED_NIL(fFile);
    ReleaseDocument();
    fStoryParts.reserve(8);

    short isFolder = fFile->IsDirectory() == 1 ? 1 : 0;
    fOpenedPackage = 1;
    char mainPart[kPartPathSize];
    gRelationshipsTable->OpenPackage(*fFile->Name(), *fFile->Path(), isFolder, "word", kDefaultMainPart, mainPart);
    fMainPart = mainPart;
    TellLeftOutParts();
    // Relationships that are there but cannot be read would lose whatever they name; none
    // at all is a document that names no other part.
    FailDamagedPart(gRelationshipsTable->fRelsFailure, gRelationshipsTable->fRelsPath);

    {
        XPart main;
        // A main part that is there but cannot be read fails with what is wrong with it.
        // Its identity tags are dropped below: the body's by the walk of the body.
        if (short code = main.Load(mainPart, false)) {
            FailDamagedPart(code, mainPart, true);
            Failure(code, __LINE__, __FILE__);
        }
        fRoot = main.root;
        fMainDoc = main.Take();
    }
    if (!wordml::Is(fRoot, "w", "document")) Failure(kFailRefused, __LINE__, kFileName);
    fBody = wordml::Child(fRoot->children, "w", "body");
    if (!fBody || !HoldsContent(fBody)) {
        // Nothing to read is no failure: the document converts to an empty one.
        LogDocumentLine(kStrEmptyDocument, fFile);
        if (!fBody) fBody = xmlNewChild(fRoot, fRoot->ns, (const xmlChar*)"body", nullptr);
        FAILED_NIL(fBody);
    }
    // Nothing reads a tag before the walk of the body and what follows it: the rest of the
    // part loses its own tags here.
    {
        bool declared = CWordMLImporter::DeclaresAttributes(fRoot);
        ForgetUniqueTag(fRoot, declared);
        for (xmlNode* c = fRoot->children; c && c != fBody; c = c->next) {
            WordMLWalk(c, false, [declared](xmlNode* n) {
                ForgetUniqueTag(n, declared);
                return true;
            });
        }
    }

    GetDocumentProperties();
    GetDefaultLanguages();

    {
        XPart theme;
        std::string path = Neighbour("theme", "theme/theme1.xml");
        gRelationshipsTable->TellLeftOut(theme.Load(path.c_str()), path.c_str(), kLostTheme);
        if (fBlock->theme) fBlock->theme->Load(theme.root, fLatinLanguage, fEastAsianLanguage, fBidiLanguage);
    }
    {
        XPart fonts;
        std::string path = Neighbour("fontTable", "fontTable.xml");
        gRelationshipsTable->TellLeftOut(fonts.Load(path.c_str()), path.c_str(), kLostFonts);
        BuildFontsTable(fonts.root);
    }
    {
        // Styles are read as the text asks for them: a template's thousands of styles are
        // indexed in one pass over the part's bytes, without a tree of the whole part.
        std::string path = Neighbour("styles", "styles.xml");
        char* data = nullptr;
        uint32_t length = 0;
        short code = gRelationshipsTable->LoadFile(path.c_str(), data, length);
        if (code != 0 || !BuildStylesTable(data, length)) {
            XPart styles;
            if (code == 0) code = styles.Load(path.c_str());
            gRelationshipsTable->TellLeftOut(code, path.c_str(), kLostStyles);
            BuildStylesTable(styles.root);
            if (styles.doc) Adopt(styles); // the elements are read from it
        }
    }
    {
        XPart lists;
        std::string path = Neighbour("numbering", "numbering.xml");
        gRelationshipsTable->TellLeftOut(lists.Load(path.c_str()), path.c_str(), kLostNumbering);
        BuildListDefsTable(lists.root);
    }
    UpdateStylesTable();
    BuildBackground(wordml::Child(fRoot->children, "w", "bgPict"), fRoot);

    fTableRows = new (std::nothrow) TTableRowsArray(this);
    FAILED_NIL(fTableRows);
    fParagraphs = new (std::nothrow) TParagraphsArray(this);
    FAILED_NIL(fParagraphs);
    fHeaders = new (std::nothrow) TNodesArray;
    FAILED_NIL(fHeaders);
    fFooters = new (std::nothrow) TNodesArray;
    FAILED_NIL(fFooters);
    fGraphics = new (std::nothrow) TNodesArray;
    FAILED_NIL(fGraphics);
    // The authors, the headers and footers, the text boxes and the first section's
    // properties, in one walk of the body: it is the largest part by far.
    xmlNode* firstSectPr = nullptr;
    {
        // Each switch between parts reads the relationships of the one switched to.
        TNodesArray partGraphics;
        fPartGraphics = &partGraphics;
        try {
            ReadBody(firstSectPr);
        } catch (...) {
            fPartGraphics = nullptr;
            throw;
        }
        fPartGraphics = nullptr;
        fGraphics->TakeAll(partGraphics);
    }
    BaseSection();
    if (firstSectPr) BuildSection(firstSectPr, fBlock->page, nullptr, 1);

    struct XNotes {
        const char* type;
        const char* name;
        const char* element;
        TNodesArray* CWordMLImporter::*list;
    };
    const XNotes notes[] = {
        {"footnotes", "footnotes.xml", "footnote", &CWordMLImporter::fFootnotes},
        {"endnotes", "endnotes.xml", "endnote", &CWordMLImporter::fEndnotes},
    };
    for (const XNotes& n : notes) {
        XPart part;
        std::string path = Neighbour(n.type, n.name);
        if (gRelationshipsTable->TellLeftOut(part.Load(path.c_str()), path.c_str(), kLostNotes) != 0) continue;
        TNodesArray* list = new (std::nothrow) TNodesArray;
        FAILED_NIL(list);
        this->*n.list = list;
        Adopt(part);
        list->BuildFtnEdnNodesArray(part.root, path.c_str(), n.element);
    }
    {
        XPart part;
        std::string path = Neighbour("comments", "comments.xml");
        if (gRelationshipsTable->TellLeftOut(part.Load(path.c_str()), path.c_str(), kLostComments) == 0) {
            fComments = new (std::nothrow) TNodesArray;
            FAILED_NIL(fComments);
            Adopt(part);
            fComments->BuildNodesArray(part.root, nullptr, path.c_str(), nullptr, 0, 0, "comment");
            BuildAuthorsTable(part.root->children);
        }
    }

    fBlock->sheetCount = 1;
    Reply();
}

int16_t CWinWord2007Importer::GetDocumentProperties()
{
    CRelationshipsTable::XPackagePart properties[] = {{"extended-properties", "docProps/app.xml"},
                                                      {"core-properties", "docProps/core.xml"}};
    gRelationshipsTable->FindPackageParts(properties, 2);
    {
        XPart app;
        const char* path = properties[0].path;
        if (gRelationshipsTable->TellLeftOut(app.Load(path), path, kLostProperties, properties[0].named) == 0 &&
            wordml::Is(app.root, nullptr, "Properties")) {
            for (xmlNode* child = app.root->children; child; child = child->next) {
                int64_t share = 0;
                if (wordml::Is(child, nullptr, "Characters")) share = 40;
                else if (wordml::Is(child, nullptr, "CharactersWithSpaces")) share = 20;
                else continue;
                int64_t c = GetContentAsLong(child);
                if (c == 0) continue;
                int64_t estimate = c + c * share / 100;
                fBlock->sizeEstimate = estimate > INT32_MAX ? INT32_MAX : estimate < INT32_MIN ? INT32_MIN : (int32_t)estimate;
            }
        }
    }
    {
        XPart core;
        const char* path = properties[1].path;
        if (gRelationshipsTable->TellLeftOut(core.Load(path), path, kLostProperties, properties[1].named) == 0 &&
            wordml::Is(core.root, "cp", "coreProperties")) {
            for (xmlNode* child = core.root->children; child; child = child->next) {
                if (wordml::Is(child, "dc", "creator")) CopyPropertyText(child, fBlock->head.originalAuthor);
                else if (wordml::Is(child, "dc", "title")) CopyPropertyText(child, fBlock->head.originalTitle);
                else if (wordml::Is(child, "dc", "subject")) CopyPropertyText(child, fBlock->head.originalSubject);
            }
        }
    }
    {
        XPart settings;
        std::string path = Neighbour("settings", "settings.xml");
        if (gRelationshipsTable->TellLeftOut(settings.Load(path.c_str()), path.c_str(), kLostSettings) == 0 &&
            wordml::Is(settings.root, "w", "settings")) {
            for (xmlNode* child = settings.root->children; child; child = child->next) {
                if (ReadCommonSetting(*this, child, *fBlock)) continue;
                short found = 0;
                if (wordml::Is(child, "w", "characterSpacingControl")) {
                    const char* value = GetPropAsChar(child, "val", found);
                    if (value && (Compare(value, "compressPunctuation") == 0 ||
                                  Compare(value, "compressPunctuationAndJapaneseKana") == 0))
                        fBlock->head.characterSpacingControl = 1;
                } else if (wordml::Is(child, "w", "themeFontLang")) {
                    struct XTag {
                        const char* attr;
                        char* CWordMLImporter::*tag;
                    } tags[] = {{"val", &CWordMLImporter::fLatinLanguage},
                                {"eastAsia", &CWordMLImporter::fEastAsianLanguage},
                                {"bidi", &CWordMLImporter::fBidiLanguage}};
                    for (const XTag& t : tags) {
                        const char* value = GetPropAsChar(child, t.attr, found);
                        if (!value) continue;
                        char* copy = wordml::NewTag(value);
                        XFree(this->*t.tag);
                        this->*t.tag = copy;
                    }
                }
            }
        }
    }
    return 0;
}

void CWinWord2007Importer::BuildFontsTable(xmlNode* root)
{
    if (root)
        for (xmlNode* child = root->children; child; child = child->next)
            if (wordml::Is(child, "w", "font")) BuildFont(child);
    char symbol[] = "Symbol";
    BuildFont(symbol);
}

void CWinWord2007Importer::BuildAuthorsTable(xmlNode* first)
{
    Walk(first, [this](xmlNode* n) {
        if (!IsAuthorElement(n)) return true;
        AddSingleAuthor(n);
        return false;
    });
}

void CWinWord2007Importer::AddSingleAuthor(xmlNode* element)
{
    short found = 0;
    const char* value = GetPropAsChar(element, "author", found);
    if (!value || !fBlock->authors) return;
    // The attribute buffer is shared: the name is copied at once.
    char name[kPropBufferSize];
    std::strncpy(name, value, sizeof name - 1);
    name[sizeof name - 1] = 0;
    CBaseTask::AddAuthor(name, fBlock);
}

void CWinWord2007Importer::BuildHeadersAndFooters(xmlNode* first)
{
    Walk(first, [this](xmlNode* n) {
        if (!wordml::Is(n, "w", "sectPr")) return true;
        AddHeadersAndFooters(n);
        return false;
    });
}

void CWinWord2007Importer::ReadBody(xmlNode*& firstSectPr)
{
    // One walk in document order over the body and its following siblings does the work
    // of four: the authors (not inside an element that has one), the header and footer
    // references (not inside a w:sectPr), the text boxes (not in a branch of
    // mc:AlternateContent that is not read) and the body's first w:sectPr. Each keeps the
    // order and the reach of its own walk; a flag per walk says where it goes on. A fifth
    // gathers the pictures of the main story (below the body, not into a picture).
    enum : uint8_t { kAuthors = 1, kSections = 2, kGraphics = 4, kFirstSectPr = 8, kPictures = 16 };
    firstSectPr = nullptr;
    SetBodySectPrsKnown(false);
    fBodyPictures.clear();
    fBodyPicturesKnown = false;
    bool toldAll = true;
    std::vector<uint8_t> outer; // the flags of the levels above
    uint8_t here = kAuthors | kSections | kGraphics;
    // The graphics walk reaches what a walk of the part does: the identity tags the part
    // brings are dropped as it goes, before anything reads them.
    const bool declared = DeclaresAttributes(fBody);
    xmlNode* n = fBody;
    while (n) {
        bool element = n->type == XML_ELEMENT_NODE;
        uint8_t below = 0;
        if (element && (here & kGraphics) && !WordMLSkippedBranchFast(n)) ForgetUniqueTag(n, declared);
        if (element && (here & kAuthors)) {
            if (IsAuthorElement(n)) AddSingleAuthor(n);
            else below |= kAuthors;
        }
        if (element && (here & kSections)) {
            if (wordml::Is(n, "w", "sectPr")) {
                AddHeadersAndFooters(n);
                NoteBodySectPr(n);
                // The walk does not go into it: one inside would not be told.
                if (wordml::Descendant(n->children, "w", "sectPr")) toldAll = false;
            } else {
                below |= kSections;
            }
        }
        // Under another kind of node (an entity reference) no walk goes: a w:sectPr there
        // would not have been told.
        if (!element && n->children && (here & kSections)) toldAll = false;
        if ((here & kGraphics) && !WordMLSkippedBranchFast(n)) {
            fGraphics->AddGraphicNode(n);
            if (element) below |= kGraphics;
        }
        if (here & kFirstSectPr) {
            if (!firstSectPr && wordml::Is(n, "w", "sectPr")) firstSectPr = n;
            if (!firstSectPr) below |= kFirstSectPr;
        }
        if ((here & kPictures) && !WordMLSkippedBranchFast(n)) {
            if (IsPictureElement(n)) fBodyPictures.push_back(n);
            else if (element) below |= kPictures;
        }
        if (n == fBody) below |= kFirstSectPr | kPictures;
        if (n->children && below) {
            if (element) {
                outer.push_back(here);
                here = below;
                n = n->children;
                continue;
            }
            // Only the search for the w:sectPr goes under another kind of node.
            if (below & kFirstSectPr) firstSectPr = wordml::Descendant(n->children, "w", "sectPr");
        }
        for (;;) {
            if (n->next) {
                n = n->next;
                break;
            }
            if (outer.empty()) {
                n = nullptr;
                break;
            }
            n = n->parent;
            here = outer.back();
            outer.pop_back();
        }
    }
    SetBodySectPrsKnown(toldAll);
    fBodyPicturesKnown = true;
}

void CWinWord2007Importer::AddHeadersAndFooters(xmlNode* n)
{
    {
        uint32_t tag = (uint32_t)GetNodeUniqueTag(n);
        // A reference without a type of its own takes the kind of the one before it.
        unsigned long kind = 1;
        for (xmlNode* ref = n->children; ref; ref = ref->next) {
            bool header = wordml::Is(ref, "w", "headerReference");
            if (!header && !wordml::Is(ref, "w", "footerReference")) continue;
            short found = 0;
            if (const char* type = GetPropAsChar(ref, "type", found)) {
                if (Compare(type, "even") == 0) kind = 2;
                else if (Compare(type, "default") == 0) kind = 1;
                else if (Compare(type, "first") == 0) kind = 0;
            }
            const char* value = GetPropAsChar(ref, "id", found);
            if (!value) continue;
            char id[kPropBufferSize];
            std::strncpy(id, value, sizeof id - 1);
            id[sizeof id - 1] = 0;
            short internal = 0;
            char* target = nullptr;
            char path[kPartPathSize];
            // Only a part inside the package loads: an external target, or one that leaves
            // the package, gives no story.
            if (!gRelationshipsTable->FindRelation(id, internal, target) || !internal ||
                !gRelationshipsTable->ResolveTarget(target, path))
                continue;
            auto known = fPartRoots.try_emplace(CUnzipper::PartKey(path), nullptr);
            const bool first = known.second;
            if (first) {
                XPart part;
                if (gRelationshipsTable->TellLeftOut(gRelationshipsTable->LoadAsXML(path, part.doc, part.root), path,
                                                     header ? kLostHeader : kLostFooter, true) == 0) {
                    known.first->second = part.root;
                    Adopt(part);
                }
            }
            xmlNode* root = known.first->second;
            if (!root) continue;
            // The story reads the relationships of its part, named by its package path; each
            // section has a story of its own, the part's text boxes are stories once.
            (header ? fHeaders : fFooters)->BuildNodesArray(root, nullptr, path, nullptr, kind, tag, header ? "hdr" : "ftr");
            if (!first) continue;
            // Their text boxes are stories as the body's are, reading the part's relationships.
            WordMLWalk(root, false, [&](xmlNode* g) {
                (fPartGraphics ? fPartGraphics : fGraphics)->AddGraphicNode(g, path);
                return true;
            });
        }
    }
}

void CWinWord2007Importer::CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder)
{
    std::unique_ptr<CRelationshipsTable> reader(new (std::nothrow) CRelationshipsTable(nullptr));
    FAILED_NIL(reader.get());
    // The root's start tag decides; the rest of the part is inflated and parsed by the import.
    // A damaged Word main part makes a Word document whose import says what is wrong.
    std::string uri, local;
    if (!reader->ProbeMainPart(name, folder, isFolder, "word", kDefaultMainPart, "wordprocessingml", uri, local)) return;
    if (NamespaceOfURI(uri.c_str()) != kNsW || Compare(local.c_str(), "document") != 0)
        Failure(kFailRefused, __LINE__, kFileName);
}
