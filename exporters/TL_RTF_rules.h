// Paragraph properties of styles, list levels and list texts, with a table style's row.
#pragma once
#include "TL_RTF_file.h"

// The paragraph properties of a complete rule, and a table style's row definition.
class CRuleWriter {
public:
    CRuleWriter(CRTFFile*& file, XRule& rule, short write);

    void WriteStyleTag();
    void WriteLanguage();
    void WriteDirection();
    void WriteJustification();
    void WriteIndentLeft();
    void WriteIndentLeftCh();
    void WriteIndentFirst();
    void WriteIndentFirstCh();
    void WriteIndentRight();
    void WriteIndentRightCh();
    void WriteIndentHanging();
    void WriteIndentHangingCh();
    void WriteLeading();
    void WriteSpaceBefore();
    void WriteSpaceAfter();
    void WriteLeadingUnit();
    void WriteSpaceBeforeUnit();
    void WriteSpaceAfterUnit();
    void WriteCellOfRow();
    void WriteLastCellOfRow();
    void WriteVertical();
    void WriteBackward();
    void WriteRotated();
    void WriteBorderType();
    void WriteBorderDistanceFromText();
    void WriteOutlineLevelOrSubdocument();
    void WriteKeepandPageBreak();
    void WriteForceNumbering();
    void WriteShadingType();
    void WriteShading();
    void WriteBorderTop();
    void WriteBorderLeft();
    void WriteBorderBottom();
    void WriteBorderRight();
    void WriteBorderBetween();
    void WriteFrameType();
    void WriteFrame();
    void WriteLevel();
    void WriteTabsArray();
    void WriteRowsArray();

private:
    CRTFFile*& fFile;
    XRule& fRule;
};
