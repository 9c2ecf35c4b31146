// The Word 2003 XML importer: one XML file whose root is w:wordDocument, read whole by the
// WordprocessingML reader. It adds the check that recognises such a file.
#pragma once
#include <cstdint>
#include <string>

#include "BXMLUtilities.h"
#include "TL_WordML_imp.h"

class CWinWord2003Importer : public CWordMLImporter {
public:
    explicit CWinWord2003Importer(XDescribe* describe);
    // Frees the parsed document of an import that ended before its last message.
    ~CWinWord2003Importer() override;

    // Accepts a file whose root element is w:wordDocument; only the start of the file is
    // parsed, up to the root's start tag.
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;
};

CBaseTranslator* TL_WINWORD2003_IMP_NEW(XDescribe* describe);
extern XDescribe TL_WINWORD2003_IMP;

// Shared by both Word importers' document properties.
// A text property into a 128-byte header field: 8-bit text, cut to 127 bytes; an empty
// element leaves the field as it was.
void CopyPropertyText(xmlNode* element, char* field);
// The settings both dialects share (margins, borders, revisions, tab stop, even and odd
// headers, form shading, note settings): 1 when child was one of them.
int16_t ReadCommonSetting(CWordMLImporter& reader, xmlNode* child, XParamBlock& block);
// 1 when the body has an element besides its section properties.
int16_t HoldsContent(xmlNode* body);
// Writes a line of localized string id with the document's name into the import's log.
void LogDocumentLine(int16_t id, CFile* document);
