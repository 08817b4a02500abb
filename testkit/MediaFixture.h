// Test fixture: a scratch media folder with the sample media, the shipped
// DLL loaded from it as a setup program loads it, and a machine without
// the installed state before and after each test.
#ifndef ARRAYMON_TESTKIT_MEDIAFIXTURE_H
#define ARRAYMON_TESTKIT_MEDIAFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"

class MediaTest : public ::testing::Test {
protected:
    // name: the scratch folder's. load false leaves the DLL out, for tests
    // that load it afresh for each case (LoadModule). displayNames: the
    // Startup shortcuts the tests may leave besides the shipped name's.
    explicit MediaTest(const std::string& name, bool load = true,
                       const std::vector<std::string>& displayNames = std::vector<std::string>());
    void SetUp() override;
    void TearDown() override;

    // A fresh load of the DLL from the media folder.
    std::unique_ptr<LoadedModule> LoadModule() const;
    // Lays the media out anew, leaving the DLL in place.
    bool RemakeMedia(bool withLibraries);

    ScratchFolder media_;
    std::unique_ptr<LoadedModule> module_; // null when not loaded
    std::vector<std::string> displayNames_;
};

#endif
