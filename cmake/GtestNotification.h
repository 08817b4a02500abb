// GoogleTest's Notification needs std::mutex, which the win32 thread model
// of mingw-w64 lacks; this one waits on a Win32 event. Force-included into
// GoogleTest and the test programs with GTEST_HAS_NOTIFICATION_ set.
#ifndef ARRAYMON_GTEST_NOTIFICATION_H
#define ARRAYMON_GTEST_NOTIFICATION_H
#ifdef __cplusplus
#include <windows.h>

namespace testing {
namespace internal {

class Notification {
public:
    Notification() : event_(CreateEventA(0, TRUE, FALSE, 0)) {}
    ~Notification() { CloseHandle(event_); }
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;
    void Notify() { SetEvent(event_); }
    void WaitForNotification() { WaitForSingleObject(event_, INFINITE); }

private:
    HANDLE event_;
};

} // namespace internal
} // namespace testing
#endif
#endif
