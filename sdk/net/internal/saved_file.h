// The file that a received file parameter is saved to. The peer chooses its name, so
// the name is untrusted: the file lands inside the save directory or not at all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "io/replacement_file.h"

namespace Util {

class SavedFile {
public:
    // Starts a new file for the name that fileName gives under saveDirectory (relative
    // directories go under the current one), beside that name, and creates the save
    // directory and the directories on the way inside it. Refused with BaseException
    // "Illegal path: %ls", before anything is created or removed: a name that climbs out
    // of the directory or reduces to it, a symbolic link or a non-directory on the way
    // inside it, a last component that is a link, a file with a second hard link or not
    // a regular file. Nothing outside the directory is created, changed or followed.
    // The new file takes from the file it replaces what io/replacement_file.h says
    // (owner, group, permission bits without set-id bits, access list); where nothing
    // stood, it has the mode a new file gets. Other failures: BaseException "Could not
    // create file: %ls", or the text of a failed directory creation.
    SavedFile(const std::wstring& saveDirectory, const wchar_t* fileName);
    SavedFile(const SavedFile&) = delete;
    SavedFile& operator=(const SavedFile&) = delete;
    // When Close was not reached, what is written takes the name all the same.
    ~SavedFile();

    // The canonical path of the file.
    const std::wstring& GetPath() const { return path; }
    // Every byte or a MessageException "Could not write file: %ls": a full disk never
    // leaves a silently short file.
    void Write(const unsigned char* bytes, std::size_t n);
    // Puts the file under its name. A failed close loses data as a failed write does,
    // with the same exception. "Could not create file: %ls", with the old file left in
    // place: an attribute that cannot be given, a name that no longer holds what stood
    // there at the start (a directory made there meanwhile), or a temporary name that
    // another user took.
    void Close();

private:
    std::wstring path;
    std::unique_ptr<ReplacementFile> replacement;
};

} // namespace Util
