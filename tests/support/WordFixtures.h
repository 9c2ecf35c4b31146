// Helpers of the Word importer tests: small packages and Word 2003 XML documents, and a
// driver that sends an importer the engine's message sequence and keeps every story.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BPicture.h"
#include "BRelationship.h"
#include "BResources.h"
#include "BTheme.h"
#include "BTranslator.h"
#include "PackageFixtures.h"

namespace word {

inline void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("LC_ALL", "C", 1);
    BReloadResources();
    if (!gRelationshipsTable) gRelationshipsTable = new CRelationshipsTable(nullptr);
}

inline const char* const kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline const char* const kR = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// A package by its parts; Document() gives a main part around a body's content.
struct Package {
    std::map<std::string, std::string> parts;

    static std::string Document(const std::string& body, const std::string& rootName = "w:document")
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><" + rootName + " xmlns:w=\"" +
               std::string(kW) + "\" xmlns:r=\"" + kR + "\"><w:body>" + body + "</w:body></" + rootName + ">";
    }
    static Package Body(const std::string& body)
    {
        Package p;
        p.parts["word/document.xml"] = Document(body);
        return p;
    }
    // A relationship of the main part.
    void Relation(const std::string& id, const std::string& type, const std::string& target, bool external = false)
    {
        std::string& rels = parts["word/_rels/document.xml.rels"];
        const std::string end = "</Relationships>";
        if (rels.empty()) rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + end;
        rels.insert(rels.size() - end.size(),
                    "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kR) + "/" + type + "\" Target=\"" + target +
                        "\"" + (external ? " TargetMode=\"External\"" : "") + "/>");
    }
    void WriteZip(const std::string& path) const
    {
        fixtures::ZipBuilder zip(path);
        for (auto const& [part, data] : parts) zip.Add(part, data);
    }
    void WriteFolder(const fixtures::TempDir& dir, const std::string& name) const
    {
        for (auto const& [part, data] : parts) dir.Write(name + "/" + part, data);
    }
};

// A Word 2003 XML document: properties and settings (either may be left out) around a body.
inline std::string Document2003(const std::string& body, const std::string& properties = "",
                                const std::string& settings = "", const std::string& root = "w:wordDocument")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
           "<?mso-application progid=\"Word.Document\"?><" + root +
           " xmlns:w=\"http://schemas.microsoft.com/office/word/2003/wordml\" "
           "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\" "
           "xmlns:o=\"urn:schemas-microsoft-com:office:office\">" +
           (properties.empty() ? "" : "<o:DocumentProperties>" + properties + "</o:DocumentProperties>") +
           (settings.empty() ? "" : "<w:docPr>" + settings + "</w:docPr>") + "<w:body>" + body + "</w:body></" + root +
           ">";
}

// One chunk as the importer answered it: its text and what its records say of it.
struct Chunk {
    std::u16string text;
    uint32_t face = 0;       // txtFace of the run
    int16_t size = 0;        // txtSize
    unsigned long pictureSize = 0; // of the run's picture, 0 when none
    int16_t cellOfRow = 0, lastCellOfRow = 0;
    std::vector<XShade> cellShades; // the cells of the row record, at the end of a row
};

struct Story {
    int16_t kind = 0;
    int32_t type = 0, mark = 0;
    std::string name;
    std::u16string text;
    long chunks = 0;
    std::vector<Chunk> runs;
    // The first chunk whose text holds what, or null.
    const Chunk* Find(const std::u16string& what) const
    {
        for (auto const& c : runs)
            if (c.text.find(what) != std::u16string::npos) return &c;
        return nullptr;
    }
};

struct Result {
    int16_t code = 0;      // the first failure met, 0 when none
    int16_t failedAt = -1; // its selector
    XHead head{};
    XPage page{};
    int32_t sizeEstimate = 0;
    int32_t sheetCount = 0;
    std::vector<std::string> authors, fonts;
    std::vector<Story> stories; // main story first
    size_t Count(int16_t kind) const
    {
        size_t n = 0;
        for (auto const& s : stories) n += s.kind == kind;
        return n;
    }
};

// The import sequence as the engine sends it: the start of document, the main story, then
// each other story kind while the importer answers that one follows, and the end.
// inspect, when given, sees the importer after the start of document.
template <class Inspect>
Result Import(CBaseTranslator* importer, const HFSUniStr255& name, const HFSUniStr255& folder, Inspect inspect,
              long limit = 1000000)
{
    Setup();
    Result result;
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->authors = new CAuthorArray;
    block->colors = new CColorArray;
    block->fonts = new CFontArray;
    block->styles = new CStyleArray;
    block->theme = new CTheme;
    block->file.fName = name;
    block->file.fFolder = folder;
    auto send = [&](int16_t selector) {
        block->selector = selector;
        int16_t code = importer->CallTranslator(block.get());
        if (code && !result.code) {
            result.code = code;
            result.failedAt = selector;
        }
        return code == 0;
    };
    auto story = [&](int16_t kind) {
        block->selector = ImportOpenSelector(kind);
        if (importer->CallTranslator(block.get()) != 0 || block->selector != kReplyYes) return false;
        Story s;
        s.kind = kind;
        s.type = block->storyType;
        s.mark = block->storyMark;
        s.name = block->storyName;
        for (long n = 0; n < limit; n++) {
            if (!send(kSelText) || block->textLength <= 0) break;
            s.text.append((const char16_t*)buffer.data(), (size_t)block->textLength);
            s.chunks++;
            Chunk c;
            c.text.assign((const char16_t*)buffer.data(), (size_t)block->textLength);
            c.face = block->form.txtFace;
            c.size = block->form.txtSize;
            if (CPicture* p = block->form.picData) {
                c.pictureSize = p->GetPictPicSize();
            }
            c.cellOfRow = block->rule.cellOfRow;
            c.lastCellOfRow = block->rule.lastCellOfRow;
            if (c.lastCellOfRow == 1)
                for (int16_t i = 0; i < block->rule.rows.rows && i < kMaxCells; i++)
                    c.cellShades.push_back(block->rule.rows.cells[i].shd);
            s.runs.push_back(std::move(c));
        }
        send(ImportCloseSelector(kind));
        result.stories.push_back(s);
        return result.code == 0;
    };
    if (send(kSelInitAll)) {
        result.head = block->head;
        result.page = block->page;
        result.sizeEstimate = block->sizeEstimate;
        result.sheetCount = block->sheetCount;
        inspect();
        for (long i = 1; i <= block->authors->GetSize(); i++)
            if (char* a = block->authors->GetAuthor((short)i)) result.authors.push_back(a);
        for (long i = 1; i <= block->fonts->GetSize(); i++) result.fonts.push_back(block->fonts->FontAt(i)->fontPCName);
        if (send(kSelInitSheet) && story(kStoryMain)) {
            for (int16_t kind : {kStoryHeader, kStoryFooter, kStoryField, kStoryComment, kStoryFootnote,
                                 kStoryEndnote, kStoryGraphic})
                for (int n = 0; n < 10000 && story(kind); n++) {
                }
        }
        send(kSelCloseSheet);
        send(kSelCloseAll);
    }
    CBaseTask::DestroyBlock(block.get());
    return result;
}

inline Result Import(CBaseTranslator* importer, const HFSUniStr255& name, const HFSUniStr255& folder)
{
    return Import(importer, name, folder, [] {});
}

// The story's text as UTF-8, with units below 32 written <n>.
inline std::string Shown(const std::u16string& text)
{
    std::string s;
    for (char16_t u : text) {
        if (u < 32) s += "<" + std::to_string((int)u) + ">";
        else if (u < 0x80) s += (char)u;
        else if (u < 0x800) s += (char)(0xC0 | u >> 6), s += (char)(0x80 | (u & 0x3F));
        else s += (char)(0xE0 | u >> 12), s += (char)(0x80 | ((u >> 6) & 0x3F)), s += (char)(0x80 | (u & 0x3F));
    }
    return s;
}

} // namespace word
