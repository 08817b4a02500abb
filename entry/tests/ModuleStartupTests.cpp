// Module start-up: a module whose own file name does not fit 260 bytes
// records no source folder, so install copies nothing rather than reading
// media from the folder that a cut-down name points at.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <string>

#include "entry/ArraymonSetup.h"
#include "entry/SourceFolder.h"
#include "testkit/FolderFakes.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/LoadedModule.h"
#include "testkit/ProcAddressFake.h"
#include "testkit/TestFiles.h"
#include "testkit/Windows98.h"
#include "testkit/Windows98Answers.h"

namespace {

class LongModulePathTest : public ::testing::Test {
protected:
    LongModulePathTest() : root_("long-module"), module_(0), loadError_(0) {}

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
        loadError_ = module_ == 0 ? GetLastError() : 0;
    }

    void TearDown() override
    {
        if (module_ != 0)
            FreeLibrary(module_);
        RemoveTree("\\\\?\\" + root_.Path() + "\\" + std::string(240, 'd'));
        RemoveInstalledState();
    }

    ScratchFolder root_;
    HMODULE module_;
    DWORD loadError_;
    std::string installFolder_;
};

TEST_F(LongModulePathTest, InstallCopiesNothingWhenTheModuleNameDidNotFit)
{
    ASSERT_NE(nullptr, module_) << "expected the DLL to load from a path past 260 bytes, error "
                                << loadError_;
    ArraymonOperation install =
        reinterpret_cast<ArraymonOperation>(GetProcAddress(module_, "InstallArraymon"));
    ASSERT_NE(nullptr, install);
    LONG selector = 0;
    EXPECT_EQ(-1, install(0, &selector, "QUENLO ARRAYMON"));
    EXPECT_FALSE(PathExists(installFolder_ + "\\arraymon.exe"));
    EXPECT_FALSE(PathExists(ShellFolder(CSIDL_COMMON_STARTUP) + "\\QUENLO ARRAYMON.lnk"));
}

// Whether the short name is asked for (where the ANSI name is not the wide
// one), and what the lookup answers.
struct ShortNameAnswer {
    bool asked;
    ShortNameFake::Answer answer;
    std::wstring name; // for SCRIPTED
};

// Not asked; asked on a volume without short names, which answers the long
// name again.
const ShortNameAnswer NOT_ASKED = {false, ShortNameFake::LONG_FORM, L""};
const ShortNameAnswer SHORT_NAMES_OFF = {true, ShortNameFake::LONG_FORM, L""};

ShortNameAnswer ScriptedShortName(const std::wstring& name)
{
    ShortNameAnswer answer = {true, ShortNameFake::SCRIPTED, name};
    return answer;
}

// What GetModuleFileNameA answers, in the two ways systems report a name
// that does not fit: cut with a terminator, or cut without one; and what
// the run-time lookup of GetModuleFileNameW answers beside it.
struct NameAnswer {
    const char* what;
    std::string name;
    bool terminated;   // false: the whole buffer filled, no terminator
    std::wstring wide; // empty: name in UTF-16, as the system would give it
    std::string recorded;
    // On the 98/Me family, which names its files in the code page: its
    // ANSI name is the file itself, and no wide name is asked for.
    std::string recorded98;
    ShortNameAnswer shortName;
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

// The wide name as the system gives it: cut, with a terminator, when it
// does not fit.
DWORD WINAPI AnswerWideModuleName(HMODULE, LPWSTR buffer, DWORD size)
{
    std::wstring name = g_answer->wide.empty() ? Wide(g_answer->name) : g_answer->wide;
    DWORD length = static_cast<DWORD>(name.size());
    if (length < size) {
        memcpy(buffer, name.c_str(), (length + 1) * sizeof(WCHAR));
        return length;
    }
    memcpy(buffer, name.c_str(), (size - 1) * sizeof(WCHAR));
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

TEST(RecordSourceFolderTest, RecordsOnlyAWholeModuleName)
{
    std::string cutInsideAName = "C:\\media\\" + std::string(260, 'd') + "\\ArraymonSetup.dll";
    std::string fits = "C:\\" + std::string(238, 'm') + "\\ArraymonSetup.dll";
    // Greek letters that code page 1252 lacks: its ANSI answer is a
    // best-fit look-alike or question marks, which name other folders.
    const std::wstring greek = L"C:\\accept\\\x03A6\x03B1\x03C3\x03B5\x03C3\\media\\ArraymonSetup.dll";
    const NameAnswer answers[] = {
        {"a whole name", "D:\\setup\\ArraymonSetup.dll", true, L"", "D:\\setup", "D:\\setup",
         NOT_ASKED},
        {"the root of a drive", "D:\\ArraymonSetup.dll", true, L"", "D:", "D:", NOT_ASKED},
        {"259 bytes", fits, true, L"", fits.substr(0, fits.rfind('\\')),
         fits.substr(0, fits.rfind('\\')), NOT_ASKED},
        {"cut, with a terminator", cutInsideAName, true, L"", "", "", NOT_ASKED},
        {"cut, without a terminator", cutInsideAName, false, L"", "", "", NOT_ASKED},
        {"a letter of the code page", "C:\\Caf\xE9\\ArraymonSetup.dll", true,
         L"C:\\Caf\x00E9\\ArraymonSetup.dll", "C:\\Caf\xE9", "C:\\Caf\xE9", NOT_ASKED},
        {"a best-fit look-alike", "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true, greek,
         "", "C:\\accept\\Fases\\media", SHORT_NAMES_OFF},
        {"question marks", "C:\\accept\\?????\\media\\ArraymonSetup.dll", true, greek, "",
         "C:\\accept\\?????\\media", SHORT_NAMES_OFF},
        {"another case of the same letters", "C:\\SETUP\\ArraymonSetup.dll", true,
         L"C:\\setup\\ArraymonSetup.dll", "", "C:\\SETUP", SHORT_NAMES_OFF},
        // The short name, which the system made for the same file, is taken
        // where it is in the code page's letters.
        {"a look-alike with a short name", "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true,
         greek, "C:\\accept\\____~10E\\media", "C:\\accept\\Fases\\media",
         ScriptedShortName(L"C:\\accept\\____~10E\\media\\ARRAYM~1.DLL")},
        {"question marks with a short name", "C:\\accept\\?????\\media\\ArraymonSetup.dll", true,
         greek, "C:\\ACCEPT\\____~10E\\MEDIA", "C:\\accept\\?????\\media",
         ScriptedShortName(L"C:\\ACCEPT\\____~10E\\MEDIA\\ARRAYM~1.DLL")},
        {"a short name with a letter the code page lacks",
         "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true, greek, "",
         "C:\\accept\\Fases\\media",
         ScriptedShortName(L"C:\\accept\\\x03A6ASES~1\\media\\ARRAYM~1.DLL")},
        {"a short name with a best-fit look-alike of its own",
         "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true, greek, "",
         "C:\\accept\\Fases\\media",
         ScriptedShortName(L"C:\\accept\\\x0100SES~1\\media\\ARRAYM~1.DLL")},
        {"a short name of 260 characters", "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true,
         greek, "", "C:\\accept\\Fases\\media",
         ScriptedShortName(L"C:\\" + std::wstring(244, L'S') + L"\\ARRAYM~1.DLL")},
        {"the short lookup fails", "C:\\accept\\Fases\\media\\ArraymonSetup.dll", true, greek,
         "", "C:\\accept\\Fases\\media", {true, ShortNameFake::FAILURE, L""}},
        // The ANSI name fits, the wide one is cut: no whole name to compare.
        {"a wide name that does not fit", fits, true, Wide(fits) + L"\x00E9", "",
         fits.substr(0, fits.rfind('\\')), NOT_ASKED},
    };
    ASSERT_EQ(259u, fits.size());
    ASSERT_EQ(1252u, GetACP()) << "the look-alikes are those of code page 1252";
    // The system's answers (in the _win98 run, an NT system that reports
    // 98's version: the wide name is still asked for), and 98/Me's, whose
    // wide lookup is a stub: its names are ANSI, and the ANSI name stands.
    for (int answers98 = 0; answers98 < 2; ++answers98) {
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i) {
        const NameAnswer& answer = answers[i];
        SCOPED_TRACE(std::string(answer.what) + (answers98 ? ", 98/Me's answers" : ""));
        g_answer = &answer;
        ImportPatch patch(0, "kernel32.dll", "GetModuleFileNameA",
                          reinterpret_cast<void*>(AnswerModuleName));
        ASSERT_TRUE(patch.Active());
        ProcAddressFake wide(0, "kernel32.dll", "GetModuleFileNameW",
                             reinterpret_cast<void*>(AnswerWideModuleName));
        ASSERT_TRUE(wide.Active());
        ShortNameFake shortNames(0, answer.shortName.answer);
        ASSERT_TRUE(shortNames.Active());
        std::unique_ptr<Windows98Answers> stubs;
        if (answers98) {
            stubs.reset(new Windows98Answers(0));
            ASSERT_TRUE(stubs->Active());
        }
        std::wstring wideName = answer.wide.empty() ? Wide(answer.name) : answer.wide;
        shortNames.scripted[wideName] = answer.shortName.name;
        memset(g_sourceFolder, 'Z', sizeof g_sourceFolder);
        RecordSourceFolder(GetModuleHandleA(0));
        EXPECT_EQ(answers98 ? answer.recorded98 : answer.recorded,
                  std::string(g_sourceFolder, strnlen(g_sourceFolder, 260)));
        // A name cut in its ANSI form is unknown before any wide lookup.
        int lookups = !answers98 && answer.name.size() < 260 ? 1 : 0;
        EXPECT_EQ(lookups, wide.lookups) << "lookups of GetModuleFileNameW";
        size_t shortCalls = !answers98 && answer.shortName.asked ? 1 : 0;
        EXPECT_EQ(shortCalls, shortNames.calls.size()) << "calls of GetShortPathNameW";
        for (size_t k = 0; k < shortNames.calls.size(); ++k) {
            EXPECT_TRUE(wideName == shortNames.calls[k]) << "the short name of another path";
        }
    }
    }
}

} // namespace
