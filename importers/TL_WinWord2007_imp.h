// The Word 2007 package importer: a zip package, or the same package unpacked into a
// folder, whose main part is "word/document.xml". It opens the package through the shared
// package reader and loads the fixed parts; the WordprocessingML reader does the rest.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "TL_WordML_imp.h"

struct XPartRef;

class CWinWord2007Importer : public CWordMLImporter {
public:
    explicit CWinWord2007Importer(XDescribe* describe);
    // Closes the package, when this importer opened it, and frees what the import still
    // holds.
    ~CWinWord2007Importer() override;

    void HandleInitAll() override;
    void HandleCloseAll() override;
    // Accepts a package whose main part has the root w:document; probes with a package
    // reader of its own, so an open package is never disturbed.
    void CheckFile(HFSUniStr255& name, HFSUniStr255& folder, int16_t isFolder) override;
    int16_t GetDocumentProperties() override;
    void BuildFontsTable(xmlNode* root) override;
    // Walks first and its following siblings for the authors of revisions and comments.
    void BuildAuthorsTable(xmlNode* first) override;

    virtual void AddSingleAuthor(xmlNode* element);
    // Every section's header and footer references, in document order, into the header
    // and footer lists.
    virtual void BuildHeadersAndFooters(xmlNode* first);

private:
    // What BuildAuthorsTable, BuildHeadersAndFooters and BuildGraphicNodesArray do for the
    // body, in one walk, with the body's first w:sectPr.
    void ReadBody(xmlNode*& firstSectPr);
    // The header and footer references of one w:sectPr.
    void AddHeadersAndFooters(xmlNode* sectPr);
    void ReleaseDocument();
    // The importer becomes the owner of the part's document.
    void Adopt(XPartRef& part);

    int16_t fOpenedPackage; // 1 while the shared package reader holds this importer's package
    std::vector<xmlDoc*> fStoryParts; // parsed note, comment, header and footer parts; owned
    // The root of each header and footer part by its key, null when it did not load: a part
    // that many sections name is read, and its text boxes listed, once.
    std::unordered_map<std::string, xmlNode*> fPartRoots;
    // While the body is read: the text boxes of its header and footer parts, which follow
    // the body's own so that the stories of one part come one after the other.
    TNodesArray* fPartGraphics = nullptr;
};

CBaseTranslator* TL_WINWORD2007_IMP_NEW(XDescribe* describe);
extern XDescribe TL_WINWORD2007_IMP;
