#include "fstool/tests/FsFakes.h"

#include <map>

#include "testkit/TestFiles.h"

FileCallLog::FileCallLog() : FileCallFake(0), searches_(0, COUNT_SEARCHES) {}

bool FileCallLog::ChainActive() const
{
    return Patched("GetFileAttributesA CreateDirectoryA");
}

bool FileCallLog::Active() const
{
    return Patched("GetFileAttributesA CreateDirectoryA SetFileAttributesA CopyFileA "
                   "FindFirstFileA") &&
           searches_.Complete();
}

std::vector<std::string> FileCallLog::Copies() const
{
    std::vector<std::string> copies;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what.compare(0, 4, "copy") == 0)
            copies.push_back(calls[i].path + " > " + calls[i].second);
    }
    return copies;
}

std::vector<std::string> FileCallLog::Moves() const
{
    std::vector<std::string> moves;
    for (size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].what.compare(0, 4, "move") == 0)
            moves.push_back(calls[i].path + " > " + calls[i].second);
    }
    return moves;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    return lines.empty() ? " (none)" : "\n  " + JoinNames(lines, "\n  ");
}

// The tree below folder as "name=content" and "name/" entries, sorted,
// joined with "|"; "-" when the folder does not exist.
std::string Tree(const std::string& folder)
{
    if (!IsFolder(folder))
        return "-";
    std::string out;
    // Each folder's prefix in this listing: a 0x5C trail byte in a name is
    // no separator to replace.
    std::map<std::string, std::string> prefixes;
    VisitTree(folder, [&](const TreeEntry& entry) {
        std::string parent = entry.path.substr(0, entry.path.size() - entry.name.size() - 1);
        std::string name = prefixes[parent] + entry.name;
        if (entry.IsFolder())
            prefixes[entry.path] = name + "/";
        out += (out.empty() ? "" : "|") + name +
               (entry.IsFolder() ? "/" : "=" + ReadText(entry.path));
        return true;
    });
    return out;
}
