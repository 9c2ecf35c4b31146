// A scratch home for a whole test program that runs the application's start-up: the user's
// folders, the preferences and the private temporary folder of the intermediate documents,
// with nothing opened after a conversion.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "BFolders.h"
#include "BPreferences.h"
#include "BResources.h"
#include "Marlet.h"
#include "TestFolder.h"

class ScratchHomeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        fHome = new CTestFolder;
        setenv("HOME", fHome->Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (fHome->Path() + ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (fHome->Path() + ".cache").c_str(), 1);
        mkdir((fHome->Path() + "run").c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", (fHome->Path() + "run").c_str(), 1);
        setenv("LC_ALL", "C", 1);
        unsetenv("LANGUAGE");
        BReloadResources();
        GetEncodingAndLanguage();
        GetBaseFolder();
        GetTempFolder();
        GetWorkFolder();
        GetLogsFolder();
        DoStart();
        gPreferences.docx.openAfter = kOpenNothing;
        gPreferences.xlsx.openAfter = kOpenNothing;
    }
    void TearDown() override { delete fHome; }
    CTestFolder* fHome = nullptr;
};
