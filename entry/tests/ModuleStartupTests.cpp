// Module start-up: a module whose own file name does not fit 260 bytes
// records no source folder, so install copies nothing rather than reading
// media from the folder that a cut-down name points at.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "entry/ArraymonSetup.h"
#include "entry/SourceFolder.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"

namespace {

class LongModulePathTest : public ::testing::Test {
protected:
    LongModulePathTest() : root_("long-module"), module_(0) {}

    void SetUp() override
    {
        installFolder_ = InstallFolder();
        RemoveInstalledState();
        // The name cut to 260 bytes ends inside the long folder name, so its
        // folder part would be the scratch folder, which holds media to find.
        ASSERT_TRUE(MakeSampleMedia(root_.Path()));
        std::string folder = root_.Path() + "\\" + std::string(240, 'd');
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + Wide(folder)).c_str(), 0));
        std::string dll = folder + "\\ArraymonSetup.dll";
        ASSERT_GE(dll.size(), 260u);
        ASSERT_TRUE(CopyFileW(Wide(BuiltDllPath()).c_str(), (L"\\\\?\\" + Wide(dll)).c_str(),
                              FALSE));
        module_ = LoadLibraryW((L"\\\\?\\" + Wide(dll)).c_str());
    }

    void TearDown() override
    {
        if (module_ != 0)
            FreeLibrary(module_);
        RemoveTreeWide(L"\\\\?\\" + Wide(root_.Path() + "\\" + std::string(240, 'd')));
        RemoveInstalledState();
    }

    ScratchFolder root_;
    HMODULE module_;
    std::string installFolder_;
};

TEST_F(LongModulePathTest, InstallCopiesNothingWhenTheModuleNameDidNotFit)
{
    if (module_ == 0)
        GTEST_SKIP() << "this system loads no module from a path past 260 bytes";
    ArraymonOperation install =
        reinterpret_cast<ArraymonOperation>(GetProcAddress(module_, "InstallArraymon"));
    ASSERT_NE(nullptr, install);
    LONG selector = 0;
    EXPECT_EQ(-1, install(0, &selector, "QUENLO ARRAYMON"));
    EXPECT_FALSE(PathExists(installFolder_ + "\\arraymon.exe"));
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk"));
}

// What GetModuleFileNameA answers, in the two ways systems report a name
// that does not fit: cut with a terminator, or cut without one.
struct NameAnswer {
    const char* what;
    std::string name;
    bool terminated; // false: the whole buffer filled, no terminator
    std::string recorded;
};

const NameAnswer* g_answer;

DWORD WINAPI AnswerModuleName(HMODULE, LPSTR buffer, DWORD size)
{
    std::string name = g_answer->name;
    DWORD length = static_cast<DWORD>(name.size());
    if (length < size) {
        memcpy(buffer, name.c_str(), length + 1);
        return length;
    }
    if (g_answer->terminated) {
        memcpy(buffer, name.c_str(), size - 1);
        buffer[size - 1] = '\0';
    } else {
        memcpy(buffer, name.c_str(), size);
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

TEST(RecordSourceFolderTest, RecordsOnlyAWholeModuleName)
{
    std::string cutInsideAName = "C:\\media\\" + std::string(260, 'd') + "\\ArraymonSetup.dll";
    std::string fits = "C:\\" + std::string(238, 'm') + "\\ArraymonSetup.dll";
    const NameAnswer answers[] = {
        {"a whole name", "D:\\setup\\ArraymonSetup.dll", true, "D:\\setup"},
        {"the root of a drive", "D:\\ArraymonSetup.dll", true, "D:"},
        {"259 bytes", fits, true, fits.substr(0, fits.rfind('\\'))},
        {"cut, with a terminator", cutInsideAName, true, ""},
        {"cut, without a terminator", cutInsideAName, false, ""},
    };
    ASSERT_EQ(259u, fits.size());
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
        SCOPED_TRACE(answers[i].what);
        g_answer = &answers[i];
        ImportPatch patch(0, "kernel32.dll", "GetModuleFileNameA",
                          reinterpret_cast<void*>(AnswerModuleName));
        ASSERT_TRUE(patch.Active());
        memset(g_sourceFolder, 'Z', sizeof g_sourceFolder);
        RecordSourceFolder(GetModuleHandleA(0));
        EXPECT_EQ(answers[i].recorded, std::string(g_sourceFolder, strnlen(g_sourceFolder, 260)));
    }
}

} // namespace
