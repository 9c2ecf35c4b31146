// Helpers of the workbook tests: small workbooks written as zips or folders, and a driver
// that sends the importer the engine's message sequence and keeps every chunk.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BCommon.h"
#include "BEngine.h"
#include "BFormat.h"
#include "BRelationship.h"
#include "BResources.h"
#include "BStory.h"
#include "BTranslator.h"
#include "PackageFixtures.h"
#include "TL_XLML_imp.h"

namespace workbook {

// Number formats read the conventions of the C locale, whatever the machine's.
inline void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("LC_ALL", "C", 1);
    BReloadResources();
    ExFormat::ReadINTLRecords();
    if (!gRelationshipsTable) gRelationshipsTable = new CRelationshipsTable(nullptr);
}

// Parts of a workbook by their names in the package.
struct Package {
    std::map<std::string, std::string> parts;

    // A workbook whose sheets are given as their "sheetData" content, with optional extra
    // worksheet children before it (dimension, cols).
    static Package Sheets(std::vector<std::string> const& sheetData, std::string const& before = "")
    {
        Package p;
        std::string sheets, rels;
        for (size_t i = 0; i < sheetData.size(); i++) {
            std::string n = std::to_string(i + 1);
            sheets += "<sheet name=\"Sheet" + n + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
            rels += "<Relationship Id=\"rId" + n +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                    "Target=\"worksheets/sheet" + n + ".xml\"/>";
            p.parts["xl/worksheets/sheet" + n + ".xml"] =
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + before +
                "<sheetData>" + sheetData[i] + "</sheetData></worksheet>";
        }
        p.parts["xl/workbook.xml"] =
            "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>" +
            sheets + "</sheets></workbook>";
        p.parts["xl/_rels/workbook.xml.rels"] =
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + rels +
            "</Relationships>";
        p.parts["xl/styles.xml"] = Styles("");
        return p;
    }

    // A style sheet with one font and the given cellXfs entries (the default entry first).
    static std::string Styles(std::string const& xfs, std::string const& numFmts = "", std::string const& extra = "")
    {
        return "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
               (numFmts.empty() ? "" : "<numFmts>" + numFmts + "</numFmts>") +
               "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
               "<fills><fill><patternFill patternType=\"none\"/></fill></fills>"
               "<borders><border/></borders>"
               "<cellStyleXfs><xf numFmtId=\"0\" fontId=\"0\"/></cellStyleXfs>"
               "<cellXfs><xf numFmtId=\"0\" fontId=\"0\" xfId=\"0\"/>" + xfs + "</cellXfs>" + extra +
               "</styleSheet>";
    }

    void Strings(std::vector<std::string> const& items)
    {
        std::string sst = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
        for (auto const& s : items) sst += "<si>" + s + "</si>";
        parts["xl/sharedStrings.xml"] = sst + "</sst>";
    }

    void WriteFolder(fixtures::TempDir const& dir, std::string const& name) const
    {
        for (auto const& [part, data] : parts) dir.Write(name + "/" + part, data);
    }

    void WriteZip(std::string const& path) const
    {
        fixtures::ZipBuilder zip(path);
        for (auto const& [part, data] : parts) zip.Add(part, data);
    }
};

struct Chunk {
    std::u16string text;
    uint32_t face;
    int16_t size;
    RGBColor fore;
    int32_t runWidth = 0; // of a run of empty cells left as it came
    int32_t runCount = 0; // 0 for other chunks
};

struct Sheet {
    std::u16string name;
    std::vector<Chunk> chunks;
    long runs = 0; // chunks that came as runs of empty cells

    // The chunks' texts joined, with the separators as they came.
    std::u16string Text() const
    {
        std::u16string all;
        for (auto const& c : chunks) all += c.text;
        return all;
    }
};

struct Result {
    int16_t code = 0;        // the first failure met, 0 when none
    int16_t failedAt = -1;   // the selector that failed
    int32_t sheetCount = 0;
    std::vector<Sheet> sheets;
    XHead head{};
    int32_t documentEstimate = 0; // after the start of the document
    int32_t sizeEstimate = 0;     // after the start of the first sheet
    std::vector<std::string> fonts;
};

// Runs the whole import sequence over the workbook name in folder; stops at the first
// failure, as the engine does. limit bounds the chunks taken from one sheet; runs of empty
// cells are expanded unless expandRuns is false.
inline Result Import(HFSUniStr255 const& name, HFSUniStr255 const& folder, long limit = 50000000,
                     bool expandRuns = true)
{
    Setup();
    Result result;
    std::unique_ptr<CBaseTranslator> importer(TL_XLML_IMP_NEW(&TL_XLML_IMP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->fonts = new CFontArray;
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
    if (send(0)) {
        result.sheetCount = block->sheetCount;
        result.head = block->head;
        result.documentEstimate = block->sizeEstimate;
        for (long i = 1; i <= block->fonts->GetSize(); i++) result.fonts.push_back(block->fonts->FontAt(i)->fontPCName);
        for (int16_t s = 0; s < block->sheetCount && !result.code; s++) {
            Sheet sheet;
            block->sheetIndex = s;
            block->textLength = 0;
            if (!send(1)) break;
            sheet.name.assign((char16_t*)buffer.data(), (size_t)block->textLength);
            if (s == 0) result.sizeEstimate = block->sizeEstimate;
            if (!send(2)) break;
            for (long n = 0; n < limit; n++) {
                if (!send(12)) break;
                if (block->textLength <= 0) break;
                std::u16string text((char16_t*)buffer.data(), (size_t)block->textLength);
                // A run of empty cells counts as the tabs and paragraph ends it stands for.
                int32_t width = 0, count = 0;
                bool run = text.size() == 1 && text[0] == kUnitBlankRun &&
                           ReadBlankRun(block->form.txtType, block->form.txtData, width, count);
                if (run) sheet.runs++;
                if (run && expandRuns) {
                    text.assign((size_t)BlankRunUnits(width, count), u'\t');
                    ExpandBlankRun(width, count, 0, (uint16_t*)text.data(), (int32_t)text.size());
                }
                sheet.chunks.push_back({text, block->form.txtFace, block->form.txtSize, block->form.txtFore,
                                        run && !expandRuns ? width : 0, run && !expandRuns ? count : 0});
            }
            send(13);
            send(22);
            result.sheets.push_back(sheet);
        }
        send(23);
    }
    CBaseTask::DestroyBlock(block.get());
    return result;
}

inline std::u16string U(std::string const& utf8)
{
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        uint32_t cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if (c < 0xE0) cp = c & 0x1F, n = 2;
        else if (c < 0xF0) cp = c & 0x0F, n = 3;
        else cp = c & 0x07, n = 4;
        for (int k = 1; k < n && i + k < utf8.size(); k++) cp = cp << 6 | (utf8[i + k] & 0x3F);
        i += n;
        if (cp > 0xFFFF) {
            cp -= 0x10000;
            out += (char16_t)(0xD800 + (cp >> 10));
            out += (char16_t)(0xDC00 + (cp & 0x3FF));
        } else {
            out += (char16_t)cp;
        }
    }
    return out;
}

} // namespace workbook
