// Helpers of the package tests: temporary folders, names as HFSUniStr255 and zips built with
// the zip library's writer.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/zip.h>
#include <zlib.h>

#include "BString.h"

namespace fixtures {

inline HFSUniStr255 HFS(std::string const& utf8)
{
    // Test paths are ASCII.
    HFSUniStr255 s;
    std::memset(&s, 0, sizeof s);
    for (unsigned char c : utf8) {
        if (s.length == 255) break;
        s.unicode[s.length++] = c;
    }
    return s;
}

// A private folder removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        char templ[] = "/tmp/marlet-pkg-XXXXXX";
        char* p = mkdtemp(templ);
        if (p) fPath = std::string(p) + "/";
    }
    ~TempDir()
    {
        if (!fPath.empty())
            nftw(fPath.c_str(), [](char const* p, struct stat const*, int, struct FTW*) { return remove(p); }, 16,
                 FTW_DEPTH | FTW_PHYS);
    }
    std::string const& Path() const { return fPath; }
    std::string operator/(std::string const& name) const { return fPath + name; }
    HFSUniStr255 Folder() const { return HFS(fPath); }

    // Writes a file, making the folders on its way.
    void Write(std::string const& rel, std::string const& data) const
    {
        std::string full = fPath + rel;
        for (size_t i = fPath.size(); i < full.size(); i++)
            if (full[i] == '/') mkdir(full.substr(0, i).c_str(), 0700);
        FILE* f = std::fopen(full.c_str(), "wb");
        if (!f) return;
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
    }

private:
    std::string fPath;
};

// A zip written member by member.
class ZipBuilder {
public:
    explicit ZipBuilder(std::string const& path) : fZip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE)) {}
    ~ZipBuilder() { Close(); }
    bool Ok() const { return fZip != nullptr; }

    void Add(std::string const& name, std::string const& data, int level = Z_DEFAULT_COMPRESSION)
    {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        zipOpenNewFileInZip64(fZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, level ? Z_DEFLATED : 0,
                              level, data.size() >= 0xffffffffu ? 1 : 0);
        zipWriteInFileInZip(fZip, data.data(), (unsigned)data.size());
        zipCloseFileInZip(fZip);
    }

    // A member whose central record declares the given size and checksum, whatever the
    // compressed bytes hold.
    void AddLying(std::string const& name, std::string const& content, uint32_t declaredSize, uint32_t crc)
    {
        AddRaw(name, RawDeflate(content), declaredSize, crc);
    }

    // A member stored as deflated with the given bytes as its compressed data, which need
    // not inflate.
    void AddRaw(std::string const& name, std::string const& raw, uint32_t declaredSize, uint32_t crc)
    {
        zip_fileinfo info;
        std::memset(&info, 0, sizeof info);
        zipOpenNewFileInZip2(fZip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                             Z_DEFAULT_COMPRESSION, 1);
        zipWriteInFileInZip(fZip, raw.data(), (unsigned)raw.size());
        zipCloseFileInZipRaw(fZip, declaredSize, crc);
    }

    void Close()
    {
        if (fZip) zipClose(fZip, nullptr);
        fZip = nullptr;
    }

    static uint32_t Crc(std::string const& data)
    {
        return (uint32_t)crc32(0, (Bytef const*)data.data(), (uInt)data.size());
    }

private:
    static std::string RawDeflate(std::string const& content)
    {
        z_stream z;
        std::memset(&z, 0, sizeof z);
        deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&z, content.size()) + 16, '\0');
        z.next_in = (Bytef*)content.data();
        z.avail_in = (uInt)content.size();
        z.next_out = (Bytef*)out.data();
        z.avail_out = (uInt)out.size();
        deflate(&z, Z_FINISH);
        out.resize(z.total_out);
        deflateEnd(&z);
        return out;
    }

    zipFile fZip;
};

} // namespace fixtures
