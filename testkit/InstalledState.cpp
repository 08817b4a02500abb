/*
 * Builds the paths an install uses from the shell's folders, then checks, lists or removes what is
 * there. FoldersOf turns a selector into the current user's or all users' folders, and the menu
 * and Startup paths are built on its answer. The listings return text that is empty when there is
 * nothing to report, so a test can compare it with "" and show the offending paths on failure.
 */
#include "testkit/InstalledState.h"

#include <shlobj.h>

#include "testkit/TestFiles.h"

const char SHIPPED_DISPLAY_NAME[] = "QUENLO ARRAYMON";

std::string InstallFolder()
{
    return ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo\\RAID";
}

FamilyPaths FoldersOf(LONG selector)
{
    FamilyPaths folders;
    folders.programs = ShellFolder(selector == 1 ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS);
    folders.startup = ShellFolder(selector == 1 ? CSIDL_STARTUP : CSIDL_COMMON_STARTUP);
    return folders;
}

std::string MenuFolder(LONG selector)
{
    return FoldersOf(selector).programs + "\\Quenlo\\RAID";
}

std::string StartupShortcut(LONG selector, const std::string& name)
{
    return FoldersOf(selector).startup + "\\" + name + ".lnk";
}

std::vector<std::string> InstalledFiles()
{
    const char* const names[] = {"arraymon.exe", "arraymon.chm", "ctlBridge.dll"};
    std::vector<std::string> files;
    // The bound must match the number of entries in names.
    for (size_t i = 0; i < 3; ++i)
        files.push_back(InstallFolder() + "\\" + names[i]);
    return files;
}

std::vector<std::string> InstalledShortcuts(LONG selector, const std::string& name)
{
    std::vector<std::string> shortcuts;
    shortcuts.push_back(MenuFolder(selector) + "\\" + name + ".lnk");
    // The help shortcut's name is fixed, so installs with the same selector but different names
    // share it.
    shortcuts.push_back(MenuFolder(selector) + "\\Quenlo Arraymon Help.lnk");
    shortcuts.push_back(StartupShortcut(selector, name));
    return shortcuts;
}

std::string ListMissing(const std::vector<std::string>& paths)
{
    std::string text;
    bool missing = false;
    for (size_t i = 0; i < paths.size(); ++i) {
        bool present = PathExists(paths[i]);
        missing = missing || !present;
        // Present paths are noted too, because a later one may be missing. With a there and b not,
        // the answer is "present a", then "missing b"; with both there the text is dropped.
        text += (present ? "present " : "missing ") + paths[i] + "\n";
    }
    return missing ? text : "";
}

std::string ListMissingInstalled(LONG selector, const std::string& name)
{
    std::vector<std::string> paths = InstalledFiles();
    std::vector<std::string> shortcuts = InstalledShortcuts(selector, name);
    paths.insert(paths.end(), shortcuts.begin(), shortcuts.end());
    return ListMissing(paths);
}

void RemoveInstalledState(const std::vector<std::string>& displayNames)
{
    // Removes the folder above RAID, so that no empty parent stays behind for ListInstalledItems
    // to report.
    RemoveTree(ShellFolder(CSIDL_PROGRAM_FILES) + "\\Quenlo");
    // Where the Windows-folder fallback puts the install folder.
    RemoveTree("C:\\Program Files\\Quenlo");
    std::vector<std::string> names = displayNames;
    names.push_back(SHIPPED_DISPLAY_NAME);
    // Selectors 0 and 1 cover both branches of FoldersOf, so the clean-up does not depend on which
    // family was installed.
    for (LONG selector = 0; selector < 2; ++selector) {
        RemoveTree(FoldersOf(selector).programs + "\\Quenlo");
        for (size_t i = 0; i < names.size(); ++i)
            RemoveTree(StartupShortcut(selector, names[i]));
    }
}

std::string ListInstalledItems(const std::vector<std::string>& displayNames)
{
    std::string items;
    std::vector<std::string> files = ListFolder(InstallFolder());
    for (size_t i = 0; i < files.size(); ++i)
        items += InstallFolder() + "\\" + files[i] + "\n";
    std::vector<std::string> names = displayNames;
    // A name in displayNames equal to the shipped one is checked twice, and its shortcut is then
    // listed twice.
    names.push_back(SHIPPED_DISPLAY_NAME);
    for (LONG selector = 0; selector < 2; ++selector) {
        std::string maker = FoldersOf(selector).programs + "\\Quenlo";
        // The folder counts as left over even when it is empty; what is inside it is not listed.
        if (PathExists(maker))
            items += maker + "\n";
        for (size_t i = 0; i < names.size(); ++i) {
            std::string shortcut = StartupShortcut(selector, names[i]);
            if (PathExists(shortcut))
                items += shortcut + "\n";
        }
    }
    return items;
}
