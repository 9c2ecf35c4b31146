// An RTF file writer over a parameter block of its own, writing into a file of a test
// folder, and a check that braces of RTF balance.
#pragma once
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "BEngine.h"
#include "BFile.h"
#include "TL_RTF_file.h"
#include "TranslatorFixtures.h"

class RTFWriter {
public:
    RTFWriter() : block(new XParamBlock())
    {
        CBaseTask::BuildBlock(nullptr, block.get());
        block->authors = new CAuthorArray;
        block->colors = new CColorArray;
        block->fonts = new CFontArray;
        block->styles = new CStyleArray;
        dir.Write("out.rtf", "");
        output.reset(new CFile(Uni("out.rtf"), dir.Folder()));
        output->Open();
        rtf.reset(new CRTFFile(block.get(), output.get()));
    }
    ~RTFWriter()
    {
        rtf.reset();
        output.reset();
        CBaseTask::DestroyBlock(block.get());
    }
    RTFWriter(const RTFWriter&) = delete;
    RTFWriter& operator=(const RTFWriter&) = delete;

    // Everything written to the output file so far.
    std::string Output()
    {
        rtf->Flush();
        return dir.Read("out.rtf");
    }
    // What the calls write once the writer writes to the output file.
    std::string Written(const std::function<void(CRTFFile&)>& calls)
    {
        if (!rtf->fToOutput) rtf->RTF_Begin();
        size_t start = Output().size();
        calls(*rtf);
        return Output().substr(start);
    }

    TempFolder dir;
    std::unique_ptr<XParamBlock> block;
    std::unique_ptr<CFile> output;
    std::unique_ptr<CRTFFile> rtf;
};

// Braces of RTF text balance and never close more than was opened; escaped braces and
// the byte after "\'" are not counted.
inline bool BalancedRTF(const std::string& s)
{
    long depth = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\') {
            i++;
        } else if (s[i] == '{') {
            depth++;
        } else if (s[i] == '}' && --depth < 0) {
            return false;
        }
    }
    return depth == 0;
}

inline RGBColor Color(uint16_t r, uint16_t g, uint16_t b) { return RGBColor{r, g, b}; }
