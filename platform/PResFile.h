// A resource file held in memory: the layout of the desktop system's resource
// forks (header, data, map), read from and written to a byte string.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class PResFile {
public:
    struct Resource {
        uint32_t type = 0;
        int16_t id = 0;
        uint8_t attributes = 0;
        std::string name; // at most 255 bytes
        std::vector<uint8_t> data;
    };

    // Empty input gives an empty file; a damaged layout answers -199.
    int16_t Parse(const std::vector<uint8_t>& bytes);
    // The file's bytes; a map that cannot be laid out (data beyond 16 MB) answers -34.
    int16_t Serialize(std::vector<uint8_t>& bytes) const;

    short Count(uint32_t type) const;
    // index counts from 1 among the resources of the type.
    const Resource* Index(uint32_t type, short index) const;
    const Resource* Find(uint32_t type, short id) const;
    const Resource* Find(uint32_t type, const std::string& name) const;
    bool Remove(uint32_t type, short id);
    bool Remove(uint32_t type, const std::string& name);
    void Add(Resource r);
    size_t Size() const { return fItems.size(); }

private:
    std::vector<Resource> fItems;
};
