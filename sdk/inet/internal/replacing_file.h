// A local file written under a temporary name beside the file it replaces and renamed
// over it only when complete, so that a failed transfer never destroys the old copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "io/replacement_file.h"

namespace Util {

// The name is reached as an open with "wb" reaches it: the system follows the links,
// with its own limit and its protections for shared folders, and write permission on
// an existing file is needed. Only a regular file is replaced: the replacement is a new
// inode in the folder that held the file at the start, with the mode, owner, group and
// access list read then from the file's descriptor (the owner where permitted), so
// another hard link to the old file keeps the old bytes, the common trade of tools that
// replace by renaming. Anything else (a device, a FIFO), and a file in a folder that
// takes no new name, is written in place as "wb" writes it, and a failed transfer then
// leaves a file cut. Where nothing stood at the name, the open makes the file that the
// replacement takes the place of, removed again when the fetch fails.
class ReplacingFile {
public:
    // Opens the file and creates the temporary; fails with "Error:Unable to open local
    // file %ls".
    explicit ReplacingFile(const wchar_t* path);
    // Removes the temporary unless it has replaced the real one, and the file that the
    // open made where nothing stood.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each fails with "Error:Unable to write local file %ls".
    void Write(const void* bytes, std::size_t n);
    // Gives the temporary the replaced file's owner, group, access list and mode, then
    // closes it; an access list that cannot be given keeps the old file.
    void Close();
    // Closes when still open, then puts the file in the real one's place, only while
    // the name there is still the file opened at the start.
    void Replace();

private:
    [[noreturn]] void writeFailed() const;
    // Creates the temporary in the folder that holds the opened file; false when none
    // can be made there.
    bool openTemporary();
    void takeReplacedAttributes();
    // Whether the name, not followed, is still the file opened at the start.
    bool holdsOpened() const;

    std::wstring path;
    // The file the name led to at the start, and what it was then.
    int opened;
    struct stat openedInfo;
    // Nothing stood at the name: the open made the file, and a failure removes it.
    bool created;
    // Its name in its folder.
    std::string name;
    // Null while the file is written in place.
    std::unique_ptr<ReplacementFile> replacement;
    FILE* file;
};

} // namespace Util
