// A new file for a name in a directory, written under a temporary name of its own there
// and renamed over the name when its writer says, so the name holds either what stood
// there or the new file. This is the one place that decides what the new file takes
// from the one it replaces, what is checked before the rename, and what is not replaced
// at all; its callers decide only how the name is reached. Nothing throws: each caller
// reports failures in its own words.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "io/owned_descriptor.h"

namespace Util {

class ReplacementFile {
public:
    enum class Start {
        // The temporary is open for writing.
        Replacing,
        // What stands is no regular file (a device, a FIFO, a socket), or the folder takes
        // no new name beside it: there is nothing to replace it with, and it can only be
        // written in place. Never where nothing stood.
        InPlace,
        // Anything else: errno says why.
        Failed,
    };

    // For name inside the directory that the descriptor holds open; the descriptor is
    // this object's from now on, closed when it goes.
    ReplacementFile(int directory, std::string name);
    // Closes the temporary and removes it, unless it took the name or another file took
    // the temporary's name.
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Starts replacing what the name holds, which the caller has open as old (-1: nothing
    // stands there). What the new file is to take from it is read now, from that
    // descriptor, or from readable where the caller holds the same file open for reading
    // or writing too (an O_PATH descriptor gives no access list without /proc); the
    // caller need not keep either open. The temporary is the owner's alone until it is
    // closed; where nothing stood, it is made with the mode a new file gets.
    Start Begin(int old, int readable = -1);
    // The temporary's descriptor; -1 before Begin and after Close.
    int Descriptor() const { return fd.Get(); }
    // The directory's descriptor and the name in it, for looking at what stands there.
    int Directory() const { return directory.Get(); }
    const std::string& Name() const { return name; }
    // Whether the name, not followed, still holds the file that stood there at Begin.
    bool HoldsReplaced() const;
    // Gives the new file the replaced file's owner and group where this process may
    // give them (a group it may not give takes the group's permission bits with it, and
    // under an access list, whose mask those bits are, gives up the replacement), its
    // permission bits without set-user-ID and set-group-ID, and its access list; then
    // closes it. False (and errno) when an attribute cannot be given, and then the
    // replacement is given up; or when the close reports data lost.
    bool Close();
    // Renames the temporary over the name, only after Close gave it its attributes,
    // while the temporary's name still holds the file this object wrote and the name
    // still holds what stood there at Begin (or still nothing, which the rename itself
    // asks). False otherwise (and errno when the system refused), and the temporary stays
    // to be removed.
    bool Replace();

private:
    // What stood at the name at Begin.
    struct Replaced {
        dev_t device;
        ino_t inode;
        uid_t owner;
        gid_t group;
        mode_t mode;
        // The extended attribute that holds an access list beyond the mode, if any.
        std::optional<std::vector<char>> accessList;
    };

    bool holds(const std::string& entry, dev_t device, ino_t inode) const;
    bool takeAttributes();

    OwnedDescriptor directory;
    std::string name;
    std::optional<Replaced> replaced;
    // Empty until created, and again once it has taken the name.
    std::string temporary;
    OwnedDescriptor fd;
    // Open until this object goes, so that no other file can take their inode numbers.
    OwnedDescriptor heldReplaced;
    OwnedDescriptor heldWritten;
    dev_t writtenDevice;
    ino_t writtenInode;
    bool attributesGiven;
};

} // namespace Util
