// The workbook tests' CSV side: a workbook's sheets run through the CSV exporter, and CSV
// text read back into fields.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BEngine.h"
#include "BUnicode.h"
#include "TL_CSV_exp.h"
#include "TranslatorFixtures.h"
#include "WorkbookFixtures.h"

namespace csv {

// Chunks of one sheet through the exporter, as the export engine sends them; the file's
// bytes.
inline std::string Export(std::vector<workbook::Chunk> const& chunks)
{
    TempFolder dir;
    dir.Write("out.csv", "");
    std::unique_ptr<CBaseTranslator> exporter(TL_CSV_EXP_NEW(&TL_CSV_EXP));
    std::unique_ptr<XParamBlock> block(new XParamBlock());
    CBaseTask::BuildBlock(nullptr, block.get());
    std::vector<uint16_t> buffer(kChunkBufferSize / 2);
    block->textBuffer = buffer.data();
    block->file.fName = Uni("out.csv");
    block->file.fFolder = dir.Folder();
    auto send = [&](int16_t selector) {
        block->selector = selector;
        return exporter->CallTranslator(block.get()) == 0;
    };
    if (send(0) && send(1) && send(10)) {
        for (auto const& c : chunks) {
            std::copy(c.text.begin(), c.text.end(), buffer.begin());
            block->textLength = (int32_t)c.text.size();
            if (!send(12)) break;
        }
        send(21);
    }
    send(22);
    send(23);
    CBaseTask::DestroyBlock(block.get());
    return dir.Read("out.csv");
}

// 8-bit text as UTF-8, through the converter of a Mac encoding number.
inline std::string Decode(std::string const& bytes, unsigned long encoding)
{
    if (bytes.empty()) return bytes;
    CUnicode converter(encoding, 0);
    std::vector<uint16_t> units(bytes.size() * 2 + 2);
    unsigned long n = converter.Translate((void*)bytes.data(), (unsigned long)bytes.size(), units.data(),
                                          (unsigned long)(units.size() * 2));
    std::string out(n * 2 + 8, '\0');
    unsigned long outBytes = (unsigned long)out.size(), inBytes = n;
    CUnicode::UTF16ToUTF8(out.data(), &outBytes, units.data(), &inBytes);
    out.resize(outBytes);
    return out;
}

using Table = std::vector<std::vector<std::string>>;

// Fields of CSV text; line ends inside a field become "\n". Trailing empty fields and
// rows are dropped, since exports differ in how far they reach.
inline Table Parse(std::string const& text)
{
    Table table(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        std::string& field = table.back().back();
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                i++;
            } else if (c == '"') {
                quoted = false;
            } else if (c == '\r') {
                field += '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') i++;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            table.back().emplace_back();
        } else if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
            table.emplace_back(1);
        } else {
            field += c;
        }
    }
    for (auto& row : table)
        while (!row.empty() && row.back().empty()) row.pop_back();
    while (!table.empty() && table.back().empty()) table.pop_back();
    return table;
}

} // namespace csv
