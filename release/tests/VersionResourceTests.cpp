// The version resource of the built DLL, read back as an installer or
// Explorer reads it: through version.dll, which only this test imports.
// The values are the released ones the READMEs document, written here: a
// resource built from the wrong numbers or names fails whatever the build
// generated.
#include <gtest/gtest.h>

#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"

namespace {

// The bin copy is the one the other tests load; the media copy, built with
// the sample media, the one a setup program ships.
std::vector<std::string> ShippedCopies()
{
    std::vector<std::string> copies;
    copies.push_back(BuiltDllPath());
#ifdef ARRAYMON_WITH_MEDIA
    copies.push_back(ProgramFolder() + "\\..\\media\\ArraymonSetup.dll");
#endif
    return copies;
}

bool ReadVersionInfo(const std::string& path, std::vector<char>* block)
{
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0)
        return false;
    block->assign(size, 0);
    return GetFileVersionInfoA(path.c_str(), 0, size, &(*block)[0]) != FALSE;
}

// "" when the value is missing.
std::string QueryString(std::vector<char>* block, const std::string& translation,
                        const char* name)
{
    std::string key = "\\StringFileInfo\\" + translation + "\\" + name;
    char* value = 0;
    UINT length = 0;
    if (!VerQueryValueA(&(*block)[0], key.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == 0)
        return "";
    return std::string(value);
}

// Release 1.0.0: file and product version 1.0.0.0.
TEST(VersionResource, FixedInfoCarriesTheReleaseVersionOfARetailDll)
{
    const DWORD high = 0x00010000; // 1.0
    const DWORD low = 0x00000000;  // .0.0
    std::vector<std::string> copies = ShippedCopies();
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i]);
        std::vector<char> block;
        ASSERT_TRUE(ReadVersionInfo(copies[i], &block)) << "no version resource, error "
                                                        << GetLastError();
        VS_FIXEDFILEINFO* fixed = 0;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(&block[0], "\\", reinterpret_cast<void**>(&fixed), &length));
        ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), length);
        EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
        EXPECT_EQ(high, fixed->dwFileVersionMS) << "file version, high word pair";
        EXPECT_EQ(low, fixed->dwFileVersionLS) << "file version, low word pair";
        EXPECT_EQ(high, fixed->dwProductVersionMS) << "product version, high word pair";
        EXPECT_EQ(low, fixed->dwProductVersionLS) << "product version, low word pair";
        EXPECT_EQ(static_cast<DWORD>(VFT_DLL), fixed->dwFileType);
        EXPECT_EQ(static_cast<DWORD>(VOS__WINDOWS32), fixed->dwFileOS) << "a 32-bit Windows module of both families";
        EXPECT_EQ(0u, fixed->dwFileFlags & fixed->dwFileFlagsMask)
            << "no debug, prerelease, patched or private build flag";
    }
}

struct StringCase {
    const char* name;
    std::string expected;
};

TEST(VersionResource, StringsNameTheMakerTheProductAndTheFile)
{
    const StringCase cases[] = {
        {"CompanyName", "Quenlo"},
        {"ProductName", "Arraymon"},
        {"FileDescription", "Arraymon setup library"},
        {"InternalName", "ArraymonSetup.dll"},
        {"OriginalFilename", "ArraymonSetup.dll"},
        {"LegalCopyright", "Copyright (C) 2026 Quenlo"},
        {"FileVersion", "1.0.0"},
        {"ProductVersion", "1.0.0"},
    };
    std::vector<std::string> copies = ShippedCopies();
    for (size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i]);
        std::vector<char> block;
        ASSERT_TRUE(ReadVersionInfo(copies[i], &block));
        // The strings are found through the translation the resource names.
        WORD* translation = 0;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueA(&block[0], "\\VarFileInfo\\Translation",
                                   reinterpret_cast<void**>(&translation), &length));
        ASSERT_EQ(4u, length);
        EXPECT_EQ(0x0409, translation[0]) << "language";
        EXPECT_EQ(1252, translation[1]) << "code page";
        char key[9];
        sprintf(key, "%04x%04x", translation[0], translation[1]);
        for (size_t j = 0; j < sizeof cases / sizeof cases[0]; ++j)
            EXPECT_EQ(cases[j].expected, QueryString(&block, key, cases[j].name))
                << "string " << cases[j].name;
    }
}

// The 64-bit runs must really run under WoW64, or they prove nothing.
TEST(VersionResource, RunsUnderWow64ExactlyInThe64BitPrefix)
{
    const char* expect = getenv("ARRAYMON_EXPECT_WIN64");
    bool expected = expect != 0 && expect[0] == '1';
    typedef BOOL(WINAPI * IsWow64ProcessCall)(HANDLE, BOOL*);
    IsWow64ProcessCall isWow64 = reinterpret_cast<IsWow64ProcessCall>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process"));
    BOOL wow64 = FALSE;
    if (isWow64 != 0) {
        ASSERT_TRUE(isWow64(GetCurrentProcess(), &wow64));
    }
    EXPECT_EQ(expected, wow64 != FALSE);
}

} // namespace
