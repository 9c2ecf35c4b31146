// The token dump: instead of a document, a readable trace of the export messages, with
// the records that changed and a hexadecimal dump of every text chunk.
#pragma once
#include <cstdint>

#include "BExporter.h"

class CUnicode;

extern XDescribe TL_TOKENS_EXP;
CBaseTranslator* TL_TOKENS_EXP_NEW(XDescribe* describe);

class CTokensExporter : public CExporter {
public:
    explicit CTokensExporter(XDescribe* describe);

    void HandleInitAll() override;
    void HandleOpenHeader() override;
    void HandleOpenFooter() override;
    void HandleOpenComment() override;
    void HandleOpenBookMark() override;
    void HandleOpenFootnote() override;
    void HandleOpenEndnote() override;
    void HandleOpenGraphic() override;
    void HandleOpenMain() override;
    void HandleWriteText() override;
    void HandleCloseHeader() override;
    void HandleCloseFooter() override;
    void HandleCloseComment() override;
    void HandleCloseBookMark() override;
    void HandleCloseFootnote() override;
    void HandleCloseEndnote() override;
    void HandleCloseGraphic() override;
    void HandleCloseMain() override;

    // One line: the formatted text and "\r" at the end of the output.
    virtual void WriteText(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void WriteDump();
    virtual void AppendString(const unsigned char* pascal);
    virtual void DrawHex6(uint32_t value);
    virtual void DrawHex4(uint16_t value);
    virtual void Four_Blanks();
    virtual void Fill_Line(int32_t offset, uint16_t* units, unsigned char* line, CUnicode* converter);

protected:
    void Label(const char* text);
    void Append(unsigned char c);
    void WriteBytes(const void* bytes, uint32_t length);

    // Positions of the records last dumped, kept in 16 bits: a record past 32767 never
    // matches and is dumped with every chunk.
    int16_t fFormPosition;
    int16_t fRulePosition;
    int16_t fPagePosition;

    unsigned char* fLine; // the line being filled: length byte, then its characters
};
