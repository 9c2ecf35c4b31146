// The zip writer of the benchmarks' generated packages.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include <minizip/zip.h>

namespace bench {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A zip package at path holding each part, deflated, in the order given.
inline void WritePackage(const std::string& path, const Parts& parts)
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    for (auto const& [name, data] : parts) {
        zip_fileinfo info{};
        zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0);
        zipWriteInFileInZip(zip, data.data(), (unsigned)data.size());
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

} // namespace bench
