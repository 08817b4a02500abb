// Install through the shipped DLL onto a disk that fills during the copy:
// first over nothing, then over an older install. The install reports the
// failure, no cut file is left, and an older install still runs and holds
// the older media's bytes; once there is room, install completes and
// uninstall leaves nothing. Program Files is moved (through the registry)
// to drive S:, a 1 MiB volume that scripts/small-volume.sh mounts where
// the machine allows it; everywhere, the same steps also run with the
// disk's filling faked in the DLL's imports (each copy of a newer media
// file writes part of it, then fails as a full disk does).
#include <gtest/gtest.h>

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fstool/ResultCodes.h"
#include "testkit/FileCallFake.h"
#include "testkit/Hex.h"
#include "testkit/InstalledState.h"
#include "testkit/MediaFiles.h"
#include "testkit/MediaFixture.h"
#include "testkit/ProgramFiles.h"
#include "testkit/SetupLog.h"
#include "testkit/TestFiles.h"

namespace {

const char SMALL_DRIVE[] = "S:\\";
const char SMALL_DRIVE_ROOT[] = "S:"; // for joining names
const char MOVED_PROGRAM_FILES[] = "S:\\Program Files";
// Each newer media file is its older bytes and this many more: larger than
// the room left on the full volume.
const size_t NEWER_PADDING = 200 * 1024;
// The room the full volume keeps: enough for the older files, not for one
// newer one.
const ULONGLONG ROOM_WHEN_FULL = 150 * 1024;

// The sample tool the build made, a real program, for the older media.
std::string SampleTool()
{
    return ProgramFolder() + "\\..\\media\\utility\\arraymon.exe";
}

// True when drive S: is the small volume.
bool HasSmallVolume()
{
    ULARGE_INTEGER free, total, totalFree;
    return GetDiskFreeSpaceExA(SMALL_DRIVE, &free, &total, &totalFree) != FALSE &&
           total.QuadPart <= 1024 * 1024;
}

ULONGLONG FreeBytes(const std::string& drive)
{
    ULARGE_INTEGER free, total, totalFree;
    if (GetDiskFreeSpaceExA(drive.c_str(), &free, &total, &totalFree) == FALSE)
        return 0;
    return free.QuadPart;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, 0);
    CloseHandle(file);
    return ok != FALSE && written == bytes.size();
}

// Every file below folder, as "relative path (size bytes)", one a line.
std::string ListFiles(const std::string& folder)
{
    std::string out;
    VisitTree(folder, [&](const TreeEntry& entry) {
        if (!entry.IsFolder()) {
            std::string bytes;
            ReadWholeFile(entry.path, &bytes);
            out += entry.relative + " (" + std::to_string(bytes.size()) + " bytes)\n";
        }
        return true;
    });
    return out;
}

// Starts the installed tool with a title of its own, waits for its window
// and closes it with its exit command; "" when it ran and ended with 0.
std::string RunInstalledTool(const std::string& folder)
{
    const std::string title = "full volume tool " + std::to_string(GetCurrentProcessId());
    std::string line = "\"" + folder + "\\arraymon.exe\" \"" + title + "\"";
    PROCESS_INFORMATION process;
    if (!StartProgram(line, &process))
        return "the installed tool does not start: error " + std::to_string(GetLastError());
    std::string problem;
    HWND window = 0;
    for (int waited = 0; window == 0 && waited < 20000; waited += 50) {
        window = FindWindowA(0, title.c_str());
        if (window == 0)
            Sleep(50);
    }
    if (window == 0)
        problem = "the installed tool showed no window";
    else
        PostMessageA(window, WM_COMMAND, 0xE141, 0);
    DWORD code = 1;
    if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        problem += " the installed tool did not end";
    } else if (GetExitCodeProcess(process.hProcess, &code) == FALSE || code != 0) {
        problem += " the installed tool ended with " + std::to_string(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return problem;
}

// How the disk fills: the real small volume, or the copies cut in the
// DLL's imports.
enum Filling { SMALL_VOLUME, FAKED };

// Each test runs faked first, then on the real volume where there is one.
const Filling FILLINGS[] = {FAKED, SMALL_VOLUME};

const char* DescribeFilling(Filling filling)
{
    return filling == FAKED ? "a full disk faked in the imports"
                            : "Program Files on a small volume";
}

class FullVolumeTest : public MediaTest {
protected:
    FullVolumeTest() : MediaTest("full-volume-media") {}

    void TearDown() override
    {
        fake_.reset();
        module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
        if (!filler_.empty())
            DeleteFileA(filler_.c_str());
        MediaTest::TearDown();
    }

    // The older media: the sample tool and the sample texts.
    bool LayOutOlderMedia()
    {
        if (!RemakeMedia(true))
            return false;
        std::string tool;
        return ReadWholeFile(SampleTool(), &tool) && WriteBytes(media_ / "utility\\arraymon.exe", tool);
    }

    // The newer media: each file its older bytes and NEWER_PADDING more (the
    // tool still runs: the system reads no further than its image).
    bool LayOutNewerMedia()
    {
        if (!LayOutOlderMedia())
            return false;
        std::vector<std::string> files = MediaFilesOf(0);
        for (size_t i = 0; i < files.size(); ++i) {
            std::string bytes;
            if (!ReadWholeFile(media_ / files[i], &bytes) ||
                !WriteBytes(media_ / files[i], bytes + std::string(NEWER_PADDING, 'n')))
                return false;
        }
        return true;
    }

    // Fills the disk: on the small volume a filler file leaves
    // ROOM_WHEN_FULL; faked, each copy of a newer media file writes 64 KiB
    // of it and fails.
    bool FillDisk(Filling filling)
    {
        if (filling == FAKED) {
            fake_.reset(new FileCallFake(module_->Handle()));
            std::vector<std::string> files = MediaFilesOf(0);
            for (size_t i = 0; i < files.size(); ++i)
                fake_->cutCopies[media_ / files[i]] = 64 * 1024;
            return fake_->Patched("CopyFileA");
        }
        filler_ = std::string(SMALL_DRIVE) + "filler";
        ULONGLONG free = FreeBytes(SMALL_DRIVE);
        if (free <= ROOM_WHEN_FULL)
            return false;
        return WriteBytes(filler_, std::string(static_cast<size_t>(free - ROOM_WHEN_FULL), 'f')) &&
               FreeBytes(SMALL_DRIVE) <= ROOM_WHEN_FULL + 8192;
    }

    void FreeDisk()
    {
        fake_.reset();
        if (!filler_.empty())
            DeleteFileA(filler_.c_str());
    }

    // "" when the install folder holds exactly the media's files, each with
    // the media's bytes, and nothing else.
    std::string CompareWithMedia(const std::string& folder)
    {
        std::string problems;
        std::vector<std::string> files = MediaFilesOf(0);
        for (size_t i = 0; i < files.size(); ++i) {
            std::string name = files[i].substr(files[i].rfind('\\') + 1);
            std::string media, installed;
            ReadWholeFile(media_ / files[i], &media);
            if (!ReadWholeFile(folder + "\\" + name, &installed))
                problems += name + " is missing; ";
            else if (installed != media)
                problems += name + " holds " + std::to_string(installed.size()) +
                            " bytes, not the media's " + std::to_string(media.size()) + "; ";
        }
        if (ListFolder(folder).size() != files.size())
            problems += "the folder holds " + JoinNames(ListFolder(folder), ", ");
        return problems;
    }

    // For the small volume, moves Program Files onto it; false when the
    // filling cannot be tested here (there is no such volume, said so, or
    // the move failed, a failure).
    bool PlaceProgramFiles(Filling filling, std::unique_ptr<ProgramFilesMove>* moved)
    {
        if (filling != SMALL_VOLUME)
            return true;
        if (!HasSmallVolume()) {
            printf("No small volume at S: (scripts/small-volume.sh could not mount one "
                   "here): only the faked full disk was tested.\n");
            return false;
        }
        EXPECT_TRUE(MakeFolders(MOVED_PROGRAM_FILES));
        moved->reset(new ProgramFilesMove(MOVED_PROGRAM_FILES));
        std::string problem = (*moved)->Check();
        EXPECT_EQ("", problem);
        return problem.empty();
    }

    std::unique_ptr<FileCallFake> fake_;
    std::string filler_;
};

TEST_F(FullVolumeTest, AFullDiskLeavesNoCutFileAndKeepsTheOlderInstall)
{
    for (Filling filling : FILLINGS) {
        SCOPED_TRACE(DescribeFilling(filling));
        std::unique_ptr<ProgramFilesMove> moved;
        if (!PlaceProgramFiles(filling, &moved))
            continue;
        const std::string folder = InstallFolder();
        ASSERT_EQ(0, module_->Uninstall(0, SHIPPED_DISPLAY_NAME));

        // Over nothing.
        ASSERT_TRUE(LayOutNewerMedia());
        ASSERT_TRUE(FillDisk(filling));
        SetLastError(0xdeadbeef);
        LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
        EXPECT_EQ(Hex(RC_COPY_FILE_FAILED), Hex(result)) << "over nothing";
        EXPECT_EQ("", ListFiles(folder)) << "files left in " << folder << " over nothing";
        FreeDisk();

        // The older install, then the newer media on a full disk.
        ASSERT_TRUE(LayOutOlderMedia());
        ASSERT_EQ(0, module_->Install(0, SHIPPED_DISPLAY_NAME));
        ASSERT_EQ("", CompareWithMedia(folder));
        ASSERT_TRUE(LayOutNewerMedia());
        ASSERT_TRUE(FillDisk(filling));
        SetLastError(0xdeadbeef);
        result = module_->Install(0, SHIPPED_DISPLAY_NAME);
        FreeDisk();
        EXPECT_EQ(Hex(RC_COPY_FILE_FAILED), Hex(result)) << "over the older install";
        ASSERT_TRUE(LayOutOlderMedia());
        EXPECT_EQ("", CompareWithMedia(folder)) << "the older install was touched";
        EXPECT_EQ("", RunInstalledTool(folder));
        EXPECT_EQ("", ListMissingInstalled(0, SHIPPED_DISPLAY_NAME));

        // With room again: the newer install, then nothing left.
        ASSERT_TRUE(LayOutNewerMedia());
        EXPECT_EQ(0, module_->Install(0, SHIPPED_DISPLAY_NAME));
        EXPECT_EQ("", CompareWithMedia(folder));
        EXPECT_EQ("", RunInstalledTool(folder));
        EXPECT_EQ(0, module_->Uninstall(0, SHIPPED_DISPLAY_NAME));
        EXPECT_FALSE(PathExists(folder)) << folder << " was left";
        if (filling == SMALL_VOLUME) {
            EXPECT_EQ("", ListFiles(SMALL_DRIVE_ROOT)) << "files left on the volume";
            RemoveTree(MOVED_PROGRAM_FILES);
        }
        EXPECT_EQ("", ListInstalledItems());
    }
}

// A setup stopped half way (killed, the machine switched off) may leave a
// partial copy beside its place, read-only as a media file is: the next
// install replaces it and leaves none, and uninstall removes it with the
// install folder.
TEST_F(FullVolumeTest, APartialCopyAStoppedSetupLeftIsReplacedAndRemoved)
{
    ASSERT_TRUE(LayOutOlderMedia());
    ASSERT_EQ(0, module_->Install(0, SHIPPED_DISPLAY_NAME));
    const std::string folder = InstallFolder();
    const std::string partial = StandInOf(folder + "\\arraymon.exe");
    for (int uninstall = 0; uninstall < 2; ++uninstall) {
        SCOPED_TRACE(uninstall ? "uninstall" : "install");
        ASSERT_TRUE(WriteTextFile(partial, "cut"));
        ASSERT_TRUE(GiveAttributes(partial, FILE_ATTRIBUTE_READONLY));
        SetLastError(0xdeadbeef);
        LONG result = uninstall ? module_->Uninstall(0, SHIPPED_DISPLAY_NAME)
                                : module_->Install(0, SHIPPED_DISPLAY_NAME);
        EXPECT_EQ(0, result);
        if (uninstall) {
            EXPECT_FALSE(PathExists(folder)) << folder << " was left";
        } else {
            EXPECT_EQ("", CompareWithMedia(folder));
        }
    }
}

bool HoldsText(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The end-to-end case a setup author meets: an install onto a full disk,
// then one with room, and an uninstall while a file is held open. The report
// names each file that could not be written and the system's reason; the
// log holds every file and shortcut of each call.
TEST_F(FullVolumeTest, TheReportAndTheLogNameEachFileOfAFullDiskAndOfAFileInUse)
{
    for (Filling filling : FILLINGS) {
        SCOPED_TRACE(DescribeFilling(filling));
        std::unique_ptr<ProgramFilesMove> moved;
        if (!PlaceProgramFiles(filling, &moved))
            continue;
        const std::string folder = InstallFolder();
        ScratchFolder logs("full-volume-log");
        const std::string log = logs / "setup.log";
        SetupLogScope scope(log.c_str());

        ASSERT_TRUE(LayOutNewerMedia());
        ASSERT_TRUE(FillDisk(filling));
        SetLastError(0xdeadbeef);
        LONG result = module_->Install(0, SHIPPED_DISPLAY_NAME);
        DWORD error = GetLastError();
        std::string fullReport = ReadSetupReport(module_->Handle());
        FreeDisk();
        EXPECT_EQ(Hex(RC_COPY_FILE_FAILED), Hex(result));
        EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), error) << "GetLastError()";
        std::string expected;
        const char* const copied[] = {"arraymon.chm", "arraymon.exe", "ctlBridge.dll"};
        const char* const media[] = {"utility\\arraymon.chm", "utility\\arraymon.exe",
                                     "utility\\win2000-xp\\ctlBridge.dll"};
        for (size_t i = 0; i < 3; ++i)
            expected += "copy: could not copy \"" + (media_ / media[i]) + "\" to \"" +
                        StandInOf(folder + "\\" + copied[i]) +
                        "\": RC_COPY_FILE_FAILED (0xE606F001); " +
                        SystemErrorText(ERROR_DISK_FULL) + "\r\n";
        EXPECT_EQ(expected, fullReport);
        printf("The report of the install onto a full disk:\n%s", fullReport.c_str());

        // With room: every file copied; then an uninstall with a file open.
        ASSERT_EQ(0, module_->Install(0, SHIPPED_DISPLAY_NAME));
        std::vector<std::string> shortcuts = InstalledShortcuts(0, SHIPPED_DISPLAY_NAME);
        const std::string held = folder + "\\arraymon.exe";
        HANDLE open = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0,
                                  0);
        ASSERT_NE(INVALID_HANDLE_VALUE, open);
        SetLastError(0xdeadbeef);
        result = module_->Uninstall(0, SHIPPED_DISPLAY_NAME);
        std::string inUseReport = ReadSetupReport(module_->Handle());
        CloseHandle(open);
        EXPECT_EQ(0, result) << "uninstall is best effort";
        EXPECT_EQ("removal: could not delete \"" + held + "\": RC_DELETE_REFUSED (0xE6010020); " +
                      SystemErrorText(ERROR_SHARING_VIOLATION) + "\r\n" +
                      "removal: could not remove folder \"" + folder +
                      "\": RC_DELETE_REFUSED (0xE6010091); " + SystemErrorText(ERROR_DIR_NOT_EMPTY) +
                      "\r\n",
                  inUseReport);
        printf("The report of the uninstall with a file in use:\n%s", inUseReport.c_str());
        EXPECT_EQ(std::vector<std::string>(1, "arraymon.exe"), ListFolder(folder));
        EXPECT_EQ(0, module_->Uninstall(0, SHIPPED_DISPLAY_NAME));
        EXPECT_FALSE(PathExists(folder)) << folder << " was left";

        // The log: four calls, each from its begin line to its end line.
        std::vector<SetupLogLine> lines;
        ASSERT_EQ("", ReadSetupLog(log, &lines));
        std::vector<std::string> texts = TextsOf(lines, GetCurrentProcessId());
        std::vector<std::vector<std::string>> calls;
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i].compare(0, 6, "begin ") == 0)
                calls.push_back(std::vector<std::string>());
            ASSERT_FALSE(calls.empty()) << texts[i];
            calls.back().push_back(texts[i]);
        }
        ASSERT_EQ(4u, calls.size());
        EXPECT_EQ("end InstallArraymon returned 0xE606F001 RC_COPY_FILE_FAILED", calls[0].back());
        EXPECT_EQ("end InstallArraymon returned 0x00000000 RC_SUCCESS", calls[1].back());
        EXPECT_EQ("end UninstallArraymon returned 0x00000000 RC_SUCCESS", calls[2].back());
        EXPECT_EQ("end UninstallArraymon returned 0x00000000 RC_SUCCESS", calls[3].back());
        const std::string tool = folder + "\\arraymon.exe";
        const std::string targets[] = {tool, folder + "\\arraymon.chm", tool};
        for (size_t i = 0; i < 3; ++i) {
            std::string failed = "copy: could not copy \"" + (media_ / media[i]) + "\" to \"" +
                                 StandInOf(folder + "\\" + copied[i]) +
                                 "\": RC_COPY_FILE_FAILED (0xE606F001); " +
                                 SystemErrorText(ERROR_DISK_FULL);
            EXPECT_TRUE(HoldsText(calls[0], failed)) << failed;
            std::string bytes;
            ReadWholeFile(media_ / media[i], &bytes);
            std::string line = "copied \"" + folder + "\\" + copied[i] + "\" " +
                               std::to_string(bytes.size()) + " bytes";
            EXPECT_TRUE(HoldsText(calls[1], line)) << line;
            std::string removed = "deleted \"" + folder + "\\" + copied[i] + "\"";
            EXPECT_EQ(i != 1, HoldsText(calls[2], removed)) << removed << " while one was open";
            EXPECT_EQ(i == 1, HoldsText(calls[3], removed)) << removed << " once it was closed";
        }
        for (size_t i = 0; i < shortcuts.size(); ++i) {
            std::string saved =
                "saved shortcut \"" + shortcuts[i] + "\" target \"" + targets[i] + "\"";
            EXPECT_TRUE(HoldsText(calls[0], saved)) << saved << " on the full disk";
            EXPECT_TRUE(HoldsText(calls[1], saved)) << saved;
            EXPECT_TRUE(HoldsText(calls[2], "deleted \"" + shortcuts[i] + "\"")) << shortcuts[i];
        }
        if (filling == SMALL_VOLUME)
            RemoveTree(MOVED_PROGRAM_FILES);
        EXPECT_EQ("", ListInstalledItems());
    }
}

} // namespace
