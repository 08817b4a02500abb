#include "testkit/Windows98Answers.h"

namespace {

// The stubs: the arguments are taken off the stack as the real calls do
// (three or four), nothing is written.
DWORD WINAPI FailThreeArguments(void*, void*, DWORD)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

HANDLE WINAPI FailSearch(LPCWSTR, LPWIN32_FIND_DATAW)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FailFolderLookup(HWND, LPWSTR, int, BOOL)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

void* const THREE = reinterpret_cast<void*>(FailThreeArguments);

int g_open;

} // namespace

Windows98Answers::Windows98Answers(HMODULE module)
    : moduleName_(module, "kernel32.dll", "GetModuleFileNameW", THREE),
      shortPath_(module, "kernel32.dll", "GetShortPathNameW", THREE),
      wideSearch_(module, "kernel32.dll", "FindFirstFileW", reinterpret_cast<void*>(FailSearch)),
      moveFileEx_(module, "kernel32.dll", "MoveFileExA", THREE),
      folderPath_(module, "shell32.dll", "SHGetSpecialFolderPathW",
                  reinterpret_cast<void*>(FailFolderLookup))
{
    ++g_open;
}

Windows98Answers::~Windows98Answers()
{
    --g_open;
}

bool AnswersAsWindows98()
{
    return g_open != 0;
}

bool Windows98Answers::Active() const
{
    return moduleName_.Active() && shortPath_.Active() && wideSearch_.Active() &&
           moveFileEx_.Active() && folderPath_.Active();
}

int Windows98Answers::Lookups() const
{
    return moduleName_.lookups + shortPath_.lookups + wideSearch_.lookups + moveFileEx_.lookups +
           folderPath_.lookups;
}
