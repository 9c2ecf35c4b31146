// The package reader: the current zip or unpacked folder, the relationships of the part being
// read, and parts loaded as bytes or parsed XML.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include <libxml/tree.h>

#include "BArray.h"
#include "BBase.h"
#include "BString.h"
#include "BUnzip.h"

class CRelationship : public CBase {
public:
    // Takes ownership of both memory blocks.
    CRelationship(char* id, char* target, short internal);
    ~CRelationship() override;

    char* fId;
    char* fTarget;    // as written in the relationships part
    short fInternal;  // 0 for a target whose mode is External
    char* fType = nullptr; // the Type URI, owned; null when none is written
};

// What the table reads parts from.
enum : short { kPackageNone = 0, kPackageZip = 1, kPackageFolder = 2 };

// Part paths and targets are UTF-8 of at most 255 bytes.
enum { kPartPathSize = 256 };

// Localized words for what a document converts without.
enum : int16_t {
    kLostStyles = 10192,
    kLostNumbering = 10193,
    kLostFonts = 10194,
    kLostTheme = 10195,
    kLostSettings = 10196,
    kLostHeader = 10197,
    kLostFooter = 10198,
    kLostNotes = 10199,
    kLostComments = 10200,
    kLostPicture = 10183,
    kLostProperties = 10184,
    kLostLinks = 10187,
};

// A part that failed to load as the table told it, kept until it is reported.
struct XPartTrouble {
    short code = 0;
    XPartFault fault = kFaultNone;
    std::string detail;
};

class CRelationshipsTable : public CArray {
public:
    explicit CRelationshipsTable(CUnzipper* unzipper);
    ~CRelationshipsTable() override;

    void DeleteAll() override;

    virtual short AddRelationship(CRelationship* r);
    virtual CRelationship* GetRelationship(char const* id);
    virtual void CleanRelationship();
    virtual void UpdateUnzipper(HFSUniStr255* name, HFSUniStr255* folder, char const* root, short isFolder);
    virtual void UpdateRelationship(char const* part, short inPartFolder);
    virtual short FindRelation(char const* id, short& internal, char*& target);
    virtual short FindRelation(char const* id, short& internal, char*& target, char*& data, uint32_t& length);
    virtual short FindRelation(char const* id, short& internal, char*& target, xmlDoc*& doc, xmlNode*& root);
    virtual short LoadFile(char const* part, char*& data, uint32_t& length);
    virtual short LoadAsBin(char const* part, char*& data, uint32_t& length);
    virtual short LoadAsXML(char const* part, xmlDoc*& doc, xmlNode*& root);
    // The root element of a part (its namespace URI, empty when none), read only up to its
    // start tag: what a probe needs, without inflating a whole main part. Answers the
    // failure LoadFile gives for the bytes read up to there (a missing, too large, empty or
    // damaged part), else ReadRootElement's answer.
    short ReadPartRoot(char const* part, std::string& uri, std::string& name);
    // What a probe reads of a package: the root of its main part (found through the package
    // relationships, else fallback), into uri and local; true when it was read. A main part
    // that is there but damaged (where the content types declare one of kind, such as
    // "wordprocessingml", or at fallback), or declared and missing, answers false: a package
    // of that kind, whose import says what is wrong. Any other failure raises.
    bool ProbeMainPart(HFSUniStr255& name, HFSUniStr255& folder, short isFolder, char const* root,
                       char const* fallback, char const* kind, std::string& uri, std::string& local);
    virtual CRelationshipsTable* CreateTemporaryRelationship(char const* relsPath);
    // Whether the package's content types give part a type that holds kind (such as
    // "spreadsheetml"): what a package was meant to hold when its main part is lost.
    bool DeclaresPart(char const* part, char const* kind);

    // The package's main part, named by the officeDocument relationship of "_rels/.rels",
    // into out (kPartPathSize bytes); fallback when the package names none that stays inside.
    void FindMainPart(char const* fallback, char* out);
    // A part that the package relationships name by type ("core-properties" and the like):
    // the first internal target whose type ends in "/" type, else the fallback.
    struct XPackagePart {
        char const* type;
        char const* fallback;
        char path[kPartPathSize] = {};
        bool named = false;
    };
    // Finds each of parts in one reading of "_rels/.rels".
    void FindPackageParts(XPackagePart* parts, size_t count);
    // The folder of a part (without its last "/", empty at the package root) and the part's
    // name, into kPartPathSize buffers, for UpdateUnzipper and UpdateRelationship.
    static void SplitPartPath(char const* path, char* folder, char* name);
    // Opens a package and reads the relationships of its main part, which the package
    // relationships name (fallback when they name none): the part folder becomes the main
    // part's folder, so that its neighbours are found beside it. The main part's path goes
    // into mainPart (kPartPathSize bytes).
    void OpenPackage(HFSUniStr255& name, HFSUniStr255& folder, short isFolder, char const* root,
                     char const* fallback, char* mainPart);
    // Replaces the relationships by those of the part at a package path (its folder's
    // "_rels/<name>.rels").
    void UpdateRelationshipOf(char const* part);
    // The package path of the first internal target of the current relationships whose type
    // ends in "/" type (transitional and strict types alike), into out (kPartPathSize
    // bytes); false when none is there or its target leaves the package.
    bool FindPartOfType(char const* type, char* out) const;
    // The part FindPartOfType finds, else usualName in the part folder: a neighbour of the
    // main part, found through its relationships when they name it.
    std::string PartOfType(char const* type, char const* usualName) const;

    // The package path of an internal target of the current relationships: resolved against
    // the folder of their source part, normalised, and kept inside the package. false when
    // the target leaves the package or the path does not fit.
    bool ResolveTarget(char const* target, char* out) const;

    // Whether one of the current relationships has an internal target that resolves to part.
    bool NamesPart(char const* part) const;

    // What was wrong with the last part that failed to load (LoadFile, LoadAsXML and the
    // forms built on them), and for a part that did not parse, what the parser met.
    XPartFault fFault = kFaultNone;
    std::string fFaultDetail;
    // Who is told that a part is left out (the importer reading the package); none: nobody.
    std::function<void(char const* part, XPartTrouble const& trouble, int16_t what)> fLeftOut;
    // After a load of an optional part that answered code: when the part is damaged, or
    // missing while the current relationships name it (or named is true), tells fLeftOut
    // (what: the localized words for what is lost). Answers code.
    short TellLeftOut(short code, char const* part, int16_t what, bool named = false);

    // The last load's failure code with what the table recorded about it.
    XPartTrouble Trouble(short code) const { return {code, code ? fFault : kFaultNone, code ? fFaultDetail : std::string()}; }
    // The path of the current relationships part and the failure of its load by
    // UpdateRelationship (0 when it loaded, or a code with fFault telling why not; a root
    // that is no "Relationships" counts as a part that does not parse).
    char fRelsPath[kPartPathSize] = {};
    short fRelsFailure = 0;

    HFSUniStr255 fPackagePath;
    CUnzipper* fUnzipper;
    short fUnzipperGiven;
    char const* fSeparator;
    char fPartFolder[kPartPathSize];
    short fMode;                       // kPackageNone, kPackageZip or kPackageFolder
    char fSourceFolder[kPartPathSize]; // folder of the part the relationships belong to

private:
    short LoadFolderPart(char const* part, char*& data, uint32_t& length);
};

// The one package reader shared by the importers; the application creates it.
extern CRelationshipsTable* gRelationshipsTable;

// A part path with "." and ".." steps and repeated or leading "/" removed, into out
// (kPartPathSize bytes); false when it climbs above the package root, is empty or does
// not fit.
bool NormalizePartPath(char const* path, char* out);

// What is wrong with a part, in words, for the failure of its document or for the line that
// says it was left out: fault as the table recorded it, detail what the parser met.
std::string PartFaultText(XPartFault fault, std::string const& detail);
