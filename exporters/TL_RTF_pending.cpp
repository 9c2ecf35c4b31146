// Bodies still being written.
#include <cstdarg>

#include "TL_RTF_chars.h"
#include "TL_RTF_rules.h"

// Gives the converter, the file writer and the two property writers bodies that do no work: the
// write calls put nothing out, and the queries answer with fixed values. The constructors only
// store what they are given and set the remaining file fields to null or zero. No call here
// changes that state afterwards, so the calls need no particular order.
CRTFUnicode::CRTFUnicode(unsigned long encoding) : CUnicode(encoding, 1) {}
CRTFUnicode::~CRTFUnicode() {}
long CRTFUnicode::Trans2Hex(unsigned char, unsigned char*, long) { return 0; }
long CRTFUnicode::Trans2Dec(unsigned short, unsigned char*, long, short) { return 0; }
long CRTFUnicode::TransCode(unsigned short*, long, unsigned char*, long, short*) { return 0; }

// Both pointers are just stored, and the destructor releases neither, so ownership stays with the
// caller.
CRTFFile::CRTFFile(XParamBlock* block, CFile* output)
    : fBlock(block), fOutput(output), fBody(nullptr), fToOutput(0), fRowIndex(0) {}
CRTFFile::~CRTFFile() {}
// The buffer is static, so the pointer stays valid after the return, but each call hands out the
// same storage.
char* CRTFFile::PrintColor(short) { static char s[8] = ""; return s; }
void CRTFFile::WriteString(const char*, ...) {}
void CRTFFile::WriteString(unsigned short*, long, unsigned long) {}
void CRTFFile::WriteText(const void*, long) {}
void CRTFFile::RTF_Begin() {}
void CRTFFile::RTF_End() {}
void CRTFFile::RTF_WriteFontTable() {}
void CRTFFile::RTF_WriteColorTable() {}
void CRTFFile::RTF_WriteAuthorTable() {}
void CRTFFile::RTF_WriteStyleSheet() {}
void CRTFFile::RTF_WriteListTable() {}
void CRTFFile::RTF_WriteInfo(XHead*) {}
void CRTFFile::RTF_WriteBackground() {}
void CRTFFile::RTF_WriteDocument(XPage*, XHead*) {}
void CRTFFile::RTF_WriteNoteFormat(XPage*, short) {}
void CRTFFile::RTF_WriteNumbering() {}
void CRTFFile::RTF_WriteBody() {}
void CRTFFile::RTF_BeginSection(XPage*, short) {}
void CRTFFile::RTF_EndSection() {}
short CRTFFile::RTF_BeginGroup(short) { return 0; }
void CRTFFile::RTF_EndGroup() {}
void CRTFFile::RTF_BeginParagraph(XRule&, short) {}
void CRTFFile::RTF_EndParagraph() {}
void CRTFFile::RTF_BeginRun(XForm&, short) {}
void CRTFFile::RTF_EndRun(short, short&) {}
void CRTFFile::RTF_DoTable(XRows&, short) {}
void CRTFFile::RTF_DoBorder(XBorder&) {}
void CRTFFile::RTF_DoArtBorder(XBorder&, short) {}
void CRTFFile::RTF_DoFrame(XFrame&) {}
void CRTFFile::RTF_DoShade(XShade&) {}
void CRTFFile::RTF_DoLevel(XLevel&) {}
void CRTFFile::RTF_DoCellShade(XShade&) {}
void CRTFFile::RTF_DoCharacterShade(XShade&) {}
void CRTFFile::RTF_DoRevision(XRevisionMark&) {}
short CRTFFile::RTF_FindCharset(short, short) { return 0; }
// The answer is -1 because 0 is a valid colour table index; RTF_DoBorder and RTF_DoArtBorder leave
// out \brdrcf on -1.
short CRTFFile::RTF_FindColor(RGBColor) { return -1; }
short CRTFFile::RTF_FindFont(short, short) { return 0; }
short CRTFFile::IsTopmostCell(XRows&, long) { return 0; }
short CRTFFile::IsLeftmostCell(XRows&, long) { return 0; }
short CRTFFile::IsBottommostCell(XRows&, long) { return 0; }
short CRTFFile::IsRightmostCell(XRows&, long) { return 0; }
void CRTFFile::WriteDocText(const char*) {}
void CRTFFile::WriteTabs(XTabs&) {}
void CRTFFile::WriteLevelText(XListLevel&) {}
void CRTFFile::WriteShade(XShade&, short) {}

CFormWriter::CFormWriter(CRTFFile*& file, XForm& form, short) : fFile(file), fForm(form) {}
// fFile is a reference to the caller's pointer variable, not a copy of it, so that variable and
// the rule must both outlive the writer.
CRuleWriter::CRuleWriter(CRTFFile*& file, XRule& rule, short) : fFile(file), fRule(rule) {}
