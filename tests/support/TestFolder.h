// A fresh folder under /tmp for one test, removed with everything in it afterwards.
#pragma once
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Creates a uniquely named directory when constructed and deletes the whole tree when destroyed,
// so the test's files live exactly as long as the object. The stored path ends in a slash, so
// operator/ can join names by plain concatenation; an empty path means creation failed, and the
// destructor then removes nothing.
class CTestFolder {
public:
    CTestFolder()
    {
        // mkdtemp fills in the X's in place and returns this same local array, hence a writable
        // buffer and a copy into fPath.
        char tmpl[] = "/tmp/marlet-test-XXXXXX";
        const char* made = mkdtemp(tmpl);
        fPath = made ? std::string(made) + "/" : std::string();
    }
    ~CTestFolder()
    {
        if (!fPath.empty()) Remove(fPath.substr(0, fPath.size() - 1));
    }
    // A copy would remove the same folder a second time, perhaps while the other object still uses
    // it.
    CTestFolder(const CTestFolder&) = delete;
    CTestFolder& operator=(const CTestFolder&) = delete;

    // The folder's path, ending in "/".
    const std::string& Path() const { return fPath; }
    std::string operator/(const std::string& name) const { return fPath + name; }

    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static bool Exists(const std::string& path)
    {
        struct stat st;
        return lstat(path.c_str(), &st) == 0;
    }

private:
    static void Remove(const std::string& path)
    {
        struct stat st;
        // lstat does not follow links, so a link to a directory is unlinked itself and its target
        // stays untouched.
        if (lstat(path.c_str(), &st) != 0) return;
        if (S_ISDIR(st.st_mode)) {
            if (DIR* d = opendir(path.c_str())) {
                while (struct dirent* e = readdir(d))
                    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) Remove(path + "/" + e->d_name);
                closedir(d);
            }
            // rmdir takes only an empty directory, so the entries go first.
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }
    std::string fPath;
};
