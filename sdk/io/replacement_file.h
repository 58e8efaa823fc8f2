// A new file for a name in a directory, written under a temporary name of its own there
// and renamed over the name when its writer says, so the name holds either what stood
// there or the new file. Nothing throws: each caller reports failures in its own words.
#pragma once

#include <string>
#include <sys/types.h>

namespace Util {

class ReplacementFile {
public:
    // For name inside the directory that the descriptor holds open; the descriptor is
    // this object's from now on, closed when it goes.
    ReplacementFile(int directory, std::string name);
    // Closes the temporary and removes it unless it took the name.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary, open for writing, with the mode less the umask; false (and
    // errno) when none can be made.
    bool Create(mode_t mode);
    // The temporary's descriptor; -1 before Create and after Close.
    int Descriptor() const { return fd; }
    // The directory's descriptor, for looking at what stands at the name there.
    int Directory() const { return directory; }
    // False when the close reports data lost; the descriptor is gone either way.
    bool Close();
    // Renames the temporary over the name, whatever stands there; false (and errno) when
    // the system refuses, and the temporary stays to be removed.
    bool Replace();

private:
    int directory;
    std::string name;
    // Empty until created, and again once it has taken the name.
    std::string temporary;
    int fd;
};

} // namespace Util
