// A local file written under a temporary name beside the file it replaces and renamed
// over it only when complete, so that a failed transfer never destroys the old copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Util {

// A link at the name is followed: the file it leads to is replaced and the link kept.
// The replacement is a new inode with the replaced file's mode (and, where permitted,
// its owner and group), so another hard link to the old file keeps the old bytes, the
// common trade of tools that replace by renaming. Where no temporary can be made beside
// the file (a folder the user may not write) the file is written in place, as a plain
// "wb" open would, and a failed transfer then leaves it cut.
class ReplacingFile {
public:
    // Creates the temporary file; fails with "Error:Unable to open local file %ls".
    explicit ReplacingFile(const wchar_t* path);
    // Removes the temporary file unless it has replaced the real one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each fails with "Error:Unable to write local file %ls".
    void Write(const void* bytes, std::size_t n);
    // Gives the temporary the replaced file's mode, then closes it.
    void Close();
    // Closes when still open, then puts the file in the real one's place.
    void Replace();

private:
    [[noreturn]] void writeFailed() const;
    // Creates the temporary beside the target; false when none can be made.
    bool openTemporary();
    void takeReplacedMode();

    std::wstring path;
    // The file replaced, as the system's bytes: the name, or where its links lead.
    std::string target;
    // Empty while the file is written in place.
    std::string temporary;
    FILE* file;
    bool replaced;
};

} // namespace Util
