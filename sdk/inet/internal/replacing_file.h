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

// The name's folder is reached by the system's own walk, and the name is looked at once
// in it, not followed. A regular file there is opened as "wb" opens it, without emptying
// it, so the kernel refuses what it would refuse "wb", and is replaced as
// io/replacement_file.h says, another hard link to it keeping the old bytes; a program
// running from it is replaced where this user may write it, and goes on running. Anything
// else at the name (a link, a FIFO, a device) is opened once by the system as "wb" opens
// it (following links with the system's limit and protections, making a link's missing
// target) but without emptying it and without waiting for a FIFO's reader, and that
// descriptor alone is written: a FIFO, a pipe or a device in place as "wb" writes it, a
// regular file only once the fetched bytes are whole, emptied and filled through it from
// an unnamed temporary file (in /tmp), so it keeps its inode and attributes
// and a failed fetch leaves it as it was (or, where the open made it, empty, as "wb"
// leaves it). The temporary is made before that open, so a failure for want of it makes
// nothing; where /tmp gives none or takes no more of it (full, read-only, without
// unnamed files, no descriptor left), the file is emptied and written in place, as "wb"
// writes it. A regular file in a folder that takes no new name is written in place too,
// and a failed transfer then leaves either cut. Where nothing stood, nothing is made at
// the name before the new file is whole. Every other failure fails before anything is
// written and leaves what stood, or nothing.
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
    // Each of these sets up what is written; false when the name cannot be written.
    bool open(const char* bytes);
    // The regular file at name in folder, held as look (described by info): opened as
    // "wb" opens it, and replaced only where that open reached the same file.
    bool standing(
        OwnedDescriptor folder, const std::string& name, OwnedDescriptor look, const struct stat& info);
    // Anything else at name in folder, opened once as "wb" opens it.
    bool reached(int folder, const std::string& name);
    // Replaces name in folder, where old stands (-1: nothing); opened, when open, is the
    // same file, opened as "wb" opens it.
    bool replace(
        OwnedDescriptor folder, const std::string& name, OwnedDescriptor old, OwnedDescriptor opened);
    // Writes the regular file fd in place, emptied first.
    bool emptiedInPlace(OwnedDescriptor fd);
    // Writes fd in place.
    bool inPlace(OwnedDescriptor fd);

    std::wstring path;
    // Null while the file is written in place or through contentOf.
    std::unique_ptr<ReplacementFile> replacement;
    // A regular file that the system's open reached through a link, and the unnamed
    // temporary that holds the fetched bytes, written straight through its descriptor,
    // until Replace copies them into it.
    OwnedDescriptor contentOf;
    OwnedDescriptor fetched;
    // What is written, unless the bytes go to fetched.
    FILE* file;
};

} // namespace Util
