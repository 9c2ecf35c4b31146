// What every fuzz target shares: a quiet, locale-free start, a private scratch folder and
// invariant checks that stop the run like a sanitizer does.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "BFormat.h"
#include "BResources.h"
#include "PackageFixtures.h"

namespace fuzz {

inline void QuietXML(void*, const char*, ...) {}
inline void QuietStructured(void*, xmlError*) {}

// The number formats read the C locale's conventions; libxml2's complaints about broken
// parts would drown libFuzzer's own output.
inline void Start()
{
    static bool done = false;
    if (done) return;
    done = true;
    setenv("LC_ALL", "C", 1);
    setenv("MARLET_TEST", "1", 1);
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, QuietXML);
    xmlSetStructuredErrorFunc(nullptr, QuietStructured);
    BReloadResources();
    ExFormat::ReadINTLRecords();
}

// The scratch folder of this process, kept for the whole run.
inline fixtures::TempDir& Scratch()
{
    static fixtures::TempDir dir;
    return dir;
}

// Seeds a target makes itself with the project's own writers: written into the folder that
// $MARLET_FUZZ_SEEDS names (the seed gathering sets it), nowhere otherwise.
inline void Seed(const std::string& name, const std::string& bytes)
{
    const char* dir = std::getenv("MARLET_FUZZ_SEEDS");
    if (!dir || !*dir) return;
    std::string path = std::string(dir) + "/builtin-" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

[[noreturn]] inline void Broken(const char* what, const char* file, int line)
{
    std::fprintf(stderr, "invariant broken at %s:%d: %s\n", file, line, what);
    std::abort();
}

} // namespace fuzz

// An invariant of the output: its breach is a finding like a crash.
#define FUZZ_CHECK(cond) \
    do { \
        if (!(cond)) fuzz::Broken(#cond, __FILE__, __LINE__); \
    } while (0)
