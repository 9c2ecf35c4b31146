// Language tables: language tags to Windows language ids and scripts, characters
// to the Mac text encoding that holds them, and installed fonts for a script.
// The knowledge comes from three text tables of the bundle's resources folder.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "BBase.h"
#include "BTree.h"

struct XFont;
struct tenor;

struct XLangScript {
    uint32_t code;  // four-letter script code such as 'Latn'
    char name[24];
};

// One language of the map.
struct XLangInfo {
    char key[8];          // the language code
    char description[64];
    int16_t languageId;   // Windows language id, 0 when the line has none
    XLangScript scripts[4];
};

// One line of the exceptions or blocks table.
struct XCodeRange {
    uint32_t lo, hi;
    char name[64];
    uint32_t encoding;    // Mac text encoding, 0 when absent
};

class CLanguage : public CBase {
public:
    // Loads the three tables and becomes gLanguage; a table that cannot be read
    // raises its failure.
    CLanguage();
    ~CLanguage() override;

    virtual void LoadMap();
    virtual void LoadExp();
    virtual void LoadBlk();
    virtual short DefFont(short language);
    virtual short MatchFonts(short count, XFont* fonts);
    virtual short MatchFont(XFont* font, short* number, tenor* face, short* size);
    // Cuts tag in place at its first "-" and answers the record of the rest, or null.
    virtual XLangInfo* Language2Info(char* tag);
    // A tag starting with a digit is a language id itself; an unknown tag gives 1033.
    virtual short Language2Code(char* tag);
    // The first script of the language; 'Latn' for an unknown tag.
    virtual uint32_t Language2Script(char* tag);
    virtual uint32_t Character2Encoding(unsigned short ch, short languageId);
    // Character2Encoding for a character of a page it has answered for before, found
    // without a call; any other goes to it.
    uint32_t EncodingOf(unsigned short ch, short languageId)
    {
        if (const uint64_t* page = fEncodingPages[ch >> 8].get()) {
            const uint64_t entry = page[ch & 0xFF];
            if ((entry >> 32) == 0) return (uint32_t)entry;
        }
        return Character2Encoding(ch, languageId);
    }
    // 1 when font fontId (from 1, in the font list's order) has a family name for
    // the Mac script, copied into name (256 bytes) when it is given.
    virtual short IsFontForLang(unsigned long fontId, short script, char* name);
    // The first such font, or 0.
    virtual unsigned long FindFontForLang(short script, char* name);

    CLitTree* fMap;
    CNumTree* fExceptions;
    CNumTree* fBlocks;

    CLanguage(const CLanguage&) = delete;
    CLanguage& operator=(const CLanguage&) = delete;

private:
    // The encoding of a character as the tables give it; byLanguage for a block whose
    // encoding depends on the language.
    uint32_t LookUpEncoding(unsigned short ch, bool& byLanguage);

    std::vector<void*> fRecords; // the XAlloc records the trees point at
    // Character2Encoding asks per character of every text: the answers of the trees, kept
    // in pages of 256 characters made on first use (the encoding, bit 32 when it depends
    // on the language).
    std::unique_ptr<uint64_t[]> fEncodingPages[256];
};

extern CLanguage* gLanguage;
