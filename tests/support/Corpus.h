// The corpus of real documents sits beside the clone (../shared/corpus); a clone without
// it still runs every other test, and the corpus tests say where they looked.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#ifndef MARLET_CORPUS
#define MARLET_CORPUS ""
#endif

// Skips the running test when the corpus folder (or its sub-folder) is missing.
#define SKIP_WITHOUT_CORPUS(sub)                                                                  \
    do {                                                                                          \
        std::filesystem::path where_ = std::filesystem::path(MARLET_CORPUS) / (sub);              \
        if (!std::filesystem::is_directory(where_)) GTEST_SKIP() << "no corpus folder " << where_.string(); \
    } while (0)
