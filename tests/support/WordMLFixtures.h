// Small WordprocessingML fragments parsed for tests: one element with the w namespace.
#pragma once
#include <memory>
#include <string>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace wordml {

inline const char kNs[] = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:wx=\"http://schemas.microsoft.com/office/word/2003/auxHint\" "
                          "xmlns:aml=\"http://schemas.microsoft.com/aml/2001/core\"";

// Holds a parsed fragment; Root() is its outermost element.
class Fragment {
public:
    explicit Fragment(const std::string& xml)
    {
        // The namespace declarations go on the first element of the fragment.
        std::string text = xml;
        size_t end = text.find_first_of(" />", 1);
        if (end != std::string::npos) text.insert(end, std::string(" ") + kNs);
        fDoc.reset(xmlReadMemory(text.data(), (int)text.size(), nullptr, nullptr, XML_PARSE_NONET));
    }
    xmlNode* Root() const { return fDoc ? xmlDocGetRootElement(fDoc.get()) : nullptr; }

private:
    std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> fDoc{nullptr, xmlFreeDoc};
};

} // namespace wordml

#include <cstring>
#include <map>
#include <vector>

#include "BEngine.h"
#include "TL_WordML_imp.h"

namespace wordml {

// The reader with a parameter block as the engine sets one up; fonts are numbered by name
// here so that a test sees which attribute a font came from.
class TestReader : public CWordMLImporter {
public:
    TestReader() : CWordMLImporter(&Describe())
    {
        fOwnBlock = new XParamBlock();
        CBaseTask::BuildBlock(nullptr, fOwnBlock);
        // The tables the engine's task would make.
        fOwnBlock->styles = new CStyleArray;
        fOwnBlock->fonts = new CFontArray;
        fOwnBlock->colors = new CColorArray;
        fOwnBlock->authors = new CAuthorArray;
        fChunk.resize(kChunkBufferSize / 2);
        fOwnBlock->textBuffer = fChunk.data();
        fBlock = fOwnBlock;
    }
    ~TestReader() override
    {
        CBaseTask::DestroyBlock(fOwnBlock);
        delete fOwnBlock;
    }
    XParamBlock* Block() { return fOwnBlock; }

    short FindFont(char* name) override
    {
        if (!name) return 0;
        auto at = fFonts.find(name);
        if (at != fFonts.end()) return at->second;
        short id = (short)(fFonts.size() + 1);
        fFonts[name] = id;
        return id;
    }
    short FontId(const char* name) { return FindFont(const_cast<char*>(name)); }

private:
    static XDescribe& Describe()
    {
        static XDescribe d = {};
        return d;
    }
    XParamBlock* fOwnBlock;
    std::vector<uint16_t> fChunk;
    std::map<std::string, short> fFonts;
};

inline bool Bit(const uint64_t& bits, long n) { return BbitTst(&bits, n) != 0; }

} // namespace wordml
