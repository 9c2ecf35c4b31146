// Placeholders of the in-band operations until they are written; each file that
// implements one removes it here.
#include "TL_RTF_exp.h"
#include "TL_RTF_file.h"

// Until the exporter defines it.
CRTFExporter* gRTFExporter = nullptr;

void CRTFFile::RTF_WritePict(CPicture*) {}
void CRTFFile::RTF_WriteTextBox(unsigned char*, long) {}
void CRTFFile::RTF_WriteDataPict(CPicture*, short) {}
void CRTFFile::RTF_WriteRTFPict(CPicture*) {}
void CRTFFile::RTF_WriteField(unsigned short) {}
void CRTFFile::RTF_WriteSimpleField(XForm&, unsigned short*, short) {}
void CRTFFile::RTF_WriteBookmark(unsigned short*, short, short) {}
short CRTFFile::RTF_SpecialChar(unsigned short, XForm&, XRule&, short&, short&, short&, short&) { return 1; }
