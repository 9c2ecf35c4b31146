// Run relevancy and special elements: what each run of a story gives its chunk.
#include <cstring>
#include <new>
#include <string>

#include "BCommon.h"
#include "BEngine.h"
#include "BFailure.h"
#include "BPictureBuilder.h"
#include "BRelationship.h"
#include "BTranslator.h"
#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"
#include "TL_WordML_rows.h"
#include "TL_WordML_vocab.h"
#include "TL_WordML_walker.h"
#include "TL_WordML_match.h"

namespace {

struct XmlText {
    xmlChar* p;
    explicit XmlText(xmlChar* s) : p(s) {}
    ~XmlText() { if (p) xmlFree(p); }
    XmlText(const XmlText&) = delete;
    XmlText& operator=(const XmlText&) = delete;
    const char* c() const { return (const char*)p; }
};

// An attribute value copied out of the shared buffer, "" when absent.
std::string Attr(xmlNode* node, const char* name, short& found)
{
    const char* v = GetPropAsChar(node, name, found);
    return v ? std::string(v) : std::string();
}

bool InsideFieldSimple(xmlNode* n) { return wordml::Ancestor(n, "w", "fldSimple") != nullptr; }

} // namespace

xmlNode* CWordMLImporter::OwnSectPr(xmlNode* section)
{
    if (!section) return nullptr;
    // The body is a section node too: its children are searched once, not for each run.
    auto it = fOwnSectPr.find(section);
    if (it != fOwnSectPr.end()) return it->second;
    xmlNode* sectPr = wordml::Child(section->children, "w", "sectPr");
    fOwnSectPr.emplace(section, sectPr);
    return sectPr;
}

void CWordMLImporter::UpdateSection(xmlNode* section)
{
    if (!section) return;
    xmlNode* sectPr = OwnSectPr(section);
    if (!sectPr) return;
    // The page a section gives depends on its properties and the page it starts from:
    // kept for the start every chunk has.
    bool base = fBaseReady && std::memcmp((const void*)&fBlock->page, (const void*)&fBasePage, sizeof fBasePage) == 0;
    if (base) {
        auto it = fSectionPages.find(sectPr);
        if (it != fSectionPages.end()) {
            std::memcpy((void*)&fBlock->page, (const void*)&it->second, sizeof(XPage));
            return;
        }
    }
    BuildSection(sectPr, fBlock->page, nullptr, 1);
    if (base) {
        XPage& kept = fSectionPages[sectPr];
        std::memcpy((void*)&kept, (const void*)&fBlock->page, sizeof(XPage));
    }
}

void CWordMLImporter::UpdateParagraph(xmlNode* paragraph)
{
    if (!paragraph) return;
    xmlNode* pPr = wordml::Child(paragraph->children, "w", "pPr");
    if (pPr && !InsideFieldSimple(pPr)) BuildParagraph(pPr, fBlock->page, fBlock->rule, fBlock->form, nullptr, 1);
}

void CWordMLImporter::UpdateRun(xmlNode* run)
{
    if (!run) return;
    xmlNode* rPr = wordml::Child(run->children, "w", "rPr");
    if (rPr && !InsideFieldSimple(rPr)) BuildRun(rPr, fBlock->form, nullptr, 1);
}

int16_t CWordMLImporter::CheckSectionBreak(xmlNode* section)
{
    xmlNode* sectPr = OwnSectPr(section);
    if (!sectPr) return 13;
    int32_t type = 1;
    if (xmlNode* t = wordml::Child(sectPr->children, "w", "type")) {
        short found = 0;
        const char* v = GetPropAsChar(t, "val", found);
        if (!v) return 13;
        if (Compare(v, "next-page") == 0) type = 2;
        else if (Compare(v, "next-column") == 0) type = 3;
        else if (Compare(v, "continuous") == 0) type = 4;
        else if (Compare(v, "even-page") == 0) type = 6;
        else if (Compare(v, "odd-page") == 0) type = 5;
    }
    fBlock->form.txtData = type;
    return 8;
}

int16_t CWordMLImporter::CheckParagraphRelevancy(xmlNode* paragraph)
{
    if (fBlock->storyKind != kStoryMain || !paragraph) return 1;
    for (xmlNode* p = paragraph->parent; p; p = p->parent)
        if (wordml::Is(p, "w", "hdr") || wordml::Is(p, "w", "ftr")) return 0;
    return 1;
}

int16_t CWordMLImporter::CheckParents(xmlNode*) { return 1; }

int16_t CWordMLImporter::CheckRunRelevancy(xmlNode* run)
{
    int16_t result = 1;
    XForm& form = fBlock->form;
    // The nearest field, deletion, insertion and hyperlink above the run, in one pass up.
    xmlNode *field = nullptr, *deletion = nullptr, *insertion = nullptr, *hyperlink = nullptr;
    for (xmlNode* p = run ? run->parent : nullptr; p; p = p->parent) {
        if (p->type != XML_ELEMENT_NODE) continue;
        // Moved text is deleted where it was and inserted where it went.
        if (!field && wordml::Is(p, "w", "fldSimple")) field = p;
        else if (!deletion && (wordml::Is(p, "w", "del") || wordml::Is(p, "w", "moveFrom"))) deletion = p;
        else if (!insertion && (wordml::Is(p, "w", "ins") || wordml::Is(p, "w", "moveTo"))) insertion = p;
        else if (!hyperlink && wordml::Is(p, "w", "hyperlink")) hyperlink = p;
    }
    // Simple field: its first run delivers the instruction and the whole text.
    if (!field) {
        fSimpleField = nullptr;
    } else if (field == fSimpleField) {
        result = 0;
    } else {
        short found = 0;
        std::string instr = Attr(field, "instr", found);
        // A line break or tab in the instruction separates its words: a space, never a
        // paragraph end or another unit of the story.
        for (char& c : instr)
            if ((unsigned char)c < 32) c = ' ';
        if (found) {
            // Instruction and text share the field's room.
            size_t n = instr.size();
            if (n > (size_t)kWordMLSpecialLimit - 1) {
                n = (size_t)kWordMLSpecialLimit - 1;
                while (n > 0 && ((unsigned char)instr[n] & 0xC0) == 0x80) n--;
            }
            AppendText(instr.data(), n);
            AppendUnit('{');
            fFieldBytes = (int32_t)n + 1;
            form.txtData = 24;
            form.fieldType = 1;
            BbitSet(&form.changeBits, kFormFieldType);
        }
        FillField(field);
        fSimpleField = field;
        result = 1;
    }
    // Revisions: an insertion wins over a deletion around it.
    if (xmlNode* del = deletion) {
        FillRevisionMark(del, form.revision, 1);
        BbitSet(&form.changeBits, kFormRevision);
    }
    if (xmlNode* ins = insertion) {
        FillRevisionMark(ins, form.revision, 2);
        BbitSet(&form.changeBits, kFormRevision);
    }
    // Hyperlink: a field that holds all its runs, closed after its last one (HandleGetText).
    xmlNode* link = hyperlink;
    if (!link) {
        fHyperlink = nullptr;
    } else if (link != fHyperlink) {
        AppendUnit(24);
        AppendText("HYPERLINK ");
        short found = 0;
        std::string id = Attr(link, "id", found);
        short internal = 0;
        char* target = nullptr;
        if (found && gRelationshipsTable && gRelationshipsTable->FindRelation(id.c_str(), internal, target) && target) {
            AppendUnit('"');
            AppendText(target);
            AppendUnit('"');
        }
        std::string anchor = Attr(link, "anchor", found);
        if (found) {
            AppendText("\\l \"");
            AppendText(anchor.data(), anchor.size());
            AppendUnit('"');
        }
        AppendUnit(25);
        form.fieldType = 2;
        BbitSet(&form.changeBits, kFormFieldType);
        fHyperlink = link;
        result = 1;
    }
    // The run element itself.
    if (wordml::Is(run, "aml", "annotation")) {
        short found = 0;
        std::string type = Attr(run, "type", found);
        short mark = found ? char2MarkValue(type.c_str()) : (short)-1;
        if (mark == 1 || mark == 2 || mark == 3 || mark == 5) {
            FillRevisionMark(run, form.revision, -1);
            BbitSet(&form.changeBits, kFormRevision);
        } else if (mark == 80) {
            std::string name = Attr(run, "name", found);
            if (found) {
                AppendText(name.data(), name.size());
                form.txtData = 80;
                result = 0;
            }
        } else if (mark == 81) {
            AppendUnit('Q');
            form.txtData = 81;
            result = 0;
        }
    } else if (wordml::Is(run, "w", "bookmarkStart")) {
        short found = 0;
        std::string name = Attr(run, "name", found);
        if (!link && found) {
            AppendText(name.data(), name.size());
            form.txtData = 80;
            result = 0;
        }
    } else if (wordml::Is(run, "w", "bookmarkEnd")) {
        if (!link) {
            AppendUnit('Q');
            form.txtData = 81;
            result = 0;
        }
    } else if (wordml::Is(run, "w", "commentRangeStart") || wordml::Is(run, "w", "commentRangeEnd")) {
        if (fBlock->storyKind != kStoryComment) {
            AppendUnit(29);
            form.txtData = wordml::Is(run, "w", "commentRangeStart") ? 82 : 83;
            short found = 0;
            int32_t id = GetPropAsLong(run, "id", found);
            form.revision.id = found ? id : -333;
            result = 0;
        }
    } else if (xmlNode* content = wordml::Ancestor(run, "aml", "content")) {
        xmlNode* note = wordml::Ancestor(run, "aml", "annotation");
        short found = 0;
        std::string type = note ? Attr(note, "type", found) : std::string();
        if (note && found && char2MarkValue(type.c_str()) == 5) {
            FillRevisionMark(note, form.revision, -1);
            BbitSet(&form.changeBits, kFormRevision);
        }
        (void)content;
    }
    return result;
}

char* CWordMLImporter::CheckSpecials(xmlNode* run, short& contentFlag)
{
    XForm& form = fBlock->form;
    // Every text of the run goes into the chunk in document order with its units; only a
    // field instruction stands for the run's whole content.
    bool textual = true;
    // An element holding one text node lends its content; any other is copied out.
    using XText = XSpecialText;
    std::vector<XText>& texts = fSpecialTexts;
    std::vector<std::string>& owned = fSpecialCopies;
    std::vector<XSpecialResume>& resume = fSpecialResume;
    texts.clear();
    owned.clear();
    resume.clear();
    auto text = [&](xmlNode* n) {
        xmlNode* only = n->children;
        if (!only) return; // no content at all
        if (!only->next && only->type == XML_TEXT_NODE) {
            const char* c = (const char*)only->content;
            if (c && *c) texts.push_back({ChunkSize(), c, std::strlen(c)});
            return;
        }
        XmlText t(xmlNodeGetContent(n));
        if (t.p && *t.c()) {
            owned.emplace_back(t.c());
            texts.push_back({ChunkSize(), nullptr, owned.size() - 1});
        }
    };
    // The children in document order, without recursion. In an element's place may stand
    // what it holds: the read branch of mc:AlternateContent, the children of a run nested
    // in this one, and the runs inside an element the reader does not know (never its raw
    // text: runsOnly).
    bool runsOnly = false;
    xmlNode* first = run->children;
    if (fResumeRun == run) {
        first = fResumeNode;
        runsOnly = fResumeRunsOnly;
        resume.swap(fResumeStack);
    }
    fResumeRun = nullptr;
    bool pictured = false;
    // The children after a symbol are searched for words once a list: when a symbol finds
    // none, none follow the later symbols of its list either; when it finds some, they follow
    // every later symbol until the walk reaches them.
    const xmlNode* wordless = nullptr;
    const xmlNode* wordAhead = nullptr;
    for (xmlNode* c = first;;) {
        if (!c) {
            if (resume.empty()) break;
            c = resume.back().next;
            runsOnly = resume.back().runsOnly;
            resume.pop_back();
            continue;
        }
        if (c == wordAhead) wordAhead = nullptr;
        xmlNode* into = nullptr;
        bool intoRunsOnly = false;
        if (c->type != XML_ELEMENT_NODE) {
        } else if (runsOnly) {
            if (wordml::Is(c, "w", "r")) {
                into = c->children;
            } else if (!WordMLSkippedBranchFast(c) && !IsPictureElement(c) && !wordml::Is(c, "w", "txbxContent") &&
                       !wordml::Is(c, "w", "footnote") && !wordml::Is(c, "w", "endnote")) {
                into = c->children;
                intoRunsOnly = true;
            }
        } else if (wordml::Is(c, "w", "t")) {
            // The commonest child, which no other test below would take.
            text(c);
        } else if (wordml::Is(c, "w", "rPr") || wordml::Is(c, "w", "lastRenderedPageBreak") ||
                   wordml::Is(c, "w", "separator") || wordml::Is(c, "w", "continuationSeparator") ||
                   wordml::Is(c, "w", "pgNum") || wordml::Is(c, "w", "dayLong") || wordml::Is(c, "w", "dayShort")) {
        } else if (wordml::Is(c, "w", "br")) {
            short found = 0;
            const char* type = GetPropAsChar(c, "type", found);
            if (!found) AppendUnit(5);
            else if (type && Compare(type, "page") == 0) AppendUnit(7);
            else if (type && Compare(type, "column") == 0) AppendUnit(6);
            else if (type && Compare(type, "text-wrapping") == 0) AppendUnit(5);
            else if (type && Compare(type, "textWrapping") == 0) AppendUnit(5);
        } else if (wordml::Is(c, "w", "noBreakHyphen")) {
            AppendUnit(22);
        } else if (wordml::Is(c, "w", "softHyphen")) {
            AppendUnit(26);
        } else if (wordml::Is(c, "w", "cr")) {
            AppendUnit(13);
        } else if (wordml::Is(c, "w", "tab") || wordml::Is(c, "w", "ptab")) {
            AppendUnit(9);
        } else if (wordml::Is(c, "w", "instrText")) {
            // An instruction outside any field would read as text.
            if (fOpenFields > 0) {
                XmlText t(xmlNodeGetContent(c));
                size_t n = t.p ? std::strlen(t.c()) : 0;
                if (n > 0 && n < (size_t)kWordMLSpecialLimit) AppendText(t.c(), n);
            }
            textual = false;
        } else if (wordml::Is(c, "w", "delInstrText")) {
            textual = false;
        } else if (wordml::Is(c, "w", "annotationRef")) {
            if (fBlock->storyKind == kStoryComment) {
                AppendUnit(29);
                form.txtData = 84;
                if (xmlNode* comment = wordml::Ancestor(run, "w", "comment")) {
                    short found = 0;
                    std::string author = Attr(comment, "author", found);
                    form.revision.author = found ? CBaseTask::GetAuthor(author.data(), fBlock) : (int16_t)0;
                    std::string date = Attr(comment, "date", found);
                    if (!found) date = Attr(comment, "createdate", found);
                    form.revision.date = found ? ComputeRTFDate(date.data()) : 0;
                }
            } else {
                AppendUnit(14);
            }
        } else if (wordml::Is(c, "w", "commentReference")) {
            AppendUnit(14);
        } else if (wordml::Is(c, "w", "footnoteRef")) {
            AppendUnit(2);
        } else if (wordml::Is(c, "w", "endnoteRef")) {
            AppendUnit(3);
        } else if (wordml::Is(c, "w", "footnote") || wordml::Is(c, "w", "footnoteReference")) {
            AppendUnit(27);
            short found = 0;
            if (GetPropAsBool(c, "suppressRef", found) && found) form.txtData = 1;
        } else if (wordml::Is(c, "w", "endnote") || wordml::Is(c, "w", "endnoteReference")) {
            AppendUnit(28);
        } else if (wordml::Is(c, "w", "sym")) {
            short found = 0;
            std::string font = Attr(c, "font", found);
            bool hasFont = found != 0;
            std::string code = Attr(c, "char", found);
            uint16_t unit = (uint16_t)GetCharAsLong(code.c_str(), (int32_t)(code.size() < 4 ? code.size() : 4), 1);
            // A chunk has one font: beside words, which keep theirs, the symbol is a field
            // that names its own.
            bool words = !texts.empty() || (wordAhead && wordAhead->parent == c->parent);
            if (!words && c->parent != wordless) {
                for (xmlNode* k = c->next; k && !words; k = k->next)
                    if (wordml::Is(k, "w", "t") || wordml::Is(k, "w", "delText")) words = true, wordAhead = k;
                if (!words) wordless = c->parent;
            }
            if (!words) {
                if (hasFont) {
                    form.txtHint = 2;
                    form.txtFontHAnsi = FindFont(font.data());
                }
                AppendUnit(unit);
            } else {
                form.fieldType = 2;
                BbitSet(&form.changeBits, kFormFieldType);
                AppendUnit(24);
                // Symbol fonts hold their characters at 0xF000 and up, as the field does not.
                std::string instr = "SYMBOL " + std::to_string(unit >= 0xF000 && unit <= 0xF0FF ? unit - 0xF000 : unit);
                if (hasFont) instr += " \\f \"" + font + "\"";
                AppendText(instr.data(), instr.size());
                AppendUnit(25);
                AppendUnit(20);
            }
        } else if (IsPictureElement(c)) {
            if (pictured) {
                // A chunk holds one picture: the run goes on from here in the next one.
                fResumeRun = run;
                fResumeNode = c;
                fResumeRunsOnly = runsOnly;
                fResumeStack = resume;
                break;
            }
            pictured = CheckPicture(c);
        } else if (wordml::Is(c, "w", "fldChar")) {
            short found = 0;
            std::string type = Attr(c, "fldCharType", found);
            if (found && Compare(type.c_str(), "begin") == 0) {
                form.fieldType = 2;
                BbitSet(&form.changeBits, kFormFieldType);
                FillField(c);
                FillffData(c);
                AppendUnit(24);
                if (fOpenFields < INT32_MAX) fOpenFields++;
            } else if (found && Compare(type.c_str(), "separate") == 0) {
                AppendUnit(25);
            } else if (found && Compare(type.c_str(), "end") == 0) {
                AppendUnit(20);
                if (fOpenFields > 0) fOpenFields--;
            }
        } else if (wordml::Is(c, "aml", "annotation")) {
            short found = 0;
            std::string type = Attr(c, "type", found);
            if (found && char2MarkValue(type.c_str()) == 5) {
                FillRevisionMark(c, form.revision, -1);
                BbitSet(&form.changeBits, kFormRevision);
            }
            text(c);
        } else if (wordml::Is(c, "w", "delText") || wordml::Is(c, "wx", "t") || wordml::Is(c, "m", "t")) {
            text(c);
        } else if (wordml::Is(c, "mc", "AlternateContent")) {
            for (xmlNode* b = c->children; b; b = b->next) {
                if (b->type != XML_ELEMENT_NODE || WordMLSkippedBranch(b)) continue;
                into = b->children;
                break;
            }
        } else if (wordml::Is(c, "w", "r")) {
            into = c->children;
        } else if (wordml::Is(c, "w", "ruby")) {
            // The field word processors write for ruby: the base is its result, and the
            // text of the run.
            std::string ruby, base;
            auto gather = [](xmlNode* holder, std::string& out) {
                WordMLWalk(holder ? holder->children : nullptr, true, [&out](xmlNode* n) {
                    if (!wordml::Is(n, "w", "t")) return true;
                    XmlText t(xmlNodeGetContent(n));
                    if (t.p) out += t.c();
                    return false;
                });
            };
            gather(wordml::Child(c->children, "w", "rt"), ruby);
            gather(wordml::Child(c->children, "w", "rubyBase"), base);
            if (!base.empty()) {
                int32_t raise = 0;
                if (xmlNode* pr = wordml::Child(c->children, "w", "rubyPr"))
                    if (xmlNode* r = wordml::Child(pr->children, "w", "hpsRaise")) {
                        short found = 0;
                        raise = GetPropAsLong(r, "val", found);
                    }
                if (!ruby.empty()) {
                    form.fieldType = 2;
                    BbitSet(&form.changeBits, kFormFieldType);
                    AppendUnit(24);
                    std::string instr = "EQ \\o\\ad(\\s\\up " + std::to_string(raise > 0 && raise < 3200 ? raise / 2 : 0) +
                                        "(" + ruby + ")," + base + ")";
                    AppendText(instr.data(), instr.size());
                    AppendUnit(25);
                }
                owned.push_back(std::move(base));
                texts.push_back({ChunkSize(), nullptr, owned.size() - 1});
                if (!ruby.empty()) AppendUnit(20);
            }
        } else {
            into = c->children;
            intoRunsOnly = true;
        }
        if (into) {
            resume.push_back({c->next, runsOnly});
            runsOnly = intoRunsOnly;
            c = into;
        } else {
            c = c->next;
        }
    }
    // The text of a simple field's first run is the field's whole text (HandleGetText).
    contentFlag = 0;
    if (textual && fSimpleField && wordml::Ancestor(run, "w", "fldSimple") == fSimpleField) {
        contentFlag = 1;
        return nullptr;
    }
    if (!texts.empty()) {
        auto append = [&](const XText& t) {
            if (t.text) AppendText(t.text, t.length);
            else AppendText(owned[t.length].data(), owned[t.length].size());
        };
        if (texts.front().at == fChunk.size()) {
            // No unit after the first text (the common run): the texts follow in order.
            for (const XText& t : texts) append(t);
        } else {
            // Put each text where its element stood among the units.
            std::vector<uint16_t> units(fChunk.begin(), fChunk.end());
            fChunk.clear();
            size_t at = 0;
            for (const XText& t : texts) {
                fChunk.insert(fChunk.end(), units.begin() + (long)at, units.begin() + (long)t.at);
                at = t.at;
                append(t);
            }
            fChunk.insert(fChunk.end(), units.begin() + (long)at, units.end());
        }
    }
    return nullptr;
}

bool CWordMLImporter::CheckPicture(xmlNode* element)
{
    // Found by the element that shows it, never by its name: drawings often share the id
    // that names them, and each shows the picture its own relationship points to.
    CPicture* picture = fPictures ? fPictures->GetPicture(element) : nullptr;
    if (picture) {
        // The block's record owns what it holds (the engine frees it at the end), so it
        // gets a copy; the table keeps its own for a second run showing the picture.
        CPicture* copy = new (std::nothrow) CPicture(picture);
        FAILED_NIL(copy);
        AppendUnit(1);
        ClearForm(fBlock->form);
        fBlock->form.picRect = *picture->GetPictRect();
        fBlock->form.picData = copy;
    }
    return picture != nullptr;
}
