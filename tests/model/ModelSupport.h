// Helpers of the model tests: a private folder, names, and reading a file back.
#pragma once
#include <libxml/tree.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BFile.h"
#include "BStorage.h"

// Owns a fresh directory and deletes it with its contents on destruction. The path ends in a
// slash, so file names can be appended directly.
class TempFolder {
public:
    TempFolder()
    {
        char tmpl[] = "/tmp/marlet-model-XXXXXX";
        // mkdtemp overwrites the X's in place, so the template must be a writable array.
        fPath = mkdtemp(tmpl);
        fPath += "/";
    }
    ~TempFolder() { std::filesystem::remove_all(fPath); }
    const std::string& Path() const { return fPath; }
    HFSUniStr255 Folder() const { return Name(fPath); }

    static HFSUniStr255 Name(const std::string& utf8)
    {
        HFSUniStr255 n{};
        hfscpy(n, utf8.c_str());
        return n;
    }

private:
    std::string fPath;
};

// Binary mode keeps line ends as stored; a file that cannot be opened gives an empty string.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The attribute as stored, or "(none)".
inline std::string Attr(CStream& e, const char* name)
{
    xmlChar* v = xmlGetProp(e.Node(), (const xmlChar*)name);
    if (!v) return "(none)";
    std::string s((const char*)v);
    xmlFree(v);
    return s;
}

inline std::string Content(CStream& e)
{
    // Includes the text of all descendants; the caller must free it with xmlFree.
    xmlChar* v = xmlNodeGetContent(e.Node());
    std::string s(v ? (const char*)v : "");
    xmlFree(v);
    return s;
}
