// The shipped DLL's exports: names, ordinals, calling convention, imports,
// and the refusals of arguments that no operation can go on with.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "entry/ArraymonSetup.h"
#include "testkit/LoadedModule.h"
#include "testkit/TestFiles.h"
#include "testkit/ToolWindows.h"

// Calls a three-argument export through a __stdcall pointer and returns how
// far the stack pointer moved across the call: 0 when the callee removed
// its arguments itself.
extern "C" int MeasureStackAcrossCall(ArraymonOperation operation, DWORD unused,
                                      const LONG* selector, const char* name, LONG* result);
__asm__(".text\n"
        ".globl _MeasureStackAcrossCall\n"
        "_MeasureStackAcrossCall:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %esi\n"
        "    movl %esp, %esi\n"
        "    pushl 20(%ebp)\n"
        "    pushl 16(%ebp)\n"
        "    pushl 12(%ebp)\n"
        "    call *8(%ebp)\n"
        "    movl 24(%ebp), %ecx\n"
        "    movl %eax, (%ecx)\n"
        "    movl %esp, %eax\n"
        "    subl %esi, %eax\n"
        "    movl %esi, %esp\n"
        "    popl %esi\n"
        "    popl %ebp\n"
        "    ret\n");

// The same for the two-argument report export.
extern "C" int MeasureStackAcrossReport(ArraymonReportFunction report, char* buffer, DWORD size,
                                        DWORD* result);
__asm__(".text\n"
        ".globl _MeasureStackAcrossReport\n"
        "_MeasureStackAcrossReport:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %esi\n"
        "    movl %esp, %esi\n"
        "    pushl 16(%ebp)\n"
        "    pushl 12(%ebp)\n"
        "    call *8(%ebp)\n"
        "    movl 20(%ebp), %ecx\n"
        "    movl %eax, (%ecx)\n"
        "    movl %esp, %eax\n"
        "    subl %esi, %eax\n"
        "    movl %esi, %esp\n"
        "    popl %esi\n"
        "    popl %ebp\n"
        "    ret\n");

namespace {

const std::string g_toolTitle = UniqueTitle("ExportTest Tool");
const std::string g_stackTitle = UniqueTitle("ExportTest Stack");

struct ExportEntry {
    std::string name;
    WORD ordinal;
};

IMAGE_NT_HEADERS* NtHeaders(HMODULE module)
{
    BYTE* base = reinterpret_cast<BYTE*>(module);
    return reinterpret_cast<IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
}

std::vector<ExportEntry> ReadExports(HMODULE module)
{
    std::vector<ExportEntry> entries;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_NT_HEADERS* nt = NtHeaders(module);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    IMAGE_EXPORT_DIRECTORY* exports =
        reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    DWORD* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
    WORD* ordinals = reinterpret_cast<WORD*>(base + exports->AddressOfNameOrdinals);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        ExportEntry entry = {reinterpret_cast<char*>(base + names[i]),
                             static_cast<WORD>(ordinals[i] + exports->Base)};
        entries.push_back(entry);
    }
    EXPECT_EQ(3u, exports->NumberOfFunctions) << "functions exported (named or not)";
    return entries;
}

// One imported DLL: its name in capitals, and each function imported from
// it by name, or as "#ordinal" for one imported by ordinal.
struct ImportedDll {
    std::string name;
    std::vector<std::string> functions;
};

std::vector<ImportedDll> ReadImports(HMODULE module)
{
    std::vector<ImportedDll> dlls;
    BYTE* base = reinterpret_cast<BYTE*>(module);
    IMAGE_NT_HEADERS* nt = NtHeaders(module);
    IMAGE_DATA_DIRECTORY directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    IMAGE_IMPORT_DESCRIPTOR* import =
        reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
    for (; import->Name != 0; ++import) {
        ImportedDll dll;
        dll.name = reinterpret_cast<char*>(base + import->Name);
        std::transform(dll.name.begin(), dll.name.end(), dll.name.begin(), ::toupper);
        DWORD namesRva = import->OriginalFirstThunk != 0 ? import->OriginalFirstThunk
                                                          : import->FirstThunk;
        IMAGE_THUNK_DATA* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        for (; names->u1.AddressOfData != 0; ++names) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                dll.functions.push_back("#" + std::to_string(IMAGE_ORDINAL(names->u1.Ordinal)));
                continue;
            }
            IMAGE_IMPORT_BY_NAME* byName =
                reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            dll.functions.push_back(reinterpret_cast<char*>(byName->Name));
        }
        dlls.push_back(dll);
    }
    // Delay-loaded imports would escape the checks.
    EXPECT_EQ(0u, nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress);
    return dlls;
}

class ExportTest : public ::testing::Test {
protected:
    ExportTest() : media_("exports"), module_(media_.Path()) {}
    void SetUp() override { ASSERT_TRUE(module_.Loaded()); }
    ScratchFolder media_;
    LoadedModule module_;
};

TEST_F(ExportTest, ExportsExactlyTheTwoOperationsAndTheReportByNameAndOrdinal)
{
    // The names come in the export table's sorted order.
    std::vector<ExportEntry> entries = ReadExports(module_.Handle());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("GetArraymonSetupReport", entries[0].name);
    EXPECT_EQ(3, entries[0].ordinal);
    EXPECT_EQ("InstallArraymon", entries[1].name);
    EXPECT_EQ(1, entries[1].ordinal);
    EXPECT_EQ("UninstallArraymon", entries[2].name);
    EXPECT_EQ(2, entries[2].ordinal);
    EXPECT_EQ(GetProcAddress(module_.Handle(), "GetArraymonSetupReport"),
              GetProcAddress(module_.Handle(), MAKEINTRESOURCEA(3)));
    EXPECT_EQ(GetProcAddress(module_.Handle(), "InstallArraymon"),
              GetProcAddress(module_.Handle(), MAKEINTRESOURCEA(1)));
    EXPECT_EQ(GetProcAddress(module_.Handle(), "UninstallArraymon"),
              GetProcAddress(module_.Handle(), MAKEINTRESOURCEA(2)));
}

TEST_F(ExportTest, ImportsOnlySystemDllsOfWindows98And2000)
{
    const char* allowed[] = {"KERNEL32.DLL", "USER32.DLL", "SHELL32.DLL", "OLE32.DLL", "MSVCRT.DLL"};
    std::vector<ImportedDll> dlls = ReadImports(module_.Handle());
    EXPECT_FALSE(dlls.empty());
    for (size_t i = 0; i < dlls.size(); ++i) {
        bool known = false;
        for (size_t j = 0; j < sizeof allowed / sizeof allowed[0]; ++j)
            known = known || dlls[i].name == allowed[j];
        EXPECT_TRUE(known) << "imports " << dlls[i].name;
    }
}

// Every function the DLL may import: each was checked to be exported by
// that DLL on both Windows 98 SE and Windows 2000, so that the DLL loads on
// both families. A new import fails here until it has been checked against
// both and added. Functions that only some systems have (the wide shell
// and module lookups) are found at run time instead.
const char* const IMPORTABLE_FUNCTIONS[] = {
    "KERNEL32.DLL!CloseHandle",
    "KERNEL32.DLL!CopyFileA",
    "KERNEL32.DLL!CreateDirectoryA",
    "KERNEL32.DLL!CreateFileA",
    "KERNEL32.DLL!CreateMutexA",
    "KERNEL32.DLL!DeleteCriticalSection",
    "KERNEL32.DLL!DeleteFileA",
    "KERNEL32.DLL!EnterCriticalSection",
    "KERNEL32.DLL!FindClose",
    "KERNEL32.DLL!FindFirstFileA",
    "KERNEL32.DLL!FindNextFileA",
    "KERNEL32.DLL!FormatMessageA",
    "KERNEL32.DLL!FreeLibrary",
    "KERNEL32.DLL!GetACP",
    "KERNEL32.DLL!GetCurrentProcessId",
    "KERNEL32.DLL!GetEnvironmentVariableA",
    "KERNEL32.DLL!GetFileAttributesA",
    "KERNEL32.DLL!GetFileAttributesExA",
    "KERNEL32.DLL!GetFileSize",
    "KERNEL32.DLL!GetLastError",
    "KERNEL32.DLL!GetLocalTime",
    "KERNEL32.DLL!GetModuleFileNameA",
    "KERNEL32.DLL!GetModuleHandleA",
    "KERNEL32.DLL!GetProcAddress",
    "KERNEL32.DLL!GetTickCount",
    "KERNEL32.DLL!GetVersion",
    "KERNEL32.DLL!GetWindowsDirectoryA",
    "KERNEL32.DLL!InitializeCriticalSection",
    "KERNEL32.DLL!IsDBCSLeadByte",
    "KERNEL32.DLL!LeaveCriticalSection",
    "KERNEL32.DLL!LoadLibraryA",
    "KERNEL32.DLL!LocalAlloc",
    "KERNEL32.DLL!LocalFree",
    "KERNEL32.DLL!LockFile",
    "KERNEL32.DLL!MoveFileA",
    "KERNEL32.DLL!MultiByteToWideChar",
    "KERNEL32.DLL!OpenMutexA",
    "KERNEL32.DLL!OpenProcess",
    "KERNEL32.DLL!ReadFile",
    "KERNEL32.DLL!ReleaseMutex",
    "KERNEL32.DLL!RemoveDirectoryA",
    "KERNEL32.DLL!SetFileAttributesA",
    "KERNEL32.DLL!SetFilePointer",
    "KERNEL32.DLL!SetLastError",
    "KERNEL32.DLL!Sleep",
    "KERNEL32.DLL!TlsGetValue",
    "KERNEL32.DLL!UnlockFile",
    "KERNEL32.DLL!VirtualProtect",
    "KERNEL32.DLL!VirtualQuery",
    "KERNEL32.DLL!WaitForMultipleObjects",
    "KERNEL32.DLL!WaitForSingleObject",
    "KERNEL32.DLL!WideCharToMultiByte",
    "KERNEL32.DLL!WriteFile",
    "USER32.DLL!FindWindowA",
    "USER32.DLL!GetWindowThreadProcessId",
    "USER32.DLL!IsWindow",
    "USER32.DLL!SendMessageTimeoutA",
    "SHELL32.DLL!SHGetSpecialFolderPathA",
    "OLE32.DLL!CoCreateInstance",
    "OLE32.DLL!CoInitialize",
    "OLE32.DLL!CoUninitialize",
    // The C runtime of the mingw-w64 build (msvcrt.dll 6.0 on 98 SE, 6.1 on
    // 2000).
    "MSVCRT.DLL!_amsg_exit",
    "MSVCRT.DLL!_initterm",
    "MSVCRT.DLL!_iob",
    "MSVCRT.DLL!_lock",
    "MSVCRT.DLL!_unlock",
    "MSVCRT.DLL!abort",
    "MSVCRT.DLL!calloc",
    "MSVCRT.DLL!free",
    "MSVCRT.DLL!fwrite",
    "MSVCRT.DLL!memcpy",
    "MSVCRT.DLL!memmove",
    "MSVCRT.DLL!memset",
    "MSVCRT.DLL!realloc",
    "MSVCRT.DLL!strlen",
    "MSVCRT.DLL!strncmp",
    "MSVCRT.DLL!vfprintf",
};

TEST_F(ExportTest, ImportsOnlyFunctionsThatWindows98SEAnd2000BothExport)
{
    std::vector<ImportedDll> dlls = ReadImports(module_.Handle());
    EXPECT_FALSE(dlls.empty());
    const char* const* listEnd = IMPORTABLE_FUNCTIONS +
                                 sizeof IMPORTABLE_FUNCTIONS / sizeof IMPORTABLE_FUNCTIONS[0];
    for (size_t i = 0; i < dlls.size(); ++i) {
        EXPECT_FALSE(dlls[i].functions.empty()) << dlls[i].name;
        for (size_t k = 0; k < dlls[i].functions.size(); ++k) {
            std::string function = dlls[i].name + "!" + dlls[i].functions[k];
            bool listed = false;
            for (const char* const* f = IMPORTABLE_FUNCTIONS; f != listEnd; ++f)
                listed = listed || function == *f;
            EXPECT_TRUE(listed) << "imports " << function
                                << ", which is not on the list: check that Windows 98 SE and "
                                   "Windows 2000 both export it before adding it";
        }
    }
}

// The operations refuse arguments they cannot go on with: no command is
// sent to a window, whatever its title.
struct RefusalCase {
    const char* operation;
    bool nullSelector;
    const char* name;
};

const RefusalCase REFUSAL_CASES[] = {
    {"InstallArraymon", true, g_toolTitle.c_str()},
    {"InstallArraymon", false, 0},
    {"InstallArraymon", false, ""},
    {"UninstallArraymon", true, g_toolTitle.c_str()},
    {"UninstallArraymon", false, 0},
    {"UninstallArraymon", false, ""},
};

TEST_F(ExportTest, RefusesUnusableArgumentsWithoutSendingACommand)
{
    ToolWindowThread named(g_toolTitle.c_str(), NEVER_CLOSE);
    ToolWindowThread untitled("", NEVER_CLOSE);
    ASSERT_TRUE(named.Ready());
    ASSERT_TRUE(untitled.Ready());
    for (size_t i = 0; i < sizeof REFUSAL_CASES / sizeof REFUSAL_CASES[0]; ++i) {
        const RefusalCase& c = REFUSAL_CASES[i];
        ArraymonOperation operation = reinterpret_cast<ArraymonOperation>(
            GetProcAddress(module_.Handle(), c.operation));
        LONG selector = 0;
        EXPECT_EQ(-1, operation(0, c.nullSelector ? 0 : &selector, c.name))
            << c.operation << (c.nullSelector ? " with no selector" : "") << ", display name "
            << (c.name == 0 ? "null" : "\"" + std::string(c.name) + "\"");
    }
    EXPECT_EQ(0, named.Commands());
    EXPECT_EQ(0, untitled.Commands());
}

TEST_F(ExportTest, ExportsRemoveTheirOwnArguments)
{
    // A tool that never closes makes both operations give up after the
    // closing step, with nothing else done.
    ToolWindowThread tool(g_stackTitle.c_str(), NEVER_CLOSE);
    ASSERT_TRUE(tool.Ready());
    const char* names[] = {"InstallArraymon", "UninstallArraymon"};
    for (int byOrdinal = 0; byOrdinal < 2; ++byOrdinal) {
        for (int i = 0; i < 2; ++i) {
            FARPROC address = byOrdinal != 0
                                  ? GetProcAddress(module_.Handle(), MAKEINTRESOURCEA(i + 1))
                                  : GetProcAddress(module_.Handle(), names[i]);
            ASSERT_NE(nullptr, address);
            LONG selector = 0;
            LONG result = 0;
            int moved = MeasureStackAcrossCall(reinterpret_cast<ArraymonOperation>(address),
                                               0xDEADBEEF, &selector, g_stackTitle.c_str(), &result);
            EXPECT_EQ(0, moved) << names[i] << (byOrdinal ? " by ordinal" : " by name");
            EXPECT_EQ(-1, result) << names[i];
        }
    }
    EXPECT_EQ(4 * 1001, tool.Commands());
    for (int byOrdinal = 0; byOrdinal < 2; ++byOrdinal) {
        FARPROC address = byOrdinal != 0 ? GetProcAddress(module_.Handle(), MAKEINTRESOURCEA(3))
                                         : GetProcAddress(module_.Handle(), "GetArraymonSetupReport");
        ASSERT_NE(nullptr, address);
        char buffer[8];
        DWORD length = 0;
        int moved = MeasureStackAcrossReport(reinterpret_cast<ArraymonReportFunction>(address),
                                             buffer, sizeof buffer, &length);
        EXPECT_EQ(0, moved) << "GetArraymonSetupReport" << (byOrdinal ? " by ordinal" : " by name");
        EXPECT_NE(0u, length);
    }
}

} // namespace
