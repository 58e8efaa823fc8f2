// A local file written under a temporary name beside the file it replaces and renamed
// over it only when complete, so that a failed transfer never destroys the old copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "io/owned_descriptor.h"
#include "io/replacement_file.h"

namespace Util {

// The name is reached as an open with "wb" reaches it: every link on the way is
// followed by the system, with its limit and its protections for shared folders, never
// by this code, and nothing is made through a link (a link whose target is gone fails).
// What stands at the name is opened as "wb" opens it, without emptying it, so the kernel
// refuses what it would refuse "wb"; no descriptor for writing is kept on it, so a
// program running from it is replaced and goes on running. A regular file is replaced as
// io/replacement_file.h says, another hard link to it keeping the old bytes; one reached
// through a link is found in its own folder through /proc, and fails without it. A file
// this process holds open and reaches through a descriptor's link (/dev/stdout appended
// to a file, /proc/self/fd/N), a device, a FIFO with a reader, a pipe, and a regular file
// in a folder that takes no new name are written in place as "wb" writes them, and a
// failed transfer then leaves a file cut; no open waits for a FIFO's reader. Where
// nothing stood, nothing is made at the name before the new file is whole. Every other
// failure fails before anything is written and leaves what stood, or nothing.
class ReplacingFile {
public:
    // Opens the file and creates the temporary; fails with "Error:Unable to open local
    // file %ls".
    explicit ReplacingFile(const wchar_t* path);
    // Removes the temporary unless it has replaced the real one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each fails with "Error:Unable to write local file %ls".
    void Write(const void* bytes, std::size_t n);
    // Closes the file; the temporary takes what it takes from the replaced file, and
    // what cannot be given keeps the old file.
    void Close();
    // Closes when still open, then puts the file in the real one's place.
    void Replace();

private:
    [[noreturn]] void writeFailed() const;
    // The stream to write, or null when the name cannot be written.
    FILE* open(const char* bytes);
    // What stands at name in folder, held as look (described by info): opened as "wb"
    // opens it, and written only where that open reached the same file.
    FILE* standing(
        OwnedDescriptor folder, const std::string& name, OwnedDescriptor look, const struct stat& info);
    // Replaces name in folder, where old stands (-1: nothing); opened, when open, is the
    // same file, opened as "wb" opens it.
    FILE* replace(
        OwnedDescriptor folder, const std::string& name, OwnedDescriptor old, OwnedDescriptor opened);
    // Writes fd in place, once it is known to be the expected file.
    FILE* inPlace(OwnedDescriptor fd, const struct stat& expected);

    std::wstring path;
    // Null while the file is written in place.
    std::unique_ptr<ReplacementFile> replacement;
    FILE* file;
};

} // namespace Util
