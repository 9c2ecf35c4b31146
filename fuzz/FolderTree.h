// An input written as a small folder tree: members are separated by 0 bytes, each a path
// line then its content. Paths keep to plain names below the tree (no "..", no absolute
// paths, a few levels), so the input cannot reach outside its folder.
#pragma once
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

struct Member {
    std::string path;
    std::string content;
};

inline std::string CleanPath(const std::string& raw)
{
    std::string out, part;
    int depth = 0;
    auto flush = [&]() {
        if (part.empty() || part == "." || part == "..") {
            part.clear();
            return;
        }
        if (!out.empty()) out += '/';
        out += part;
        part.clear();
        depth++;
    };
    for (char c : raw) {
        if (c == '/') {
            flush();
            if (depth >= 5) break;
        } else if (std::isalnum((unsigned char)c) || c == '_' || c == '.' || c == '-' || c == '[' || c == ']') {
            if (part.size() < 40) part += c;
        }
    }
    if (depth < 5) flush();
    return out;
}

inline std::vector<Member> Members(const uint8_t* data, size_t size)
{
    std::vector<Member> members;
    std::string all((const char*)data, size);
    size_t at = 0;
    while (at <= all.size() && members.size() < 16) {
        size_t end = all.find('\0', at);
        if (end == std::string::npos) end = all.size();
        std::string one = all.substr(at, end - at);
        size_t line = one.find('\n');
        if (line != std::string::npos) {
            std::string path = CleanPath(one.substr(0, line));
            if (!path.empty()) members.push_back({path, one.substr(line + 1)});
        }
        at = end + 1;
    }
    return members;
}

// The tree under root, emptied first; a member whose path runs into a file of another
// member is left out.
inline void WriteTree(const std::string& root, const std::vector<Member>& members)
{
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(root, ec);
    for (const Member& m : members) {
        std::filesystem::path p = std::filesystem::path(root) / m.path;
        std::filesystem::create_directories(p.parent_path(), ec);
        if (ec) continue;
        if (std::filesystem::is_directory(p, ec)) continue;
        FILE* f = std::fopen(p.c_str(), "wb");
        if (!f) continue;
        std::fwrite(m.content.data(), 1, m.content.size(), f);
        std::fclose(f);
    }
}

} // namespace fuzz
