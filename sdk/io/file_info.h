// One path and the status the system reports for it, fetched once on demand, and the
// names of a directory's entries.
#pragma once

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/long32.h"

namespace Util {

// The fields are read directly by those who hold one (the snapshot filter among them).
class FileInfo {
public:
    // The path as given; it is not made canonical.
    explicit FileInfo(const wchar_t* path);
    // The directory, one '/' and the name, whether or not the directory ends in '/'.
    FileInfo(const wchar_t* directory, const wchar_t* name);

    // Fetches the status (stat, so symbolic links are followed) the first time only:
    // a later change of the file is not seen by this object.
    void checkStats();
    // The text after the last '/' (only '/' counts); empty when the path ends in '/'.
    const wchar_t* GetBaseName() const;
    // The names of the directory's entries in the system's order, without "." and "..",
    // each as the last component of the entry's canonical path (so "a:b" and "a\b" are
    // listed as "b"). Empty for a path without status, a plain file, or a directory that
    // does not open. An entry whose name climbs above the root is left out; when the
    // directory's own path does, "Illegal path: %ls" is thrown.
    std::unique_ptr<std::vector<std::wstring>> ListFiles();

    std::wstring path;
    CuLong statDone = 0;
    CuLong statOk = 0; // meaningful once statDone is set
    struct stat statData = {};
};

} // namespace Util
