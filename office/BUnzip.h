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

    // A part name as names are compared: ASCII lower case, "/" for "\".
    static std::string PartKey(char const* name);

private:
    // Where each member starts, by its compared name; the first of two equal names wins.
    std::unordered_map<std::string, unz64_file_pos> fMembers;
    void IndexMembers();
};

// folder followed by name (name may be null) as UTF-8 into out; false when it does not fit
// or the units are no valid UTF-16.
bool HFSPathToUTF8(HFSUniStr255 const* folder, HFSUniStr255 const* name, char* out, size_t capacity);
