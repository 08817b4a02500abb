// CreateShortcut: the folder forms, the refusals that write nothing, the
// faults of the shell-link object, the thread's COM state around each
// call, and names with double-byte characters.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "fstool/tests/FsFakes.h"
#include "testkit/CodePage.h"
#include "testkit/Hex.h"
#include "testkit/ImportCounter.h"
#include "testkit/ImportPatch.h"
#include "testkit/InstalledState.h"
#include "testkit/Shortcuts.h"
#include "testkit/TestFiles.h"

namespace {

// Serves as both the shortcut's file name, with .lnk added, and its description, and it is the
// name the cleanup looks for. A case that writes to a real shell folder must use it, or its
// shortcut stays behind.
const char TOOL_NAME[] = "Shortcut Test Tool";

// The faults a case switches on: no object at all, or those of the
// test kit's pass-through shell-link object.
struct FaultPlan {
    // FAULT_CASES fills these fields by position, so a new field belongs at the end. Inserted
    // here, it would shift the meaning of each row that lists its flags.
    bool noObject;
    bool noPersist;
    bool failSetPath;
    bool failSetWorkingDirectory;
    bool failSetDescription;
    bool failSave;
};

// The first flag makes the creation call itself fail, so it sits on the import faults. The other
// five belong to the object that a successful creation hands out, hence the nested link member.
ImportFaults FaultsOf(const FaultPlan& plan)
{
    ImportFaults faults;
    faults.failCoCreateInstance = plan.noObject;
    faults.link.noPersist = plan.noPersist;
    faults.link.failSetPath = plan.failSetPath;
    faults.link.failSetWorkingDirectory = plan.failSetWorkingDirectory;
    faults.link.failSetDescription = plan.failSetDescription;
    faults.link.failSave = plan.failSave;
    return faults;
}

// ---------------------------------------------------------------------------
// The calling thread's COM state: its apartment and how many successful
// initialisations it holds. Measured by peeling the initialisations off one
// by one and putting them back.

struct ComState {
    // MeasureComState also sets -2, when its probe returns something other than the three results
    // it knows.
    int model; // -1 none, else COINIT_APARTMENTTHREADED or COINIT_MULTITHREADED
    // Stays 0 for models -1 and -2, which return before the counting loop.
    int count;
};

// Leaves the thread as it found it, but in between it gives up the last initialisation as well.
// The caller must therefore hold no COM object on this thread while it runs.
ComState MeasureComState()
{
    ComState state = {-1, 0};
    // The result tells the state before the call: S_OK means the thread had no COM, S_FALSE that
    // it was already single-threaded, RPC_E_CHANGED_MODE that it is multithreaded. The first two
    // count as an initialisation and must be undone. The third failed and added nothing, so an
    // uninitialise there would take one of the thread's own.
    HRESULT probe = CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    if (probe == S_OK) {
        CoUninitialize();
        return state;
    }
    if (probe == S_FALSE) {
        CoUninitialize();
        state.model = COINIT_APARTMENTTHREADED;
    } else if (probe == RPC_E_CHANGED_MODE) {
        state.model = COINIT_MULTITHREADED;
    } else {
        state.model = -2;
        return state;
    }
    // Each pass probes, undoes the probe, and removes one real initialisation if the probe found
    // any. With two held, passes one and two see S_FALSE and raise the count to 2, and pass three
    // sees S_OK and stops. The limit of 64 bounds the loop, so a deeper nesting would read as 64.
    while (state.count < 64) {
        HRESULT again = CoInitializeEx(0, static_cast<DWORD>(state.model));
        CoUninitialize();
        if (again == S_OK)
            break;
        CoUninitialize();
        ++state.count;
    }
    // Puts back as many as were peeled, in the same model, so that the thread's own later
    // CoUninitialize calls still match.
    for (int i = 0; i < state.count; ++i)
        CoInitializeEx(0, static_cast<DWORD>(state.model));
    return state;
}

std::string Describe(const ComState& state)
{
    if (state.model == -1)
        return "no COM";
    std::string model = state.model == COINIT_APARTMENTTHREADED ? "STA" : "MTA";
    // The choice above calls everything but STA an MTA, so the unknown model has to be overridden
    // here.
    if (state.model == -2)
        model = "unknown";
    return model + " x" + std::to_string(state.count);
}

// The count means nothing without an apartment, so two states without COM are equal whatever their
// counts hold. Otherwise a single extra initialisation makes the states differ.
bool operator==(const ComState& a, const ComState& b)
{
    return a.model == b.model && (a.model == -1 || a.count == b.count);
}

// STA and MTA each stand for exactly one initialisation, which RunOnThread makes first and undoes
// last.
enum ComStart { START_NONE, START_STA, START_MTA };

const char* DescribeStart(ComStart start)
{
    return start == START_NONE ? "no COM" : start == START_STA ? "STA" : "MTA";
}

struct ShortcutCall {
    int id;
    // Kept as a pointer so that a call can pass 0. The string it points to must outlive the run on
    // the other thread.
    const char* subfolder;
    std::string targetFolder;
    std::string targetFile;
    std::string name;
};

// One run on a fresh thread: COM set up as start says, the routine called
// twice, the thread's COM state measured before and after each call. The
// checks happen on the test's own thread.
struct ThreadRun {
    // The test fills in start and call, and the thread writes the rest. The results may be read
    // once RunTwiceOnThread has returned true, as nothing else synchronises the two threads.
    ComStart start;
    const ShortcutCall* call;
    ComState before;
    ComState after[2];
    ResultCode results[2];
};

// Makes no gtest checks here and stores what it sees in the run instead, so that a failed
// assertion can end the test itself and carry its trace.
DWORD WINAPI RunOnThread(void* parameter)
{
    ThreadRun* run = static_cast<ThreadRun*>(parameter);
    if (run->start == START_STA)
        CoInitializeEx(0, COINIT_APARTMENTTHREADED);
    else if (run->start == START_MTA)
        CoInitializeEx(0, COINIT_MULTITHREADED);
    // Taken after the set-up above, so it already includes the thread's own initialisation: a
    // START_STA run should read STA x1 here and after both calls.
    run->before = MeasureComState();
    for (int i = 0; i < 2; ++i) {
        const ShortcutCall& c = *run->call;
        // The second call meets whatever the first one left, both the thread's COM state and a
        // shortcut already at the path. A leaked initialisation would show as x2 after the first
        // call and x3 after the second.
        run->results[i] = CreateShortcut(c.id, c.subfolder, c.targetFolder.c_str(),
                                         c.targetFile.c_str(), c.name.c_str());
        run->after[i] = MeasureComState();
    }
    // Balances the initialisation made above, and START_NONE made none. It comes after the last
    // measurement, which would otherwise miss it.
    if (run->start != START_NONE)
        CoUninitialize();
    return 0;
}

// Needs a fresh thread for each run because a thread's apartment is part of what is tested, and
// the test's own thread may already have one. False means that the thread did not start or did not
// end within 60 seconds.
bool RunTwiceOnThread(ThreadRun* run)
{
    HANDLE thread = CreateThread(0, 0, RunOnThread, run, 0, 0);
    if (thread == 0)
        return false;
    bool ended = WaitForSingleObject(thread, 60000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    return ended;
}

// Stands in for MultiByteToWideChar, so its parameters and calling convention must match that
// function exactly: the cast at the patch hides a mismatch from the compiler. A return of 0 is how
// that function reports failure.
int WINAPI FailConversion(UINT, DWORD, LPCSTR, int, LPWSTR, int)
{
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
}

// ---------------------------------------------------------------------------

class CreateShortcutTest : public ::testing::Test {
protected:
    CreateShortcutTest() : root_("create-shortcut") {}

    void SetUp() override
    {
        // The double-byte test picks its branch by GetACP, so under an unexpected code page it
        // would pass while testing the other branch.
        ASSERT_EQ(ExpectedCodePage(), GetACP());
        targetFolder_ = root_ / "target";
        ASSERT_TRUE(MakeFolders(targetFolder_));
        ASSERT_TRUE(WriteTextFile(targetFolder_ + "\\tool.exe", "tool"));
        // Cleaned before the test as well as after it, since a run that was killed never reached
        // its TearDown, and a leftover shortcut could pass for a new one.
        CleanShellFolders();
    }

    // gtest calls this after a fatal assertion too, so a case that stops half way still gets its
    // shell folders cleaned.
    void TearDown() override { CleanShellFolders(); }

    // What the cases may leave in the shell's folders.
    void CleanShellFolders()
    {
        RemoveInstalledState(std::vector<std::string>(1, TOOL_NAME));
        // The refusal cases name this subfolder below a Programs folder. It appears only if a
        // refusal went wrong and created it.
        const int programs[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAMS};
        for (int i = 0; i < 2; ++i)
            RemoveTree(ShellFolder(programs[i]) + "\\ShortcutTest");
    }

    // Checks the shortcut at path against what the call asked for.
    void ExpectShortcut(const std::string& path, const std::string& targetFile,
                        const std::string& name)
    {
        ShortcutFields fields;
        // A fatal assertion in a helper leaves just the helper, so the calling test goes on with
        // its next step. It also keeps the checks below from reading fields that were never
        // filled.
        ASSERT_TRUE(ReadShortcut(path, &fields)) << "no readable shortcut at " << path;
        EXPECT_EQ(targetFolder_ + "\\" + targetFile, fields.target) << path;
        EXPECT_EQ(targetFolder_, fields.workingFolder) << path;
        EXPECT_EQ(name, fields.description) << path;
    }

    ScratchFolder root_;
    std::string targetFolder_;
};

// The folder forms: the shortcut lands in the folder the arguments name,
// which is created first when missing.
struct FormCase {
    const char* what;
    // A shell folder's CSIDL, or 0 when the subfolder argument is itself the full path.
    int id;
    const char* subfolder; // with id 0: below the scratch folder
    const char* created;   // the outermost folder the call creates, or 0
};

// The rows share the name of their outermost folder, so each one must remove its folder before the
// next begins. The row with the leading backslash must end up in the same place as the one without
// it.
const FormCase FORM_CASES[] = {
    {"all-users Programs, subfolder", CSIDL_COMMON_PROGRAMS, "Quenlo\\RAID", "Quenlo"},
    {"all-users Programs, subfolder with a leading backslash", CSIDL_COMMON_PROGRAMS,
     "\\Quenlo\\RAID", "Quenlo"},
    {"all-users Startup, no subfolder", CSIDL_COMMON_STARTUP, 0, 0},
    {"current user's Programs, subfolder", CSIDL_PROGRAMS, "Quenlo\\RAID", "Quenlo"},
    {"current user's Startup, no subfolder", CSIDL_STARTUP, 0, 0},
    {"absolute folder, missing", 0, "absolute\\new\\folder", "absolute"},
};

TEST_F(CreateShortcutTest, WritesTheShortcutInTheFolderOfEachForm)
{
    for (size_t i = 0; i < sizeof FORM_CASES / sizeof FORM_CASES[0]; ++i) {
        const FormCase& c = FORM_CASES[i];
        SCOPED_TRACE(c.what);
        std::string base = c.id == 0 ? root_.Path() : ShellFolder(c.id);
        ASSERT_FALSE(base.empty());
        std::string subfolder = c.subfolder == 0 ? "" : c.subfolder;
        // Identifier 0 has no shell folder to start from, so the case's relative text becomes an
        // absolute path here.
        if (c.id == 0)
            subfolder = base + "\\" + subfolder;
        // The folder where the shortcut must land, worked out apart from the routine: the absolute
        // path, the shell folder itself, or the two joined by exactly one backslash. A subfolder
        // that brings its own backslash gets no second one.
        std::string folder = c.id == 0 ? subfolder
                             : c.subfolder == 0 ? base
                             : base + (subfolder[0] == '\\' ? "" : "\\") + subfolder;
        if (c.created != 0) {
            // Without this, a folder left by an earlier row would hide a call that failed to
            // create it.
            ASSERT_FALSE(PathExists(base + "\\" + c.created)) << "left over from an earlier case";
        }

        // The null is passed on as a null, because the local string has turned it into an empty
        // one.
        ResultCode result = CreateShortcut(c.id, c.subfolder == 0 ? 0 : subfolder.c_str(),
                                           targetFolder_.c_str(), "tool.exe", TOOL_NAME);
        EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
        std::string path = folder + "\\" + TOOL_NAME + ".lnk";
        EXPECT_TRUE(IsFile(path)) << path << " was not written";
        ExpectShortcut(path, "tool.exe", TOOL_NAME);
        if (c.created != 0) {
            // One entry means that the call left no helper file beside the shortcut. The Startup
            // rows skip this, since that folder may hold other programs' shortcuts.
            std::vector<std::string> names = ListFolder(folder);
            ASSERT_EQ(1u, names.size()) << folder << " holds " << names.size() << " entries";
            EXPECT_EQ(std::string(TOOL_NAME) + ".lnk", names[0]);
            RemoveTree(base + "\\" + c.created);
        } else {
            // The folder was not made by the call, so the shortcut alone is removed.
            RemoveTree(path);
        }
    }
}

// Windows counts the closing null in MAX_PATH, which is 260, so 259 bytes is the longest path that
// fits. The refusal cases take the same sums one byte further.
TEST_F(CreateShortcutTest, AcceptsPathsOfExactly259Bytes)
{
    // The shortcut path: folder, backslash, name, ".lnk".
    std::string folder = root_ / "edge";
    // Subtracts the backslash and the four bytes of the extension. With a folder of 40 bytes the
    // name gets 214, and 40 + 1 + 214 + 4 is 259.
    std::string name = Repeat('n', 259 - folder.size() - 1 - 4);
    ResultCode result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe",
                                       name.c_str());
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    std::string path = folder + "\\" + name + ".lnk";
    ASSERT_EQ(259u, path.size());
    EXPECT_TRUE(IsFile(path)) << "no shortcut of 259 bytes";
    ExpectShortcut(path, "tool.exe", name);

    // The target path: target folder, backslash, target file.
    std::string targetFile = Repeat('t', 259 - targetFolder_.size() - 1);
    // The target is a real file, so the shortcut points at something that exists even at the
    // limit.
    ASSERT_TRUE(WriteTextFile(targetFolder_ + "\\" + targetFile, "long"));
    // A second, short folder keeps the shortcut's own path well below the limit, so that the
    // target path alone is at its edge.
    std::string other = root_ / "edge-target";
    result = CreateShortcut(0, other.c_str(), targetFolder_.c_str(), targetFile.c_str(), TOOL_NAME);
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    ExpectShortcut(other + "\\" + TOOL_NAME + ".lnk", targetFile, TOOL_NAME);
}

// Refusals: a non-zero code, no folder created, no COM object made, no file.
struct RefusalCase {
    std::string what;
    int id;
    // Tells a null subfolder from an empty one, which a std::string alone cannot do.
    bool hasSubfolder;
    std::string subfolder;
    std::string targetFile;
    std::string name;
    ResultCode expected;
    std::string untouched; // must not exist afterwards
};

TEST_F(CreateShortcutTest, RefusesWithoutCreatingAnything)
{
    std::string refused = root_ / "refused";
    std::string menuBase = ShellFolder(CSIDL_COMMON_PROGRAMS);
    // The 13 is the length of the fixed first part with its backslash. For a Programs path of 50
    // bytes, 196 letters are added: 50 + 1 + 13 + 196 is 260, one byte too many.
    std::string longMenu = "ShortcutTest\\" + Repeat('m', 260 - menuBase.size() - 1 - 13);
    std::string longAbsolute = refused + "\\" + Repeat('a', 260 - refused.size() - 1);
    std::string longTarget = Repeat('t', 260 - targetFolder_.size() - 1);
    // Sized for the complete shortcut path: the folder, a backslash, this name and the extension
    // come to 260 bytes, while the folder alone is well within the limit.
    std::string longName = Repeat('n', 260 - refused.size() - 1 - 4);
    // Checks the sums themselves, as a length that came out short would make these rows test an
    // ordinary path.
    ASSERT_EQ(260u, menuBase.size() + 1 + longMenu.size());
    ASSERT_EQ(260u, longAbsolute.size());
    // The current user's folders are scripted as named in Greek letters,
    // which code page 1252 lacks: the ANSI answer is a best-fit look-alike.
    std::string lookAlike = root_ / "Fases";
    // A hex escape takes in every hex digit that follows it, so each of these must be followed by
    // another backslash or the closing quote.
    std::wstring greek = Wide(root_.Path()) + L"\\\x03A6\x03B1\x03C3\x03B5\x03C3";
    // Built inside the test because the paths depend on folders known only at run time. In the
    // last row the untouched path is the file that would appear if the trailing backslash were
    // simply dropped.
    const RefusalCase cases[] = {
        {"a Programs folder whose ANSI name is a look-alike", CSIDL_PROGRAMS, true,
         "ShortcutTest", "tool.exe", TOOL_NAME, RC_SHORTCUT_NO_FOLDER, lookAlike},
        {"a Startup folder whose ANSI name is a look-alike", CSIDL_STARTUP, false, "",
         "tool.exe", TOOL_NAME, RC_SHORTCUT_NO_FOLDER, lookAlike},
        {"a special folder the shell cannot resolve", 0x7F, true, "ShortcutTest", "tool.exe",
         TOOL_NAME, RC_SHORTCUT_NO_FOLDER, ""},
        {"identifier 0 without a folder", 0, false, "", "tool.exe", TOOL_NAME,
         RC_SHORTCUT_NO_FOLDER, ""},
        {"identifier 0 with an empty folder", 0, true, "", "tool.exe", TOOL_NAME,
         RC_SHORTCUT_NO_FOLDER, "C:\\" + std::string(TOOL_NAME) + ".lnk"},
        {"special folder and subfolder of 260 bytes", CSIDL_COMMON_PROGRAMS, true, longMenu,
         "tool.exe", TOOL_NAME, RC_SHORTCUT_PATH_TOO_LONG, menuBase + "\\ShortcutTest"},
        {"absolute folder of 260 bytes", 0, true, longAbsolute, "tool.exe", TOOL_NAME,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"target path of 260 bytes", 0, true, refused, longTarget, TOOL_NAME,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"shortcut path of 260 bytes", 0, true, refused, "tool.exe", longName,
         RC_SHORTCUT_PATH_TOO_LONG, refused},
        {"a name with a backslash", 0, true, refused, "tool.exe", "..\\escaped",
         RC_SHORTCUT_BAD_NAME, refused},
        {"a name with a slash", 0, true, refused, "tool.exe", "sub/escaped", RC_SHORTCUT_BAD_NAME,
         refused},
        {"a name with a colon", 0, true, refused, "tool.exe", "C:escaped", RC_SHORTCUT_BAD_NAME,
         refused},
        {"the name .", 0, true, refused, "tool.exe", ".", RC_SHORTCUT_BAD_NAME, refused},
        {"the name ..", 0, true, refused, "tool.exe", "..", RC_SHORTCUT_BAD_NAME, refused},
        {"an empty name", 0, true, refused, "tool.exe", "", RC_SHORTCUT_BAD_NAME, refused},
        {"a name whose last byte is a backslash", CSIDL_COMMON_STARTUP, false, "", "tool.exe",
         "escaped\\", RC_SHORTCUT_BAD_NAME, ShellFolder(CSIDL_COMMON_STARTUP) + "\\escaped.lnk"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const RefusalCase& c = cases[i];
        SCOPED_TRACE(c.what);
        ResultCode result;
        std::vector<std::string> created;
        long objects;
        {
            // The fakes last for this block alone. What they recorded is copied out before it
            // ends, and the checks on the disk come after it.
            ShellFake shell;
            ASSERT_TRUE(shell.Active());
            shell.passThrough = true;
            const int scripted[] = {CSIDL_PROGRAMS, CSIDL_STARTUP};
            for (size_t k = 0; k < 2; ++k) {
                // The ANSI and the wide answer name different folders. A routine that trusted the
                // ANSI one would write below the look-alike folder, which is why that is the path
                // the first two rows check.
                shell.answers[scripted[k]] = lookAlike;
                shell.wideAnswers[scripted[k]] = greek;
            }
            ImportCounter counter(0, COUNT_COM);
            FileCallLog log;
            // A counter or log that is not in place would record nothing, and the zeros expected
            // below would then prove nothing.
            ASSERT_TRUE(counter.Complete());
            ASSERT_TRUE(log.ChainActive());
            result = CreateShortcut(c.id, c.hasSubfolder ? c.subfolder.c_str() : 0,
                                    targetFolder_.c_str(), c.targetFile.c_str(), c.name.c_str());
            // Taken from the log of calls, so an attempt to create a folder counts even if it
            // failed and left no trace on the disk.
            created = log.PathsOf("mkdir");
            objects = counter.Tally().objectRequests;
        }
        EXPECT_EQ(Hex(c.expected), Hex(result));
        EXPECT_EQ(0u, created.size()) << "folders the refused call tried to create:"
                                      << JoinLines(created);
        EXPECT_EQ(0, objects) << "shell-link objects the refused call asked for";
        if (!c.untouched.empty()) {
            EXPECT_FALSE(PathExists(c.untouched)) << c.untouched << " was created";
        }
        // Catches what the row's own path misses: a name such as ..\escaped would land beside the
        // refused folder, not in it. The one entry allowed is the target folder from SetUp.
        std::vector<std::string> names = ListFolder(root_.Path());
        EXPECT_EQ(1u, names.size()) << "the scratch folder holds more than the target folder";
    }
}

TEST_F(CreateShortcutTest, RefusesAPathThatCannotBeConvertedToUtf16)
{
    std::string folder = root_ / "unconverted";
    ResultCode result;
    {
        // Limited to the inner block, so that the path check after it runs with the real
        // conversion back in place.
        ImportPatch conversion(0, "kernel32.dll", "MultiByteToWideChar",
                               reinterpret_cast<void*>(FailConversion));
        ASSERT_TRUE(conversion.Active());
        result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
    }
    EXPECT_EQ(Hex(RC_SHORTCUT_CONVERT_FAILED), Hex(result));
    // Holds the routine to an order: the conversion must succeed before any folder is created, or
    // a refused call would leave an empty folder behind.
    EXPECT_FALSE(PathExists(folder)) << "the folder of an unsaved shortcut was created";
}

// Faults of the shell-link object and of the chain, and the result that
// each combination gives; every case runs on a thread without COM, in a
// single-threaded and in a multithreaded apartment, twice each.
struct FaultCase {
    const char* what;
    FaultPlan plan;
    bool chainFails;
    ResultCode expected;
    // Whether the file is there after both calls. A failed setting or chain still leaves a
    // shortcut, but a failed save or a missing object or interface does not.
    bool written;
    const char* lostField; // the field the written shortcut lacks, or 0
};

// Together the rows fix which fault is reported when several occur. A missing object or interface,
// or a failed save, hides a failed chain; a failed save hides a failed setting; a failed setting
// hides a failed chain. The chain's own code therefore appears only when the shortcut was
// otherwise written in full.
const FaultCase FAULT_CASES[] = {
    {"no fault", {}, false, RC_SUCCESS, true, 0},
    {"no object", {true, false, false, false, false, false}, false, RC_SHORTCUT_NO_OBJECT, false, 0},
    {"no persist-file interface", {false, true, false, false, false, false}, false,
     RC_SHORTCUT_NO_PERSIST, false, 0},
    {"SetPath fails", {false, false, true, false, false, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "target"},
    {"SetWorkingDirectory fails", {false, false, false, true, false, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "workingFolder"},
    {"SetDescription fails", {false, false, false, false, true, false}, false,
     RC_SHORTCUT_SETTING_FAILED, true, "description"},
    {"Save fails", {false, false, false, false, false, true}, false, RC_SHORTCUT_SAVE_FAILED,
     false, 0},
    {"a setting and the save fail", {false, false, true, false, false, true}, false,
     RC_SHORTCUT_SAVE_FAILED, false, 0},
    {"the chain fails", {}, true, RC_CHAIN_CREATE_FAILED, true, 0},
    {"the chain and a setting fail", {false, false, false, false, true, false}, true,
     RC_SHORTCUT_SETTING_FAILED, true, "description"},
    {"the chain and the save fail", {false, false, false, false, false, true}, true,
     RC_SHORTCUT_SAVE_FAILED, false, 0},
    {"the chain fails, no object", {true, false, false, false, false, false}, true,
     RC_SHORTCUT_NO_OBJECT, false, 0},
    {"the chain fails, no persist-file interface", {false, true, false, false, false, false}, true,
     RC_SHORTCUT_NO_PERSIST, false, 0},
};

TEST_F(CreateShortcutTest, ReportsFaultsByPrecedenceAndLeavesComAsItWas)
{
    const ComStart starts[] = {START_NONE, START_STA, START_MTA};
    std::string folder = root_ / "faults";
    std::string path = folder + "\\" + TOOL_NAME + ".lnk";
    for (size_t s = 0; s < sizeof starts / sizeof starts[0]; ++s) {
        for (size_t i = 0; i < sizeof FAULT_CASES / sizeof FAULT_CASES[0]; ++i) {
            const FaultCase& c = FAULT_CASES[i];
            SCOPED_TRACE(std::string(c.what) + ", " + DescribeStart(starts[s]));
            // Clears the previous row's shortcut, which would otherwise satisfy the check for a
            // written file.
            RemoveTree(folder);
            // A failing chain over a folder that exists: the save still
            // finds its folder.
            if (c.chainFails) {
                ASSERT_TRUE(MakeFolders(folder));
            }
            ShortcutCall call = {0, folder.c_str(), targetFolder_, "tool.exe", TOOL_NAME};
            ThreadRun run = {starts[s], &call, {}, {}, {}};
            ImportTally tally;
            {
                ImportCounter counter(0, COUNT_COM, FaultsOf(c.plan));
                FileCallLog log;
                // A folder of the chain reported missing: its creation fails.
                if (c.chainFails)
                    log.hidden.insert(folder);
                ASSERT_TRUE(counter.Complete());
                ASSERT_TRUE(log.ChainActive());
                // Waits inside the block, so that both calls finish while the counter and the log
                // are still in place.
                ASSERT_TRUE(RunTwiceOnThread(&run)) << "the call did not return";
                tally = counter.Tally();
            }
            for (int k = 0; k < 2; ++k) {
                EXPECT_EQ(Hex(c.expected), Hex(run.results[k])) << "call " << k + 1;
                // Both calls are compared with the same starting state, so an initialisation lost
                // or left over in either one shows.
                EXPECT_TRUE(run.before == run.after[k])
                    << "call " << k + 1 << ": COM was " << Describe(run.before) << " before, "
                    << Describe(run.after[k]) << " after";
            }
            // Requests are counted even when they are made to fail, so the rows without an object
            // also expect one for each call.
            EXPECT_EQ(2, tally.objectRequests) << "objects asked for in two calls";
            EXPECT_EQ(0, tally.objectReferences) << "references the routine kept";
            // A refused creation hands out nothing to release. In the other rows each call must
            // free its object fully, also when it gives up early.
            EXPECT_EQ(c.plan.noObject ? 0 : 2, tally.objectsReleased)
                << "objects released to the end";
            EXPECT_EQ(c.written, IsFile(path)) << path;
            if (!c.written)
                continue;
            ShortcutFields fields;
            ASSERT_TRUE(ReadShortcut(path, &fields)) << "unreadable " << path;
            std::string lost = c.lostField != 0 ? c.lostField : "";
            // Just the field whose setter failed may be missing. The other two must hold their
            // values, so one failed setting must not stop the rest.
            EXPECT_EQ(lost == "target" ? "" : targetFolder_ + "\\tool.exe", fields.target);
            EXPECT_EQ(lost == "workingFolder" ? "" : targetFolder_, fields.workingFolder);
            EXPECT_EQ(lost == "description" ? "" : TOOL_NAME, fields.description);
        }
    }
}

// Which object is asked for, what is set on it and where it is saved; the
// order of the settings is the object's business (their values are read
// back from the saved shortcut in the other tests).
TEST_F(CreateShortcutTest, AsksTheObjectForTheSettingsAndSavesToTheShortcutPath)
{
    std::string folder = root_ / "calls";
    ResultCode result;
    ObjectRequest request;
    std::vector<std::string> calls;
    ImportTally tally;
    {
        ImportCounter counter(0, COUNT_COM);
        ASSERT_TRUE(counter.Complete());
        result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
        request = counter.LastObjectRequest();
        calls = counter.LinkCalls();
        tally = counter.Tally();
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    EXPECT_EQ(1, tally.objectRequests);
    EXPECT_TRUE(IsEqualCLSID(CLSID_ShellLink, request.classId)) << "class created";
    // The ANSI interface, in keeping with the byte strings the routine takes. Its settings need no
    // conversion, unlike the path for the save.
    EXPECT_TRUE(IsEqualIID(IID_IShellLinkA, request.iid)) << "interface asked at creation";
    EXPECT_EQ(static_cast<DWORD>(CLSCTX_INPROC_SERVER), request.context);
    EXPECT_EQ(nullptr, request.outer);
    std::string path = folder + "\\" + TOOL_NAME + ".lnk";
    std::vector<std::string> expected = {
        "QueryInterface IPersistFile",
        "SetPath " + targetFolder_ + "\\tool.exe",
        "SetWorkingDirectory " + targetFolder_,
        std::string("SetDescription ") + TOOL_NAME,
    };
    // The save comes last, once everything is set.
    ASSERT_FALSE(calls.empty());
    // Reading and removing the last entry needs a list that is not empty, which the fatal
    // assertion before this makes sure of.
    EXPECT_EQ("Save " + path + " remember", calls.back());
    calls.pop_back();
    // Sorting both lists lets the calls before the save come in any order, while one that is
    // missing, extra or repeated still fails the comparison.
    std::sort(calls.begin(), calls.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(JoinLines(expected), JoinLines(calls)) << "the calls on the object before the save";
    EXPECT_EQ(0, tally.objectReferences);
}

TEST_F(CreateShortcutTest, ReportsTheSaveWhenAFileBlocksTheFolder)
{
    // A file where a folder of the chain belongs: the chain stops, the save
    // has no folder to write into.
    ASSERT_TRUE(WriteTextFile(root_ / "blocked", "a file"));
    std::string folder = root_ / "blocked\\inner";
    ResultCode result =
        CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", TOOL_NAME);
    // Two things go wrong here, the chain and then the save, and the save is the one reported.
    // This is the precedence of the fault table, reached with a real obstacle on the disk.
    EXPECT_EQ(Hex(RC_SHORTCUT_SAVE_FAILED), Hex(result));
    EXPECT_TRUE(IsFile(root_ / "blocked"));
    // The blocking file must keep its text: the routine may neither replace it with a folder nor
    // write into it.
    EXPECT_EQ("a file", ReadText(root_ / "blocked"));
}

TEST_F(CreateShortcutTest, KeepsDoubleByteCharactersOfTheNameInTheFileName)
{
    // Under code page 932: U+8868 U+793A U+30BD U+30D5 U+30C8, two of them
    // with 0x5C as their trail byte. Under 1252 the same bytes hold a
    // backslash.
    const char name[] = "\x95\x5C\x8E\xA6\x83\x5C\x83\x74\x83\x67";
    // The UTF-16 name shows which characters really reached the disk. The same bytes read back
    // through the ANSI calls would not prove that.
    const wchar_t wideFile[] = L"\u8868\u793A\u30BD\u30D5\u30C8.lnk";
    std::string folder = root_ / "double-byte";
    ResultCode result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", name);
    // The same bytes are a valid name under one code page and a refused one under the other, so
    // the test expects a different result for each.
    if (GetACP() != 932) {
        EXPECT_EQ(Hex(RC_SHORTCUT_BAD_NAME), Hex(result));
        EXPECT_FALSE(PathExists(folder)) << "a name with a backslash was written";
        return;
    }
    EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
    ASSERT_TRUE(IsFolder(folder)) << folder << " was not created";
    std::vector<std::wstring> names = ListFolderWide(folder);
    ASSERT_EQ(1u, names.size()) << "files in " << folder;
    EXPECT_TRUE(names[0] == wideFile) << "the file's UTF-16 name differs";
    ExpectShortcut(folder + "\\" + name + ".lnk", "tool.exe", name);

    // A real backslash after such a character is still refused.
    const char escaping[] = "\x95\x5C\\escaped";
    // The name starts with the bytes 95 5C 5C. The first 5C belongs to the character before it and
    // the second is a separator, so the check has to walk by characters: skipping every 5C that
    // follows a high byte is right only once.
    result = CreateShortcut(0, folder.c_str(), targetFolder_.c_str(), "tool.exe", escaping);
    EXPECT_EQ(Hex(RC_SHORTCUT_BAD_NAME), Hex(result));
    // The single entry is the shortcut from the first call, so the refused one added nothing to a
    // folder that already existed.
    EXPECT_EQ(1u, ListFolder(folder).size()) << "a refused name was written";
}

} // namespace
