// Test helpers for files and folders in the Wine prefix. They make, read
// and remove through the wide-character calls, which take paths past 259
// bytes, so that media can exist where the module must refuse to read them.
#ifndef ARRAYMON_TESTKIT_TESTFILES_H
#define ARRAYMON_TESTKIT_TESTFILES_H

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// A fresh, empty folder C:\arraymon-tests\<name>-<process id>, removed
// again at the end of the scope. The process id keeps programs that run at
// the same time apart.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    const std::string& Path() const { return path_; }
    // Path() + "\" + relative
    std::string operator/(const std::string& relative) const { return path_ + "\\" + relative; }

private:
    ScratchFolder(const ScratchFolder&);
    ScratchFolder& operator=(const ScratchFolder&);
    std::string path_;
};

// The network share that the test prefix maps (scripts/wine-prefix.sh).
const char TEST_SHARE[] = "\\\\testhost\\share";

// Makes folder the current folder for the length of a scope, as a setup
// program started from elsewhere has it; the previous one comes back.
class CurrentFolderScope {
public:
    explicit CurrentFolderScope(const std::string& folder);
    ~CurrentFolderScope();
    bool Active() const { return active_; }

private:
    CurrentFolderScope(const CurrentFolderScope&);
    CurrentFolderScope& operator=(const CurrentFolderScope&);
    char previous_[MAX_PATH];
    bool active_;
};

bool WriteTextFile(const std::string& path, const std::string& content);
bool ReadWholeFile(const std::string& path, std::string* content);
std::string ReadText(const std::string& path); // "" when unreadable
bool PathExists(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
DWORD ReadAttributes(const std::string& path);
// The attributes of a link to a folder (a directory reparse point).
bool IsLinkToFolder(DWORD attributes);
// Gives a file the bits (0: none), checking that they are kept: a bit the
// file system cannot keep would make a case vacuous.
bool GiveAttributes(const std::string& path, DWORD attributes);
// Creates every missing folder of path (test-side, not the product's).
bool MakeFolders(const std::string& path);
// Removes path with everything below it (test-side). A link to a folder is
// unlinked, never entered, and no file's attributes are changed, so nothing
// a link points at is touched.
void RemoveTree(const std::string& path);
// Names in a folder, without "." and "..", sorted.
std::vector<std::string> ListFolder(const std::string& folder);
// names joined, separator between each two.
std::string JoinNames(const std::vector<std::string>& names, const std::string& separator);
// Names in a folder, UTF-16, without "." and "..", sorted.
std::vector<std::wstring> ListFolderWide(const std::string& folder);
// Names in a folder in the order the system's search returns them; foldersOnly
// leaves the files out.
std::vector<std::string> ListFolderInSearchOrder(const std::string& folder,
                                                 bool foldersOnly = false);

// One entry of a tree walk.
struct TreeEntry {
    std::string name;      // the entry's own name
    std::string relative;  // below the root, joined by "\"
    std::string path;
    DWORD attributes;      // as GetFileAttributesA reads them
    WIN32_FIND_DATAA found; // as the search found the entry
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    // A link to a folder (a directory reparse point): never followed.
    bool IsLink() const { return IsLinkToFolder(attributes); }
};

// Calls visit for every entry below root, names sorted, each folder before
// what it holds. Never descends into a link, nor into a folder for which
// visit returns false.
void VisitTree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit);

// Builds entries below root, made when missing. Each line is a kind
// letter, a space and a relative path: d folder, f file, r read-only file,
// h hidden file, s read-only hidden system file; a file holds "content of "
// and its relative path.
bool BuildTree(const std::string& root, const std::vector<std::string>& lines);
// Everything below root in walk order, as "relative\path", folders with a
// trailing "\", links to folders with a trailing "@" (never followed).
std::vector<std::string> ListTreeEntries(const std::string& root);
// The same, each entry followed by a space: "a.txt sub\ sub\b ".
std::string ListTree(const std::string& root);

// What changed between two records of paths (path -> what was seen there),
// one line a path: "gone: ", "changed: ", "new: "; "" for nothing.
std::string CompareRecords(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after);

// A folder of the shell, "" when it does not resolve.
std::string ShellFolder(int csidl);

// The folder of the running test program (where the build puts the DLL).
std::string ProgramFolder();
// The built DLL next to the test program.
std::string BuiltDllPath();
// The running test program's own file.
std::string ProgramPath();
// Starts commandLine as a process of its own (no handles inherited); false,
// with GetLastError's reason, when it cannot start.
bool StartProgram(const std::string& commandLine, PROCESS_INFORMATION* process);

// The Unix path behind a Windows path, "" when there is none.
std::string UnixPathOf(const std::string& windowsPath);
// Makes a Unix symbolic link at linkPath (Windows path) pointing at
// targetPath (Windows path): Wine shows it as a directory reparse point.
bool MakeUnixSymlink(const std::string& targetPath, const std::string& linkPath);
// Makes a Unix hard link at linkPath to the file targetPath (Windows
// paths): one file with two names, as an NTFS hard link is.
bool MakeUnixHardLink(const std::string& targetPath, const std::string& linkPath);
// The same for UTF-16 paths, for names the ANSI code page cannot hold.
bool MakeUnixSymlinkWide(const std::wstring& targetPath, const std::wstring& linkPath);

// path in UTF-16, converted from the system code page.
std::wstring Wide(const std::string& path);
// The same helpers for a UTF-16 path, for names the ANSI code page cannot
// hold.
bool WriteFileWide(const std::wstring& path, const std::string& content);
bool ReadWholeFileWide(const std::wstring& path, std::string* content);
void RemoveTreeWide(const std::wstring& path);

// The stand-in path that mode 0 of the copy engine first copies the listed
// file path to: its name's first letter replaced by '~', as it is for a
// list in which no name begins with '~' (ASCII names).
std::string StandInOf(const std::string& path);

// A string of n characters c.
std::string Repeat(char c, size_t n);

#endif
