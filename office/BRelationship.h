// The package reader: the current zip or unpacked folder, the relationships of the part being
// read, and parts loaded as bytes or parsed XML.
#pragma once
#include <cstdint>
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
    virtual CRelationshipsTable* CreateTemporaryRelationship(char const* relsPath);

    // The package's main part, named by the officeDocument relationship of "_rels/.rels",
    // into out (kPartPathSize bytes); fallback when the package names none that stays inside.
    void FindMainPart(char const* fallback, char* out);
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

    // The package path of an internal target of the current relationships: resolved against
    // the folder of their source part, normalised, and kept inside the package. false when
    // the target leaves the package or the path does not fit.
    bool ResolveTarget(char const* target, char* out) const;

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
