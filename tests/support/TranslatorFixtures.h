// Small helpers of the translator and story tests: names as HFSUniStr255, a private
// temporary folder with files written into it, and 16-bit texts.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BUniTypes.h"

inline HFSUniStr255 Uni(const std::string& s)
{
    HFSUniStr255 u{};
    for (unsigned char c : s) {
        if (u.length == 255) break;
        u.unicode[u.length++] = c;
    }
    return u;
}

inline std::string Narrow(const HFSUniStr255& u)
{
    std::string s;
    for (int i = 0; i < u.length; i++) s += (char)u.unicode[i];
    return s;
}

inline std::vector<uint16_t> Units(const std::u16string& s) { return std::vector<uint16_t>(s.begin(), s.end()); }

// A folder of its own under the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "marlet-tl-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data())) fPath = buffer.data();
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!fPath.empty()) std::filesystem::remove_all(fPath, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder as the system names folders: a full path ending in "/".
    HFSUniStr255 Folder() const { return Uni(fPath + "/"); }
    std::string Path(const std::string& name) const { return fPath + "/" + name; }

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(Path(name), std::ios::binary);
        out << bytes;
    }
    void MakeFolder(const std::string& name) const { std::filesystem::create_directories(Path(name)); }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string fPath;
};
