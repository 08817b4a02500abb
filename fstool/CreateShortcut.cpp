// The shortcut writer: one .lnk file through the shell-link object.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "fstool/FsTool.h"

// The published identifiers, spelled out so that no import library needs to
// supply them.
static const CLSID SHELL_LINK_CLASS = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID SHELL_LINK_INTERFACE = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID PERSIST_FILE_INTERFACE = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Builds the folder that receives the shortcut.
static ResultCode BuildShortcutFolder(const ResolvedFolder* root, const char* subfolder,
                                      char* folder)
{
    if (root->id == 0) {
        // An empty folder would put the shortcut in the current drive's root.
        if (subfolder == 0 || subfolder[0] == '\0')
            return RC_SHORTCUT_NO_FOLDER;
        return CopyPath(folder, PATH_CAPACITY, subfolder) ? RC_SUCCESS : RC_SHORTCUT_PATH_TOO_LONG;
    }
    // The shell alone, with no fallback.
    ResultCode joined = FormatResolvedFolderPath(root, subfolder, folder);
    if (joined == RC_CHAIN_UNRESOLVED)
        return RC_SHORTCUT_NO_FOLDER;
    return joined == RC_SUCCESS ? RC_SUCCESS : RC_SHORTCUT_PATH_TOO_LONG;
}

// Sets the target, working folder and description, each whatever the
// others returned.
static ResultCode ApplyShortcutSettings(IShellLinkA* link, const char* targetPath,
                                        const char* targetFolder, const char* name)
{
    ResultCode result = RC_SUCCESS;
    if (FAILED(link->SetPath(targetPath)))
        result = RC_SHORTCUT_SETTING_FAILED;
    if (FAILED(link->SetWorkingDirectory(targetFolder)))
        result = RC_SHORTCUT_SETTING_FAILED;
    if (FAILED(link->SetDescription(name)))
        result = RC_SHORTCUT_SETTING_FAILED;
    return result;
}

// Creates the link object, applies the settings and saves it to
// shortcutPath (ansiPath in ANSI). chainResult is the running result so far.
static ResultCode SaveShortcut(const WCHAR* shortcutPath, const char* ansiPath,
                               const char* targetPath, const char* targetFolder, const char* name,
                               ResultCode chainResult)
{
    IShellLinkA* link = 0;
    HRESULT created = CoCreateInstance(SHELL_LINK_CLASS, 0, CLSCTX_INPROC_SERVER,
                                       SHELL_LINK_INTERFACE, reinterpret_cast<void**>(&link));
    if (FAILED(created)) {
        RecordStepFailure(STEP_SHORTCUT, "no shell-link object for", ansiPath, 0, 0,
                          RC_SHORTCUT_NO_OBJECT, static_cast<uint32_t>(created));
        return RC_SHORTCUT_NO_OBJECT;
    }
    IPersistFile* file = 0;
    HRESULT queried =
        link->QueryInterface(PERSIST_FILE_INTERFACE, reinterpret_cast<void**>(&file));
    if (FAILED(queried)) {
        RecordStepFailure(STEP_SHORTCUT, "the shell-link object cannot save", ansiPath, 0, 0,
                          RC_SHORTCUT_NO_PERSIST, static_cast<uint32_t>(queried));
        link->Release();
        return RC_SHORTCUT_NO_PERSIST;
    }
    ResultCode result = chainResult;
    if (ApplyShortcutSettings(link, targetPath, targetFolder, name) != RC_SUCCESS) {
        RecordStepFailure(STEP_SHORTCUT, "a setting failed for", ansiPath, "target", targetPath,
                          RC_SHORTCUT_SETTING_FAILED, ERROR_SUCCESS);
        result = RC_SHORTCUT_SETTING_FAILED;
    }
    // Saved even after a failed setting, with the settings that did take.
    HRESULT saved = file->Save(shortcutPath, TRUE);
    if (FAILED(saved)) {
        RecordStepFailure(STEP_SHORTCUT, "could not save", ansiPath, "target", targetPath,
                          RC_SHORTCUT_SAVE_FAILED, static_cast<uint32_t>(saved));
        result = RC_SHORTCUT_SAVE_FAILED;
    } else {
        LogStepOutcome("saved shortcut", ansiPath, "target", targetPath);
    }
    file->Release();
    link->Release();
    return result;
}

ResultCode CreateShortcut(int id, const char* subfolder, const char* targetFolder,
                          const char* targetFile, const char* name)
{
    // Refused before any lookup, as the writer itself refuses it.
    if (!IsPlainFileName(name))
        return RC_SHORTCUT_BAD_NAME;
    ResolvedFolder root;
    ResolveFolderOnce(id, LOOKUP_SHELL, &root);
    return CreateShortcutBelow(&root, subfolder, targetFolder, targetFile, name);
}

ResultCode CreateShortcutBelow(const ResolvedFolder* root, const char* subfolder,
                               const char* targetFolder, const char* targetFile,
                               const char* name)
{
    // The name becomes a file name: it must not lead out of the folder.
    if (!IsPlainFileName(name)) {
        RecordStepFailure(STEP_SHORTCUT, "the name cannot stand as a file name:", name, 0, 0,
                          RC_SHORTCUT_BAD_NAME, ERROR_SUCCESS);
        return RC_SHORTCUT_BAD_NAME;
    }

    char folder[PATH_CAPACITY];
    ResultCode built = BuildShortcutFolder(root, subfolder, folder);
    if (built != RC_SUCCESS) {
        RecordStepFailure(STEP_SHORTCUT, "no folder for the shortcut named", name, 0, 0, built,
                          ERROR_SUCCESS);
        return built;
    }

    // Every path is built and checked before anything is created.
    char targetPath[PATH_CAPACITY];
    char shortcutPath[PATH_CAPACITY];
    if (!FormatPath(targetPath, PATH_CAPACITY, targetFolder, "\\", targetFile) ||
        !FormatShortcutPath(shortcutPath, PATH_CAPACITY, folder, name)) {
        RecordStepFailure(STEP_SHORTCUT, "path does not fit 260 bytes: folder", folder, "name",
                          name, RC_SHORTCUT_PATH_TOO_LONG, ERROR_SUCCESS);
        return RC_SHORTCUT_PATH_TOO_LONG;
    }
    WCHAR wideShortcutPath[PATH_CAPACITY];
    if (MultiByteToWideChar(CP_ACP, 0, shortcutPath, -1, wideShortcutPath, PATH_CAPACITY) == 0) {
        RecordStepFailure(STEP_SHORTCUT, "path does not convert to UTF-16:", shortcutPath, 0, 0,
                          RC_SHORTCUT_CONVERT_FAILED, GetLastError());
        return RC_SHORTCUT_CONVERT_FAILED;
    }

    ResultCode chainResult = CreateFolderChain(0, folder);

    // A success, "already initialised" included, owes one CoUninitialize.
    HRESULT initialised = CoInitialize(0);
    ResultCode result = SaveShortcut(wideShortcutPath, shortcutPath, targetPath, targetFolder, name,
                                     chainResult);
    if (SUCCEEDED(initialised))
        CoUninitialize();
    return result;
}
