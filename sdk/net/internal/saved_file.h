// The file that a received file parameter is saved to. The peer chooses its name, so
// the name is untrusted: the file lands inside the save directory or not at all.
#pragma once

#include <cstddef>
#include <string>

namespace Util {

class SavedFile {
public:
    // Creates the file that fileName names under saveDirectory (relative directories go
    // under the current one) anew, removing the one of that name, and creates the save
    // directory and the directories on the way inside it. Refused with BaseException
    // "Illegal path: %ls", before anything is created or removed: a name that climbs out
    // of the directory or reduces to it, a symbolic link or a non-directory on the way
    // inside it, a last component that is a link, a file with a second hard link or not
    // a regular file. Nothing outside the directory is created, changed or followed.
    // Other failures: BaseException "Could not create file: %ls", or the text of a
    // failed directory creation.
    SavedFile(const std::wstring& saveDirectory, const wchar_t* fileName);
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    // Closes the file when Close was not reached; what is written stays.
    ~SavedFile();

    // The canonical path of the file.
    const std::wstring& GetPath() const { return path; }
    // Every byte or a MessageException "Could not write file: %ls": a full disk never
    // leaves a silently short file.
    void Write(const unsigned char* bytes, std::size_t n);
    // A failed close loses data as a failed write does, with the same exception.
    void Close();

private:
    std::wstring path;
    int fd;
};

} // namespace Util
