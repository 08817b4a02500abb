// Test helper: 98/Me's answers to a module's run-time lookups of the calls
// that the 2000/XP family has and 98/Me has only as stubs, for the length
// of a scope: each lookup gets a stub that fails with
// ERROR_CALL_NOT_IMPLEMENTED, as 98/Me's kernel32 and shell32 do. With it a
// test runs the 98/Me branches in any prefix; Wine's win98 setting alone
// reports the version and keeps NT's calls, as a 2000/XP machine in the
// 95/98/Me compatibility mode does. Nests with ProcAddressFake: the later
// scope answers.
#ifndef ARRAYMON_TESTKIT_WINDOWS98ANSWERS_H
#define ARRAYMON_TESTKIT_WINDOWS98ANSWERS_H

#include <windows.h>

#include "testkit/ProcAddressFake.h"

class Windows98Answers {
public:
    // module 0: the test program, which links the toolkit.
    explicit Windows98Answers(HMODULE module);
    ~Windows98Answers();
    // True when every lookup named below goes through the stubs.
    bool Active() const;
    // How often a stub was handed out, over all functions.
    int Lookups() const;

private:
    Windows98Answers(const Windows98Answers&);
    Windows98Answers& operator=(const Windows98Answers&);
    // kernel32: GetModuleFileNameW, GetShortPathNameW, FindFirstFileW,
    // MoveFileExA; shell32: SHGetSpecialFolderPathW.
    ProcAddressFake moduleName_;
    ProcAddressFake shortPath_;
    ProcAddressFake wideSearch_;
    ProcAddressFake moveFileEx_;
    ProcAddressFake folderPath_;
};

// True while a Windows98Answers scope is open: the file-call fake's
// MoveFileExA then answers as 98/Me's stub whatever the files.
bool AnswersAsWindows98();

#endif
