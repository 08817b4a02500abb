// Special-folder resolution, the Windows-folder fallback and folder-chain
// creation: which folders are tested and created, in which order, and
// what each fault gives. The exact calls are read back from the test
// program's own imports.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fstool/FsTool.h"
#include "fstool/tests/FsFakes.h"
#include "testkit/CodePage.h"
#include "testkit/Hex.h"
#include "testkit/ProcAddressFake.h"
#include "testkit/ProgramFiles.h"
#include "testkit/TestFiles.h"
#include "testkit/Windows98.h"
#include "testkit/Windows98Answers.h"

namespace {

const size_t GUARD = 40;

// A name of this process for folders made outside the scratch folder: in
// the share and at the root of the drive.
std::string UniqueName()
{
    return "arraymon-chain-" + std::to_string(GetCurrentProcessId());
}

// Replaces every marker %S in text with folder, and %N with UniqueName().
std::string Expand(const std::string& text, const std::string& folder)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'S') {
            out += folder;
            ++i;
        } else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'N') {
            out += UniqueName();
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> ExpandAll(const char* const* texts, const std::string& folder)
{
    std::vector<std::string> out;
    for (; *texts != 0; ++texts)
        out.push_back(Expand(*texts, folder));
    return out;
}

class FolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(ExpectedCodePage(), GetACP()); }
};

// ---------------------------------------------------------------------------
// Resolution

TEST_F(FolderTest, ResolveAsksTheShellWithoutOwnerOrCreation)
{
    const int ids[] = {CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_PROGRAMS,
                       CSIDL_COMMON_STARTUP, CSIDL_WINDOWS, CSIDL_PROGRAM_FILES};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
        std::string expected = ShellFolder(ids[i]);
        ASSERT_FALSE(expected.empty()) << "the prefix resolves id " << ids[i];
        char out[PATH_CAPACITY];
        bool resolved;
        ShellFake shell;
        ASSERT_TRUE(shell.Active());
        shell.passThrough = true;
        {
            WindowsFolderFake windows("X:\\never");
            resolved = ResolveSpecialFolder(ids[i], out);
            EXPECT_EQ(0, windows.calls) << "id " << ids[i] << ": no fallback after the shell answered";
        }
        EXPECT_TRUE(resolved) << "id " << ids[i];
        EXPECT_EQ(expected, out) << "id " << ids[i];
        ASSERT_EQ(1u, shell.calls.size()) << "id " << ids[i];
        EXPECT_EQ(ids[i], shell.calls[0].id);
        EXPECT_EQ(static_cast<HWND>(0), shell.calls[0].owner) << "id " << ids[i];
        EXPECT_EQ(FALSE, shell.calls[0].create) << "id " << ids[i] << ": the shell must not create";
    }
}

struct FallbackCase {
    int id;
    const char* windowsFolder; // 0: the Windows folder cannot be read
    int result;                // of ResolveFallbackFolder
    const char* folder;        // what out holds afterwards when result is 1
    UINT codePage;             // 0: any
};

const FallbackCase FALLBACK_CASES[] = {
    {CSIDL_PROGRAM_FILES, "C:\\windows", 1, "C:\\Program Files", 0},
    {CSIDL_WINDOWS, "C:\\windows", 1, "C:\\windows", 0},
    // A Windows folder on drive D: puts Program Files at the root of D:.
    {CSIDL_PROGRAM_FILES, "D:\\WINNT", 1, "D:\\Program Files", 0},
    {CSIDL_WINDOWS, "D:\\WINNT", 1, "D:\\WINNT", 0},
    // Only the drive is taken, never the machine's own Program Files.
    {CSIDL_PROGRAM_FILES, "E:\\", 1, "E:\\Program Files", 0},
    {CSIDL_PROGRAM_FILES, "E:", 1, "E:\\Program Files", 0},
    {CSIDL_PROGRAMS, "D:\\WINNT", 0, 0, 0},
    {CSIDL_STARTUP, "D:\\WINNT", 0, 0, 0},
    {CSIDL_COMMON_PROGRAMS, "D:\\WINNT", 0, 0, 0},
    {CSIDL_COMMON_STARTUP, "D:\\WINNT", 0, 0, 0},
    {0, "D:\\WINNT", 0, 0, 0},
    {0x7F, "D:\\WINNT", 0, 0, 0},
    // An unreadable Windows folder leaves the zero-filled buffer empty.
    {CSIDL_PROGRAM_FILES, 0, 1, "\\Program Files", 0},
    {CSIDL_WINDOWS, 0, 1, "", 0},
    {CSIDL_PROGRAMS, 0, 0, 0, 0},
    // The two-byte drive copy never cuts a double-byte character.
    {CSIDL_PROGRAM_FILES, "A\x95\x5C\\x", 1, "A\\Program Files", 932},
    {CSIDL_PROGRAM_FILES, "A\x95\x5C\\x", 1, "A\x95\\Program Files", 1252},
    {CSIDL_PROGRAM_FILES, "\x95\x5C\\x", 1, "\x95\x5C\\Program Files", 0},
};

TEST_F(FolderTest, FallbackKnowsTheWindowsFolderAndProgramFilesOnly)
{
    for (size_t i = 0; i < sizeof FALLBACK_CASES / sizeof FALLBACK_CASES[0]; ++i) {
        const FallbackCase& c = FALLBACK_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(testing::Message() << "id " << c.id << ", Windows folder \""
                                        << (c.windowsFolder ? c.windowsFolder : "(unreadable)")
                                        << "\"");
        char out[PATH_CAPACITY + GUARD];
        memset(out, 'Z', sizeof out);
        int result;
        int reads;
        {
            WindowsFolderFake windows(c.windowsFolder ? c.windowsFolder : "");
            ASSERT_TRUE(windows.Active());
            windows.unreadable = c.windowsFolder == 0;
            result = ResolveFallbackFolder(c.id, out);
            reads = windows.calls;
        }
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(1, reads) << "the Windows folder is read once for every identifier";
        if (c.result == 1) {
            EXPECT_STREQ(c.folder, out);
        } else {
            for (size_t b = 0; b < sizeof out; ++b)
                ASSERT_EQ('Z', out[b]) << "byte " << b << ": out must stay untouched";
        }
        for (size_t b = PATH_CAPACITY; b < sizeof out; ++b)
            ASSERT_EQ('Z', out[b]) << "byte " << b << " past the 260-byte buffer was written";

        // The same through ResolveSpecialFolder when the shell fails.
        char resolved[PATH_CAPACITY];
        bool ok;
        {
            ShellFake shell;
            ASSERT_TRUE(shell.Active());
            WindowsFolderFake windows(c.windowsFolder ? c.windowsFolder : "");
            windows.unreadable = c.windowsFolder == 0;
            ok = ResolveSpecialFolder(c.id, resolved);
            EXPECT_EQ(1u, shell.calls.size()) << "the shell is asked first, once";
        }
        EXPECT_EQ(c.result == 1, ok);
        if (ok && c.result == 1) {
            EXPECT_STREQ(c.folder, resolved);
        }
    }
}

TEST_F(FolderTest, FallbackCopiesAWindowsFolderOf259Bytes)
{
    std::string longest = "C:\\" + Repeat('w', 256);
    ASSERT_EQ(259u, longest.size());
    char out[PATH_CAPACITY + GUARD];
    memset(out, 'Z', sizeof out);
    int result;
    {
        WindowsFolderFake windows(longest);
        result = ResolveFallbackFolder(CSIDL_WINDOWS, out);
    }
    EXPECT_EQ(1, result);
    EXPECT_EQ(longest, out);
    for (size_t b = PATH_CAPACITY; b < sizeof out; ++b)
        ASSERT_EQ('Z', out[b]) << "byte " << b << " past the 260-byte buffer was written";
}

// ---------------------------------------------------------------------------
// A shell folder counts only when its ANSI name is the folder itself

// A folder name in Greek letters, which code page 1252 lacks.
const wchar_t GREEK[] = L"\x03A6\x03B1\x03C3\x03B5\x03C3";

struct AnsiFormCase {
    const char* ansi;
    const wchar_t* wide;
    bool same;
    UINT codePage; // 0: any
};

const AnsiFormCase ANSI_FORM_CASES[] = {
    {"C:\\setup", L"C:\\setup", true, 0},
    {"", L"", true, 0},
    {"C:\\a?b", L"C:\\a?b", true, 0},
    // Exactly: no other case, nothing more or less.
    {"C:\\SETUP", L"C:\\setup", false, 0},
    {"C:\\setup", L"C:\\SETUP", false, 0},
    {"C:\\setup\\", L"C:\\setup", false, 0},
    {"C:\\setu", L"C:\\setup", false, 0},
    {"C:\\setup", L"C:\\setu", false, 0},
    // The look-alikes that the ANSI lookup gives for letters the code page
    // lacks: best fit, or question marks.
    {"C:\\Fases", 0, false, 0},
    {"C:\\?????", 0, false, 0},
    {"C:\\Caf\xE9", L"C:\\Caf\x00E9", true, 1252},
    {"C:\\Cafe", L"C:\\Caf\x00E9", false, 1252},
    {"C:\\\x95\x5C", L"C:\\\x8868", true, 932},
    {"C:\\\x83\x74", L"C:\\\x30D5", true, 932},
    // One character, two byte forms (NEC's row and IBM's): only the one the
    // system gives for it is its ANSI form.
    {"C:\\\xFA\x5C", L"C:\\\x7E8A", true, 932},
    {"C:\\\xED\x40", L"C:\\\x7E8A", false, 932},
    {"C:\\\xED\x40\\a", L"C:\\\x7E8A\\a", false, 932},
    // Under 932 0xE9 is a lead byte without its trail byte: no text at all.
    {"C:\\Caf\xE9", L"C:\\Caf\x00E9", false, 932},
};

TEST_F(FolderTest, AnsiFormIsTheWideTextExactly)
{
    for (size_t i = 0; i < sizeof ANSI_FORM_CASES / sizeof ANSI_FORM_CASES[0]; ++i) {
        const AnsiFormCase& c = ANSI_FORM_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        std::wstring wide = c.wide != 0 ? c.wide : std::wstring(L"C:\\") + GREEK;
        EXPECT_EQ(c.same, IsAnsiFormOf(c.ansi, wide.c_str()))
            << "case " << i << ": \"" << c.ansi << "\" (" << HexBytes(c.ansi) << ") against UTF-16 "
            << HexUnits(wide);
    }
}

BOOL WINAPI FailWideFolderLookup(HWND, LPWSTR, int, BOOL)
{
    return FALSE;
}

// The shell's two answers for one folder below the scratch folder, and how
// the short-name lookup answers for it.
enum ShortLookup {
    SHORT_NAMES_OFF,    // the long form again, as a volume without short names
    SHORT_NAMES_SYSTEM, // the system's own: the folder is made by its wide name
    SHORT_LOOKUP_FAILS,
    SHORT_LOOKUP_NONE,  // the system has no GetShortPathNameW
    SHORT_NAME_GREEK    // a short name that holds a letter the code page lacks
};

struct ShellAnswerCase {
    const char* what;
    const char* ansi;     // below the scratch folder
    const wchar_t* wide;  // below the scratch folder; 0: ansi in UTF-16
    int wideLookup;       // 0: answers, 1: fails, 2: the shell has none
    bool resolved;        // on the NT family; 98/Me takes every ANSI answer
    UINT codePage;
    ShortLookup shortLookup;
    bool byShortName;     // resolved to the system's short form of wide
};

// The rows before the short-name lookup's own keep their results with short
// names off: the ANSI answer stands or falls by itself.
const ShellAnswerCase SHELL_ANSWER_CASES[] = {
    {"a folder in the code page's letters", "Programs", 0, 0, true, 0, SHORT_NAMES_OFF, false},
    {"a letter of code page 1252", "Caf\xE9", L"Caf\x00E9", 0, true, 1252, SHORT_NAMES_OFF, false},
    {"a 0x5C trail byte", "\x95\x5C", L"\x8868", 0, true, 932, SHORT_NAMES_OFF, false},
    {"a best-fit look-alike", "Fases", GREEK, 0, false, 0, SHORT_NAMES_OFF, false},
    {"question marks", "?????", GREEK, 0, false, 0, SHORT_NAMES_OFF, false},
    {"another case of the same letters", "PROGRAMS", L"Programs", 0, false, 0, SHORT_NAMES_OFF,
     false},
    {"the wide lookup fails", "Programs", 0, 1, false, 0, SHORT_NAMES_OFF, false},
    {"a shell without the wide lookup: the ANSI answer stands", "Fases", GREEK, 2, true, 0,
     SHORT_NAMES_OFF, false},
    // A character with two byte forms under 932 (NEC's row and IBM's): the
    // system's ANSI form of U+7E8A is FA 5C, never ED 40.
    {"the system's byte form of a character", "\xFA\x5C", L"\x7E8A", 0, true, 932,
     SHORT_NAMES_OFF, false},
    {"another byte form of the same character", "\xED\x40", L"\x7E8A", 0, false, 932,
     SHORT_NAMES_OFF, false},
    // A name in letters the code page has needs no short name.
    {"a folder in the code page's letters, short names on", "Programs", 0, 0, true, 0,
     SHORT_NAMES_SYSTEM, false},
    {"a letter of code page 1252, short names on", "Caf\xE9", L"Caf\x00E9", 0, true, 1252,
     SHORT_NAMES_SYSTEM, false},
    // A look-alike's folder is reached by the short name of the real one.
    {"a best-fit look-alike with a short name", "Fases", GREEK, 0, true, 0, SHORT_NAMES_SYSTEM,
     true},
    {"question marks with a short name", "?????", GREEK, 0, true, 0, SHORT_NAMES_SYSTEM, true},
    {"another case of the same letters, short names on", "PROGRAMS", L"Programs", 0, true, 0,
     SHORT_NAMES_SYSTEM, true},
    {"another byte form, short names on", "\xED\x40", L"\x7E8A", 0, true, 932,
     SHORT_NAMES_SYSTEM, true},
    {"a best-fit look-alike whose short lookup fails", "Fases", GREEK, 0, false, 0,
     SHORT_LOOKUP_FAILS, false},
    {"a best-fit look-alike, no short lookup", "Fases", GREEK, 0, false, 0, SHORT_LOOKUP_NONE,
     false},
    {"a best-fit look-alike whose short name is Greek too", "Fases", GREEK, 0, false, 0,
     SHORT_NAME_GREEK, false},
    {"the wide lookup fails, short names on", "Programs", 0, 1, false, 0, SHORT_NAMES_SYSTEM,
     false},
};

// The ANSI form of the system's short name for wide, "" for none.
std::string SystemShortName(const std::wstring& wide)
{
    WCHAR shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(wide.c_str(), shortPath, MAX_PATH);
    char ansi[MAX_PATH];
    BOOL usedDefault = FALSE;
    if (length == 0 || length >= MAX_PATH ||
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, shortPath, -1, ansi, MAX_PATH, 0,
                            &usedDefault) == 0 ||
        usedDefault != FALSE)
        return "";
    return ansi;
}

TEST_F(FolderTest, ShellFolderCountsOnlyWhenItsAnsiNameIsTheFolder)
{
    // The system's answers (in the _win98 run, an NT system that reports
    // 98's version, which still gets no chain in a look-alike folder), and
    // 98/Me's, whose wide lookups are stubs.
    for (int answers98 = 0; answers98 < 2; ++answers98) {
    for (size_t i = 0; i < sizeof SHELL_ANSWER_CASES / sizeof SHELL_ANSWER_CASES[0]; ++i) {
        const ShellAnswerCase& c = SHELL_ANSWER_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(std::string(c.what) + (answers98 ? ", 98/Me's answers" : ""));
        ScratchFolder scratch("look-alike");
        const std::string ansi = scratch / c.ansi;
        const std::wstring wide =
            c.wide != 0 ? Wide(scratch.Path()) + L"\\" + c.wide : Wide(ansi);
        // The ANSI answer exists, so that only the rule can refuse it (no
        // folder can be named with question marks).
        const bool exists = strchr(c.ansi, '?') == 0;
        if (exists) {
            ASSERT_TRUE(MakeFolders(ansi));
        }
        // With short names on, the wide answer is a real folder too.
        std::string shortForm;
        if (c.shortLookup == SHORT_NAMES_SYSTEM) {
            ASSERT_TRUE(CreateDirectoryW(wide.c_str(), 0) ||
                        GetLastError() == ERROR_ALREADY_EXISTS);
            shortForm = SystemShortName(wide);
            if (c.byShortName) {
                ASSERT_NE("", shortForm) << "no short name in the code page's letters";
                ASSERT_NE(ansi, shortForm) << "the short name is the ANSI answer";
            }
        }
        // The 98/Me family names its files in the code page: the shell's
        // ANSI answer is the folder itself, and its wide lookup is a stub.
        const bool resolved = answers98 || c.resolved;
        const bool byShortName = !answers98 && c.byShortName;
        const std::string expectedOut = byShortName ? shortForm : ansi;
        const bool lookAlike = c.wide != 0 && wcscmp(c.wide, GREEK) == 0;
        // Programs has no fallback; Program Files falls back to the root of
        // the Windows folder's drive.
        const int ids[] = {CSIDL_COMMON_PROGRAMS, CSIDL_PROGRAM_FILES};
        for (size_t k = 0; k < sizeof ids / sizeof ids[0]; ++k) {
            const int id = ids[k];
            SCOPED_TRACE(testing::Message() << "id " << id);
            char shellOut[PATH_CAPACITY];
            char specialOut[PATH_CAPACITY];
            bool shellResolved;
            bool specialResolved;
            ResultCode chain;
            std::vector<std::string> tested;
            int wideCalls;
            std::vector<std::wstring> shortCalls;
            int shortLookups;
            {
                ShellFake shell;
                ASSERT_TRUE(shell.Active());
                shell.answers[id] = ansi;
                if (c.wide != 0)
                    shell.wideAnswers[id] = wide;
                std::unique_ptr<ProcAddressFake> lookup;
                if (c.wideLookup != 0) {
                    void* replacement =
                        c.wideLookup == 1 ? reinterpret_cast<void*>(FailWideFolderLookup) : 0;
                    lookup.reset(new ProcAddressFake(0, "shell32.dll", "SHGetSpecialFolderPathW",
                                                     replacement));
                    ASSERT_TRUE(lookup->Active());
                }
                const ShortNameFake::Answer answers[] = {
                    ShortNameFake::LONG_FORM, ShortNameFake::SYSTEM_ANSWER,
                    ShortNameFake::FAILURE, ShortNameFake::FAILURE, ShortNameFake::SCRIPTED};
                ShortNameFake shortNames(0, answers[c.shortLookup]);
                ASSERT_TRUE(shortNames.Active());
                shortNames.scripted[wide] = Wide(scratch.Path()) + L"\\\x03A6ASES~1";
                std::unique_ptr<ProcAddressFake> noShortLookup;
                if (c.shortLookup == SHORT_LOOKUP_NONE) {
                    noShortLookup.reset(
                        new ProcAddressFake(0, "kernel32.dll", "GetShortPathNameW", 0));
                    ASSERT_TRUE(noShortLookup->Active());
                }
                std::unique_ptr<Windows98Answers> stubs;
                if (answers98) {
                    stubs.reset(new Windows98Answers(0));
                    ASSERT_TRUE(stubs->Active());
                }
                WindowsFolderFake windows("X:\\WINDOWS");
                shellResolved = ResolveShellFolder(id, shellOut);
                specialResolved = ResolveSpecialFolder(id, specialOut);
                FileCallLog log;
                chain = CreateFolderChain(id, "Quenlo\\RAID");
                tested = log.PathsOf("attr");
                wideCalls = shell.wideCalls;
                shortCalls = shortNames.calls;
                shortLookups = noShortLookup ? noShortLookup->lookups : 0;
            }
            EXPECT_EQ(resolved, shellResolved);
            if (resolved) {
                EXPECT_EQ(expectedOut, shellOut);
            }
            EXPECT_EQ(c.wideLookup == 0 && !answers98 ? 3 : 0, wideCalls)
                << "each lookup asks for the wide answer too, where the shell has it";
            // The short name is asked for only where the ANSI answer is not
            // the wide one, each time for the wide answer.
            const bool asksShortName = c.wideLookup == 0 && !answers98 &&
                                       (byShortName || !c.resolved);
            const size_t expectedShortCalls =
                asksShortName && c.shortLookup != SHORT_LOOKUP_NONE ? 3 : 0;
            EXPECT_EQ(expectedShortCalls, shortCalls.size()) << "calls of GetShortPathNameW";
            for (size_t n = 0; n < shortCalls.size(); ++n) {
                EXPECT_TRUE(wide == shortCalls[n]) << "the short name of another path";
            }
            EXPECT_EQ(asksShortName && c.shortLookup == SHORT_LOOKUP_NONE ? 3 : 0, shortLookups)
                << "lookups of the missing GetShortPathNameW";
            std::vector<std::string> expectedTests;
            if (resolved) {
                EXPECT_TRUE(specialResolved);
                EXPECT_EQ(expectedOut, specialOut);
                EXPECT_EQ(Hex(exists || byShortName ? RC_SUCCESS : RC_CHAIN_CREATE_FAILED),
                          Hex(chain));
                expectedTests.push_back(expectedOut + "\\Quenlo");
                expectedTests.push_back(expectedOut + "\\Quenlo\\RAID");
            } else if (id == CSIDL_PROGRAM_FILES) {
                EXPECT_TRUE(specialResolved);
                EXPECT_STREQ("X:\\Program Files", specialOut);
                EXPECT_EQ(Hex(RC_CHAIN_CREATE_FAILED), Hex(chain)) << "no drive X:";
                expectedTests.push_back("X:\\Program Files\\Quenlo");
                expectedTests.push_back("X:\\Program Files\\Quenlo\\RAID");
            } else {
                EXPECT_FALSE(specialResolved);
                EXPECT_EQ(Hex(RC_CHAIN_UNRESOLVED), Hex(chain));
            }
            EXPECT_EQ(expectedTests, tested) << "tested:" << JoinLines(tested);
            // A look-alike is another folder: it gets the chain only where its
            // ANSI answer stands. Any other ANSI answer names the folder itself.
            if (exists) {
                const bool intoAnsi = resolved && !(lookAlike && byShortName);
                std::vector<std::string> inside = ListFolder(ansi);
                EXPECT_EQ(intoAnsi ? 1u : 0u, inside.size())
                    << "in the shell's ANSI answer:" << JoinLines(inside);
            }
            if (c.shortLookup == SHORT_NAMES_SYSTEM) {
                const bool intoFolder = resolved && (!lookAlike || byShortName);
                EXPECT_EQ(intoFolder ? 1u : 0u, ListFolderWide(shortForm).size())
                    << "in the folder itself";
                RemoveTreeWide(wide + L"\\Quenlo");
            }
            RemoveTree(ansi + "\\Quenlo");
        }
        if (c.shortLookup == SHORT_NAMES_SYSTEM)
            RemoveTreeWide(wide);
    }
    }
}

// ---------------------------------------------------------------------------
// Chains at absolute paths (identifier 0) and below a scripted special folder

struct ChainCase {
    const char* name;
    int id;                     // 0, or CSIDL_COMMON_PROGRAMS answered with %S\special
    const char* path;           // %S: the scratch folder
    const char* existing[3];    // made first below %S; a trailing "|file" makes a file
    const char* refused[3];     // folders whose creation fails
    bool makeRefusedAnyway;     // ... although the folder is made
    ResultCode result;
    const char* tested[7];      // GetFileAttributesA, in order
    const char* created[5];     // CreateDirectoryA, in order
    const char* present[4];     // folders that exist afterwards
    const char* absent[3];      // paths that do not exist afterwards
    UINT codePage;
    const char* appearing[2];   // made between their test and their create
};

#define NONE {0}

const ChainCase CHAIN_CASES[] = {
    {"two missing folders, outer first", 0, "%S\\a\\b", NONE, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", 0}, {"%S\\a", "%S\\a\\b", 0},
     {"%S\\a\\b", 0}, NONE, 0, NONE},
    {"doubled and trailing backslashes", 0, "%S\\\\a\\\\\\b\\\\", NONE, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", 0}, {"%S\\a", "%S\\a\\b", 0},
     {"%S\\a\\b", 0}, NONE, 0, NONE},
    {"empty path", 0, "", NONE, NONE, false, 0, NONE, NONE, NONE, NONE, 0, NONE},
    {"backslashes only", 0, "\\\\\\", NONE, NONE, false, 0, NONE, NONE, NONE, NONE, 0, NONE},
    {"every folder exists", 0, "%S\\a\\b", {"a\\b", 0}, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", 0}, NONE, {"%S\\a\\b", 0}, NONE, 0, NONE},
    {"a file in the middle", 0, "%S\\f\\x", {"f|file", 0}, NONE, false, RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\f", "%S\\f\\x", 0}, {"%S\\f\\x", 0}, NONE,
     {"%S\\f\\x", 0}, 0, NONE},
    {"a file as the last component", 0, "%S\\f", {"f|file", 0}, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\f", 0}, NONE, NONE, NONE, 0, NONE},
    {"first missing folder refused: deeper ones still tried", 0, "%S\\a\\b\\c", NONE,
     {"%S\\a", 0}, false, RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0},
     {"%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0}, NONE, {"%S\\a", 0}, 0, NONE},
    {"a later success never clears an earlier failure", 0, "%S\\a\\b\\c", NONE, {"%S\\a", 0},
     true, RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0},
     {"%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0}, {"%S\\a\\b\\c", 0}, NONE, 0, NONE},
    {"middle folder refused", 0, "%S\\a\\b\\c", NONE, {"%S\\a\\b", 0}, false,
     RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0},
     {"%S\\a", "%S\\a\\b", "%S\\a\\b\\c", 0}, {"%S\\a", 0}, {"%S\\a\\b", 0}, 0, NONE},
    // Another process makes the folder after the test: the chain goes on in
    // it. A file made in its place still leaves no folder.
    {"a folder made between the test and the create", 0, "%S\\a\\b", NONE, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a", "%S\\a\\b", 0},
     {"%S\\a", "%S\\a\\b", 0}, {"%S\\a\\b", 0}, NONE, 0, {"%S\\a", 0}},
    {"a file made between the test and the create", 0, "%S\\f\\x", {"f|file", 0}, NONE, false,
     RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\f", "%S\\f", "%S\\f\\x", 0},
     {"%S\\f", "%S\\f\\x", 0}, NONE, {"%S\\f\\x", 0}, 0, {"%S\\f", 0}},
    {"a file made between the test and the create, as the last component", 0, "%S\\f",
     {"f|file", 0}, NONE, false, RC_CHAIN_CREATE_FAILED,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\f", "%S\\f", 0}, {"%S\\f", 0}, NONE,
     {"%S\\f", 0}, 0, {"%S\\f", 0}},
    {"the last folder made meanwhile", 0, "%S\\a", NONE, NONE, false, 0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\a", "%S\\a", 0}, {"%S\\a", 0}, {"%S\\a", 0},
     NONE, 0, {"%S\\a", 0}},
    // A network share is the chain's root: never tested or created, nor
    // taken as a relative path below the current folder (%S).
    {"below a network share", 0, "\\\\testhost\\share\\%N\\b", NONE, NONE, false, 0,
     {"\\\\testhost\\share\\%N", "\\\\testhost\\share\\%N\\b", 0},
     {"\\\\testhost\\share\\%N", "\\\\testhost\\share\\%N\\b", 0},
     {"\\\\testhost\\share\\%N\\b", 0}, {"%S\\testhost", 0}, 0, NONE},
    {"below a network share, doubled and trailing backslashes", 0,
     "\\\\testhost\\\\share\\\\%N\\", NONE, NONE, false, 0, {"\\\\testhost\\share\\%N", 0},
     {"\\\\testhost\\share\\%N", 0}, {"\\\\testhost\\share\\%N", 0}, NONE, 0, NONE},
    {"a network share alone", 0, "\\\\testhost\\share\\", NONE, NONE, false, 0, NONE, NONE,
     NONE, NONE, 0, NONE},
    {"a server without a share", 0, "\\\\testhost", NONE, NONE, false, RC_CHAIN_CREATE_FAILED, NONE,
     NONE, NONE, NONE, 0, NONE},
    {"a share that does not exist", 0, "\\\\testhost\\noshare\\%N\\b", NONE, NONE, false,
     RC_CHAIN_CREATE_FAILED,
     {"\\\\testhost\\noshare\\%N", "\\\\testhost\\noshare\\%N\\b", 0},
     {"\\\\testhost\\noshare\\%N", "\\\\testhost\\noshare\\%N\\b", 0}, NONE,
     {"\\\\testhost\\share\\%N", "C:\\%N", "%S\\testhost"}, 0, NONE},
    // The \\?\ and \\.\ forms name no server and share: refused, nothing
    // tested or made, neither in the share nor below the current folder.
    {"a \\\\?\\UNC path", 0, "\\\\?\\UNC\\testhost\\share\\%N\\b", NONE, NONE, false,
     RC_CHAIN_CREATE_FAILED, NONE, NONE, NONE,
     {"\\\\testhost\\share\\%N", "%S\\UNC", "%S\\testhost"}, 0, NONE},
    {"a \\\\?\\ drive path", 0, "\\\\?\\C:\\%N\\b", NONE, NONE, false, RC_CHAIN_CREATE_FAILED,
     NONE, NONE, NONE, {"C:\\%N", "%S\\C:", 0}, 0, NONE},
    {"a \\\\.\\ device path", 0, "\\\\.\\C:\\%N\\b", NONE, NONE, false, RC_CHAIN_CREATE_FAILED,
     NONE, NONE, NONE, {"C:\\%N", "%S\\C:", 0}, 0, NONE},
    // One backslash: from the root of the current drive (C:, where %S is).
    {"from the root of the current drive", 0, "\\%N\\b", NONE, NONE, false, 0,
     {"\\%N", "\\%N\\b", 0}, {"\\%N", "\\%N\\b", 0}, {"C:\\%N\\b", 0}, {"%S\\%N", 0}, 0,
     NONE},
    {"a drive that does not exist", 0, "Q:\\a\\b", NONE, NONE, false, RC_CHAIN_CREATE_FAILED,
     {"Q:", "Q:\\a", "Q:\\a\\b", 0}, {"Q:", "Q:\\a", "Q:\\a\\b", 0}, NONE, NONE, 0, NONE},
    // Below a special folder, which itself is never tested or created.
    {"below a special folder", CSIDL_COMMON_PROGRAMS, "x\\y", {"special", 0}, NONE, false, 0,
     {"%S\\special\\x", "%S\\special\\x\\y", 0}, {"%S\\special\\x", "%S\\special\\x\\y", 0},
     {"%S\\special\\x\\y", 0}, NONE, 0, NONE},
    {"below a special folder, leading backslash", CSIDL_COMMON_PROGRAMS, "\\x\\y", {"special", 0},
     NONE, false, 0, {"%S\\special\\x", "%S\\special\\x\\y", 0},
     {"%S\\special\\x", "%S\\special\\x\\y", 0}, {"%S\\special\\x\\y", 0}, NONE, 0, NONE},
    {"below a special folder, doubled backslashes", CSIDL_COMMON_PROGRAMS, "\\\\x\\\\y\\",
     {"special", 0}, NONE, false, 0, {"%S\\special\\x", "%S\\special\\x\\y", 0},
     {"%S\\special\\x", "%S\\special\\x\\y", 0}, {"%S\\special\\x\\y", 0}, NONE, 0, NONE},
    {"below a special folder, empty path", CSIDL_COMMON_PROGRAMS, "", {"special", 0}, NONE, false,
     0, NONE, NONE, NONE, NONE, 0, NONE},
    {"below a special folder, backslashes only", CSIDL_COMMON_PROGRAMS, "\\\\", {"special", 0},
     NONE, false, 0, NONE, NONE, NONE, NONE, 0, NONE},
    {"below a special folder, the last folder made meanwhile", CSIDL_COMMON_PROGRAMS, "x\\y",
     {"special", 0}, NONE, false, 0,
     {"%S\\special\\x", "%S\\special\\x\\y", "%S\\special\\x\\y", 0},
     {"%S\\special\\x", "%S\\special\\x\\y", 0}, {"%S\\special\\x\\y", 0}, NONE, 0,
     {"%S\\special\\x\\y", 0}},
    {"below a missing special folder", CSIDL_COMMON_PROGRAMS, "x\\y", NONE, NONE, false,
     RC_CHAIN_CREATE_FAILED, {"%S\\special\\x", "%S\\special\\x\\y", 0},
     {"%S\\special\\x", "%S\\special\\x\\y", 0}, NONE, {"%S\\special", 0}, 0, NONE},
    // 0x95 0x5C is one character of code page 932 whose trail byte is a
    // backslash; under 1252 it is a bullet and a separator.
    {"a folder ending in a 0x5C trail byte", 0, "%S\\\x95\x5C\\sub\\\x95\x5C", NONE, NONE, false,
     0,
     {"C:", "C:\\arraymon-tests", "%S", "%S\\\x95\x5C", "%S\\\x95\x5C\\sub",
      "%S\\\x95\x5C\\sub\\\x95\x5C", 0},
     {"%S\\\x95\x5C", "%S\\\x95\x5C\\sub", "%S\\\x95\x5C\\sub\\\x95\x5C", 0},
     {"%S\\\x95\x5C\\sub\\\x95\x5C", 0}, NONE, 932, NONE},
    {"the same bytes under code page 1252", 0, "%S\\\x95\x5C\\sub\\\x95\x5C", NONE, NONE, false,
     0, {"C:", "C:\\arraymon-tests", "%S", "%S\\\x95", "%S\\\x95\\sub", "%S\\\x95\\sub\\\x95", 0},
     {"%S\\\x95", "%S\\\x95\\sub", "%S\\\x95\\sub\\\x95", 0}, {"%S\\\x95\\sub\\\x95", 0}, NONE,
     1252, NONE},
    {"below a special folder ending in a 0x5C trail byte", CSIDL_COMMON_PROGRAMS,
     "\x95\x5C\\x", {"special", 0}, NONE, false, 0,
     {"%S\\special\\\x95\x5C", "%S\\special\\\x95\x5C\\x", 0},
     {"%S\\special\\\x95\x5C", "%S\\special\\\x95\x5C\\x", 0}, {"%S\\special\\\x95\x5C\\x", 0},
     NONE, 932, NONE},
};

// The folders that a chain elsewhere must leave alone: the current folder
// (the scratch folder), the share and the root of the drive.
std::vector<std::vector<std::string> > ListBystanders(const std::string& scratch)
{
    std::vector<std::vector<std::string> > lists;
    lists.push_back(ListFolder(scratch));
    lists.push_back(ListFolder(TEST_SHARE));
    lists.push_back(ListFolder("C:\\"));
    return lists;
}

// Removes what the cases make outside the scratch folder.
void RemoveUniqueFolders()
{
    RemoveTree(std::string(TEST_SHARE) + "\\" + UniqueName());
    RemoveTree("C:\\" + UniqueName());
}

TEST_F(FolderTest, ChainTestsAndCreatesTheGrowingPrefixes)
{
    ASSERT_TRUE(IsFolder(TEST_SHARE)) << "the test prefix maps " << TEST_SHARE;
    for (size_t i = 0; i < sizeof CHAIN_CASES / sizeof CHAIN_CASES[0]; ++i) {
        const ChainCase& c = CHAIN_CASES[i];
        if (c.codePage != 0 && c.codePage != GetACP())
            continue;
        SCOPED_TRACE(c.name);
        RemoveUniqueFolders();
        ScratchFolder scratch("chain");
        const std::string& s = scratch.Path();
        CurrentFolderScope current(s);
        ASSERT_TRUE(current.Active());
        for (const char* const* e = c.existing; *e != 0; ++e) {
            std::string entry = *e;
            size_t bar = entry.find('|');
            if (bar != std::string::npos)
                ASSERT_TRUE(WriteTextFile(s + "\\" + entry.substr(0, bar), "file"));
            else
                ASSERT_TRUE(MakeFolders(s + "\\" + entry));
        }
        std::string path = Expand(c.path, s);
        std::vector<char> input(path.begin(), path.end());
        input.push_back('\0');

        std::vector<std::vector<std::string> > bystanders = ListBystanders(s);
        ResultCode result;
        std::vector<std::string> tested;
        std::vector<std::string> created;
        size_t longest;
        {
            ShellFake shell;
            shell.answers[CSIDL_COMMON_PROGRAMS] = s + "\\special";
            FileCallLog log;
            ASSERT_TRUE(log.ChainActive());
            std::vector<std::string> refused = ExpandAll(c.refused, s);
            log.refuse.insert(refused.begin(), refused.end());
            if (c.makeRefusedAnyway)
                log.makeAnyway.insert(refused.begin(), refused.end());
            std::vector<std::string> appearing = ExpandAll(c.appearing, s);
            log.appearing.insert(appearing.begin(), appearing.end());
            result = CreateFolderChain(c.id, &input[0]);
            tested = log.PathsOf("attr");
            created = log.PathsOf("mkdir");
            longest = log.longestPath;
        }
        EXPECT_EQ(Hex(c.result), Hex(result));
        EXPECT_EQ(ExpandAll(c.tested, s), tested) << "tested:" << JoinLines(tested);
        EXPECT_EQ(ExpandAll(c.created, s), created) << "created:" << JoinLines(created);
        EXPECT_EQ(path, std::string(&input[0])) << "the path is only read";
        EXPECT_LE(longest, 259u);
        for (const char* const* p = c.present; *p != 0; ++p)
            EXPECT_TRUE(IsFolder(Expand(*p, s))) << "expected the folder " << Expand(*p, s);
        for (const char* const* p = c.absent; *p != 0; ++p)
            EXPECT_FALSE(IsFolder(Expand(*p, s))) << "expected no folder " << Expand(*p, s);
        if (c.id == 0 && c.tested[0] == 0) {
            EXPECT_EQ(c.existing[0] ? 1u : 0u, ListFolder(s).size()) << "nothing may be created";
        }
        // A chain that is not below the scratch folder creates nothing there,
        // and nothing in the share or at the drive root but its own folders.
        if (std::string(c.path).compare(0, 2, "%S") != 0) {
            std::vector<std::vector<std::string> > after = ListBystanders(s);
            const char* const names[] = {"the current folder", "the share", "the drive root"};
            for (size_t b = 0; b < after.size(); ++b) {
                std::vector<std::string> made;
                for (size_t k = 0; k < after[b].size(); ++k) {
                    if (std::find(bystanders[b].begin(), bystanders[b].end(), after[b][k]) ==
                            bystanders[b].end() &&
                        (b == 0 || after[b][k] != UniqueName()))
                        made.push_back(after[b][k]);
                }
                EXPECT_TRUE(made.empty()) << "new in " << names[b] << ":" << JoinLines(made);
            }
        }
        RemoveUniqueFolders();
    }
}

TEST_F(FolderTest, ChainOfUnresolvedIdentifierTouchesNothing)
{
    // The shell knows none of them; only 36 and 38 have a fallback.
    const int ids[] = {CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_COMMON_PROGRAMS,
                       CSIDL_COMMON_STARTUP, 0x7F};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
        ResultCode result;
        size_t calls;
        {
            ShellFake shell;
            ASSERT_TRUE(shell.Active());
            FileCallLog log;
            result = CreateFolderChain(ids[i], "Quenlo\\RAID");
            calls = log.calls.size();
        }
        EXPECT_EQ(Hex(RC_CHAIN_UNRESOLVED), Hex(result)) << "id " << ids[i];
        EXPECT_EQ(0u, calls) << "id " << ids[i] << ": nothing may be examined or created";
    }
    // An identifier the real shell does not know.
    FileCallLog log;
    EXPECT_EQ(RC_CHAIN_UNRESOLVED, CreateFolderChain(0x7F, "Quenlo\\RAID"));
    EXPECT_EQ(0u, log.calls.size());
}

TEST_F(FolderTest, ChainBelowAShellFailureUsesTheFallback)
{
    // The shell fails for 36 and 38; the fallback gives the Windows folder
    // and Program Files at the root of its drive.
    ScratchFolder scratch("chain-fallback");
    const std::string windowsFolder = scratch.Path() + "\\win";
    ASSERT_TRUE(MakeFolders(windowsFolder));
    ResultCode result;
    std::vector<std::string> created;
    {
        ShellFake shell;
        WindowsFolderFake windows(windowsFolder);
        FileCallLog log;
        result = CreateFolderChain(CSIDL_WINDOWS, "x\\y");
        created = log.PathsOf("mkdir");
    }
    EXPECT_EQ(RC_SUCCESS, result);
    std::vector<std::string> expected;
    expected.push_back(windowsFolder + "\\x");
    expected.push_back(windowsFolder + "\\x\\y");
    EXPECT_EQ(expected, created) << "created:" << JoinLines(created);
    EXPECT_TRUE(IsFolder(windowsFolder + "\\x\\y"));
}

TEST_F(FolderTest, WindowsOnDriveDPutsTheChainBelowDProgramFiles)
{
    DriveDProgramFiles driveD(false);
    ASSERT_TRUE(driveD.HasDrive()) << "the test prefix maps a D: drive";
    for (int withProgramFiles = 0; withProgramFiles < 2; ++withProgramFiles) {
        SCOPED_TRACE(withProgramFiles ? "D:\\Program Files exists" : "D:\\Program Files missing");
        if (withProgramFiles) {
            ASSERT_TRUE(driveD.Make());
        } else if (!driveD.Unmake()) {
            continue; // the prefix has its own; the missing case cannot be made
        }
        char resolved[PATH_CAPACITY];
        bool ok;
        ResultCode result;
        std::vector<std::string> tested;
        {
            ShellFake shell;
            WindowsFolderFake windows("D:\\WINDOWS");
            FileCallLog log;
            ok = ResolveSpecialFolder(CSIDL_PROGRAM_FILES, resolved);
            result = CreateFolderChain(CSIDL_PROGRAM_FILES, "Quenlo\\RAID");
            tested = log.PathsOf("attr");
        }
        EXPECT_TRUE(ok);
        EXPECT_STREQ("D:\\Program Files", resolved);
        std::vector<std::string> expected;
        expected.push_back("D:\\Program Files\\Quenlo");
        expected.push_back("D:\\Program Files\\Quenlo\\RAID");
        EXPECT_EQ(expected, tested) << "tested:" << JoinLines(tested);
        if (withProgramFiles) {
            EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
            EXPECT_TRUE(IsFolder("D:\\Program Files\\Quenlo\\RAID"));
        } else {
            // The special folder itself is never created.
            EXPECT_EQ(Hex(RC_CHAIN_CREATE_FAILED), Hex(result));
            EXPECT_FALSE(PathExists("D:\\Program Files"));
        }
    }
}

TEST_F(FolderTest, WithAndWithoutLeadingBackslashGiveTheSameFolders)
{
    ProgramFilesScope scope;
    const std::string& programFiles_ = scope.Path();
    ASSERT_FALSE(programFiles_.empty());
    const char* const paths[] = {"Quenlo\\RAID", "\\Quenlo\\RAID"};
    std::vector<std::string> expected;
    expected.push_back(programFiles_ + "\\Quenlo");
    expected.push_back(programFiles_ + "\\Quenlo\\RAID");
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i]);
        RemoveTree(programFiles_ + "\\Quenlo");
        for (int round = 0; round < 2; ++round) {
            ResultCode result;
            std::vector<std::string> tested;
            std::vector<std::string> created;
            {
                FileCallLog log;
                result = CreateFolderChain(CSIDL_PROGRAM_FILES, paths[i]);
                tested = log.PathsOf("attr");
                created = log.PathsOf("mkdir");
            }
            EXPECT_EQ(Hex(RC_SUCCESS), Hex(result)) << "round " << round;
            EXPECT_EQ(expected, tested) << "tested:" << JoinLines(tested);
            // A chain that exists is left alone.
            EXPECT_EQ(round == 0 ? expected : std::vector<std::string>(), created)
                << "round " << round << ", created:" << JoinLines(created);
            EXPECT_TRUE(IsFolder(programFiles_ + "\\Quenlo\\RAID"));
        }
    }
}

// ---------------------------------------------------------------------------
// Paths at the 259/260-byte boundary

TEST_F(FolderTest, ChainAtAnAbsolutePathFitsAt259Bytes)
{
    ScratchFolder scratch("chain-long");
    const std::string& s = scratch.Path();
    for (size_t total = 259; total <= 261; ++total) {
        SCOPED_TRACE(testing::Message() << "a chain of " << total << " bytes");
        RemoveTree(s + "\\" + Repeat('a', 200));
        std::string path = s + "\\" + Repeat('a', 200) + "\\";
        path += Repeat('b', total - path.size());
        ASSERT_EQ(total, path.size());
        std::vector<char> input(path.begin(), path.end());
        input.push_back('\0');
        ResultCode result;
        size_t calls;
        size_t longest;
        {
            FileCallLog log;
            result = CreateFolderChain(0, &input[0]);
            calls = log.calls.size();
            longest = log.longestPath;
        }
        EXPECT_EQ(path, std::string(&input[0]));
        if (total == 259) {
            EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
            EXPECT_TRUE(IsFolder(path));
            EXPECT_EQ(259u, longest);
        } else {
            EXPECT_EQ(Hex(RC_CHAIN_PATH_TOO_LONG), Hex(result));
            EXPECT_EQ(0u, calls) << "a chain that does not fit touches nothing";
            EXPECT_TRUE(ListFolder(s).empty()) << "no cut-down part of the chain may be created";
        }
    }
    // Doubled separators would collapse into a chain that fits, but the path
    // itself does not fit its buffer.
    std::string doubled = s + "\\\\\\\\" + Repeat('c', 100) + "\\\\\\\\";
    doubled += Repeat('d', 260 - doubled.size());
    ASSERT_EQ(260u, doubled.size());
    EXPECT_EQ(RC_CHAIN_PATH_TOO_LONG, CreateFolderChain(0, doubled.c_str()));
    EXPECT_TRUE(ListFolder(s).empty());
}

TEST_F(FolderTest, ChainBelowASpecialFolderFitsAt259Bytes)
{
    ScratchFolder scratch("chain-long-special");
    const std::string special = scratch.Path() + "\\" + Repeat('s', 180);
    ASSERT_TRUE(MakeFolders(special));
    // special + "\" + chain, with and without the chain's leading backslash.
    for (int leading = 0; leading < 2; ++leading) {
        for (size_t total = 259; total <= 260; ++total) {
            SCOPED_TRACE(testing::Message() << "special folder, backslash and chain: " << total
                                            << " bytes" << (leading ? ", leading backslash" : ""));
            RemoveTree(special + "\\x");
            std::string chain = "x\\";
            chain += Repeat('y', total - special.size() - 1 - chain.size());
            std::string path = (leading ? "\\" : "") + chain;
            ResultCode result;
            size_t calls;
            {
                ShellFake shell;
                shell.answers[CSIDL_COMMON_STARTUP] = special;
                FileCallLog log;
                result = CreateFolderChain(CSIDL_COMMON_STARTUP, path.c_str());
                calls = log.calls.size();
            }
            if (total == 259) {
                EXPECT_EQ(Hex(RC_SUCCESS), Hex(result));
                EXPECT_TRUE(IsFolder(special + "\\" + chain));
            } else {
                EXPECT_EQ(Hex(RC_CHAIN_PATH_TOO_LONG), Hex(result));
                EXPECT_EQ(0u, calls);
                EXPECT_FALSE(PathExists(special + "\\x"));
            }
        }
    }
    // A special folder of 258 bytes takes the backslash; one of 259 does not.
    for (size_t length = 258; length <= 259; ++length) {
        ShellFake shell;
        shell.answers[CSIDL_COMMON_STARTUP] = "C:\\" + Repeat('s', length - 3);
        FileCallLog log;
        ResultCode result = CreateFolderChain(CSIDL_COMMON_STARTUP, "");
        EXPECT_EQ(Hex(length == 258 ? RC_SUCCESS : RC_CHAIN_PATH_TOO_LONG), Hex(result))
            << "special folder of " << length << " bytes";
        EXPECT_EQ(0u, log.calls.size());
    }
}

} // namespace
