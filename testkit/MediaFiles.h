// The setup media's files below the media folder, listed once for the test
// kit, the tests and the benchmark; the build lays out the same files as
// the sample media (media/CMakeLists.txt), which the kit's test checks.
#ifndef ARRAYMON_TESTKIT_MEDIAFILES_H
#define ARRAYMON_TESTKIT_MEDIAFILES_H

#include <string>
#include <vector>

const long MEDIA_COMMON = -1;

struct MediaFile {
    const char* path; // below the media folder
    long family;      // the selector whose install copies it, or MEDIA_COMMON
};

const MediaFile MEDIA_FILES[] = {
    {"utility\\arraymon.exe", MEDIA_COMMON},
    {"utility\\arraymon.chm", MEDIA_COMMON},
    {"utility\\win2000-xp\\ctlBridge.dll", 0},
    {"utility\\win98-me\\ctlBridge.dll", 1},
};
const size_t MEDIA_FILE_COUNT = sizeof MEDIA_FILES / sizeof MEDIA_FILES[0];

// The files that an install for selector family copies, in list order;
// MEDIA_COMMON gives the common ones alone.
inline std::vector<std::string> MediaFilesOf(long family)
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < MEDIA_FILE_COUNT; ++i) {
        if (MEDIA_FILES[i].family == MEDIA_COMMON || MEDIA_FILES[i].family == family)
            paths.push_back(MEDIA_FILES[i].path);
    }
    return paths;
}

// Every file of the list, in list order.
inline std::vector<std::string> AllMediaFiles()
{
    std::vector<std::string> paths;
    for (size_t i = 0; i < MEDIA_FILE_COUNT; ++i)
        paths.push_back(MEDIA_FILES[i].path);
    return paths;
}

#endif
