// Reading members of a zip package whole, with their sizes bounded and their checksums checked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include <minizip/unzip.h>

#include "BBase.h"
#include "BString.h"

// The largest part that is read into memory, from a zip or an unpacked folder.
enum : uint32_t { kDefaultMaxPartSize = 256u * 1024 * 1024 };
extern uint32_t gMaxPartSize;

// What was wrong with a part that failed to load, beside the failure's code: the words a
// user reads come from it (PartFaultText).
enum XPartFault : uint8_t {
    kFaultNone = 0,
    kFaultMissing,    // not in the package
    kFaultChecksum,   // its bytes do not match their checksum
    kFaultInflate,    // its compressed data do not inflate
    kFaultShort,      // fewer bytes than its size says
    kFaultEmpty,      // no bytes
    kFaultTooLarge,   // larger than gMaxPartSize
    kFaultParse,      // no well-formed XML
    kFaultWrongKind,  // XML, but not of the kind the part holds
    kFaultUnreadable, // its entry in the archive, or its file, cannot be read
    kFaultNoMemory,
    kFaultNoRelation, // a relationships part without the relationship asked for
    kFaultBadEntry,   // its entry in the archive (where it starts, its header) is damaged
};

class CUnzipper : public CBase {
public:
    // Opens folder + name; failure 12 when it is no zip that can be read.
    CUnzipper(HFSUniStr255& name, HFSUniStr255& folder);
    ~CUnzipper() override;

    // Reads one member into a new block the caller frees. Member names are compared as the
    // package format compares part names: ASCII case ignored, "\" read as "/".
    // Answers 0 or the failure's code.
    virtual short LoadFile(char const* member, char*& data, uint32_t& length);

    unzFile fZip;
    // What was wrong with the last member that failed to load.
    XPartFault fFault = kFaultNone;

    // Where a member starts, by its name compared as LoadFile compares it; false when the
    // package holds no such member.
    bool FindMember(char const* member, unz64_file_pos& pos) const;

    // A part name as names are compared: ASCII lower case, "/" for "\".
    static std::string PartKey(char const* name);

private:
    // Where each member starts, by its compared name; the first of two equal names wins.
    std::unordered_map<std::string, unz64_file_pos> fMembers;
    void IndexMembers();
};

// One member read in pieces from the start, for a reader that may stop early; one at a time
// per unzipper. Failures are those LoadFile gives for the bytes read so far: a missing or too
// large member at once, a damaged stream while it is read, an empty or short member and a
// failed checksum at its end.
class CMemberReader {
public:
    CMemberReader(CUnzipper& zip, char const* member);
    ~CMemberReader();
    // 0, or the code of the first failure.
    short Failure() const { return fFailure; }
    XPartFault Fault() const { return fFault; }
    uint32_t Declared() const { return fDeclared; }
    // Bytes read into buffer, 0 at the end once the member's size and checksum held, -1 on
    // a failure.
    int Read(char* buffer, uint32_t room);

    CMemberReader(const CMemberReader&) = delete;
    CMemberReader& operator=(const CMemberReader&) = delete;

private:
    void Fail(short code, XPartFault fault);
    CUnzipper& fZip;
    short fFailure;
    XPartFault fFault = kFaultNone;
    bool fOpen;
    uint32_t fDeclared;
    uint32_t fTotal;
};

// folder followed by name (name may be null) as UTF-8 into out; false when it does not fit
// or the units are no valid UTF-16.
bool HFSPathToUTF8(HFSUniStr255 const* folder, HFSUniStr255 const* name, char* out, size_t capacity);
