// Snapshots of a directory tree, compared to report what was added, modified or removed
// since the snapshot before. Polling: nothing is seen between two snapshots.
#pragma once

#include <map>
#include <string>
#include <sys/stat.h>

#include "io/file_info.h"
#include "io/shared_ptr.h"
#include "platform/long32.h"

namespace Util {

class DirectoryWatcher {
public:
    // Flags.
    static constexpr CuULong NoInitialSnapshot = 1;
    // Without it, entries named ".DS_Store" are passed over before the filter is asked.
    static constexpr CuULong KeepDSStore = 2;

    // Answers of the filter, as bits; 0 passes the entry over.
    static constexpr int SnapshotInclude = 1; // record the entry
    static constexpr int SnapshotDescend = 2; // enter it when it is a directory

    // Kinds of change.
    static constexpr int ChangeAdded = 1;
    static constexpr int ChangeModified = 2; // only the modification time decides
    static constexpr int ChangeRemoved = 3;

    // The entry (its status not fetched yet), its depth (0 directly in the watched
    // directory) and the user pointer. A NULL filter answers both bits for every entry.
    typedef int (*DirectoryFilterProc)(FileInfo& entry, int depth, void* user);
    typedef void (*SnapshotIterateProc)(const wchar_t* path, CuLong isDirectory, int depth, void* user);
    typedef void (*ChangeProc)(int kind, const wchar_t* path, int depth, void* user);

    struct SnapshotEntry;
    // Keyed by the entry's full path, in code-point order.
    typedef std::map<std::wstring, SnapshotEntry> SnapshotMap;
    struct SnapshotEntry {
        CuLong modTime = 0; // whole seconds; 0 when the status could not be read
        CuLong isDirectory = 0;
        SharedPtr<SnapshotMap> children; // NULL when no directory or not entered
    };

    // Throws BaseException "Supplied path is not a directory" for a path without status
    // or of any other type; an exception of the filter or the listing passes out too.
    DirectoryWatcher(const wchar_t* path, DirectoryFilterProc filter, void* user, CuULong flags);

    // Takes a new snapshot and reports the changes since the one before to callback
    // (may be NULL): additions and modifications of a level before its removals, the
    // contents of an added directory after it, of a removed one before it. Nonzero when
    // anything changed. The watched directory itself is never reported.
    int DoComparison(ChangeProc callback, void* user);
    // Every entry of the latest snapshot in key order, a directory after its contents.
    void IterateOverCurrentSnapshot(SnapshotIterateProc callback, void* user);

private:
    // A directory being filled and those it lies in, so that a link back to one of them
    // is recorded but not entered.
    struct Ancestor {
        dev_t device;
        ino_t inode;
        const Ancestor* outer;
    };

    static bool isAncestor(const struct stat& status, const Ancestor* ancestors);
    // The path as the system is given it; empty when it has no such bytes of at most 1023.
    static std::string systemBytes(const std::wstring& path);
    void takeSnapshot();
    // directoryBytes are the system's bytes of directory, built from its parent's.
    void takeSnapshot(const std::wstring& directory, const std::string& directoryBytes, SnapshotMap& snapshot,
        int depth, const Ancestor* ancestors);
    static void doIterate(const SnapshotMap* snapshot, int depth, SnapshotIterateProc callback, void* user);
    static int doComparison(
        const SnapshotMap* newer, const SnapshotMap* older, int depth, ChangeProc callback, void* user);

    std::wstring path;
    DirectoryFilterProc filter;
    SharedPtr<SnapshotMap> current;
    SharedPtr<SnapshotMap> previous;
    void* user;
    CuULong flags;
};

} // namespace Util
