// Directory snapshots: one map per directory level, filled from the listings of file
// information, and the walks that iterate and compare them.
#include "io/directory_watcher.h"

#include <cwchar>

#include "core/exceptions.h"

namespace Util {

namespace {

    bool isDirectory(const FileInfo& info) { return info.statOk != 0 && S_ISDIR(info.statData.st_mode); }

    void report(
        DirectoryWatcher::ChangeProc callback, int kind, const std::wstring& path, int depth, void* user)
    {
        if (callback != nullptr)
            callback(kind, path.c_str(), depth, user);
    }

} // namespace

DirectoryWatcher::DirectoryWatcher(const wchar_t* path, DirectoryFilterProc filter, void* user, CuULong flags)
    : path(path)
    , filter(filter)
    , user(user)
    , flags(flags)
{
    FileInfo info(path);
    info.checkStats();
    if (!isDirectory(info))
        throw BaseException(L"Supplied path is not a directory");
    if ((flags & NoInitialSnapshot) == 0)
        takeSnapshot();
}

int DirectoryWatcher::DoComparison(ChangeProc callback, void* user)
{
    takeSnapshot();
    return doComparison(current.get(), previous.get(), 0, callback, user);
}

void DirectoryWatcher::IterateOverCurrentSnapshot(SnapshotIterateProc callback, void* user)
{
    doIterate(current.get(), 0, callback, user);
}

void DirectoryWatcher::takeSnapshot()
{
    previous = current;
    current = SharedPtr<SnapshotMap>(new SnapshotMap);
    FileInfo root(path.c_str());
    root.checkStats();
    Ancestor watched { root.statData.st_dev, root.statData.st_ino, nullptr };
    takeSnapshot(path.c_str(), *current, 0, root.statOk != 0 ? &watched : nullptr);
}

void DirectoryWatcher::takeSnapshot(
    const wchar_t* directory, SnapshotMap& snapshot, int depth, const Ancestor* ancestors)
{
    snapshot.clear();
    std::unique_ptr<std::vector<std::wstring>> names = FileInfo(directory).ListFiles();
    for (const std::wstring& name : *names) {
        FileInfo entry(directory, name.c_str());
        if ((flags & KeepDSStore) == 0 && std::wcscmp(entry.GetBaseName(), L".DS_Store") == 0)
            continue;
        int answer = filter != nullptr ? filter(entry, depth, user) : SnapshotInclude | SnapshotDescend;
        if (answer == 0)
            continue;
        entry.checkStats();
        SharedPtr<SnapshotMap> children;
        if (isDirectory(entry) && (answer & SnapshotDescend) != 0 && !isAncestor(entry.statData, ancestors)) {
            children = SharedPtr<SnapshotMap>(new SnapshotMap);
            Ancestor inner { entry.statData.st_dev, entry.statData.st_ino, ancestors };
            takeSnapshot(entry.path.c_str(), *children, depth + 1, &inner);
        }
        if ((answer & SnapshotInclude) == 0)
            continue;
        SnapshotEntry& recorded = snapshot[entry.path];
        recorded.modTime = entry.statOk != 0 ? static_cast<CuLong>(entry.statData.st_mtime) : 0;
        recorded.isDirectory = isDirectory(entry) ? 1 : 0;
        recorded.children = children;
    }
}

bool DirectoryWatcher::isAncestor(const struct stat& status, const Ancestor* ancestors)
{
    for (; ancestors != nullptr; ancestors = ancestors->outer)
        if (ancestors->device == status.st_dev && ancestors->inode == status.st_ino)
            return true;
    return false;
}

void DirectoryWatcher::doIterate(
    const SnapshotMap* snapshot, int depth, SnapshotIterateProc callback, void* user)
{
    if (snapshot == nullptr)
        return;
    for (const auto& [entryPath, entry] : *snapshot) {
        doIterate(entry.children.get(), depth + 1, callback, user);
        callback(entryPath.c_str(), entry.isDirectory, depth, user);
    }
}

int DirectoryWatcher::doComparison(
    const SnapshotMap* newer, const SnapshotMap* older, int depth, ChangeProc callback, void* user)
{
    bool changed = false;
    if (newer != nullptr) {
        for (const auto& [entryPath, entry] : *newer) {
            auto before = older != nullptr ? older->find(entryPath) : SnapshotMap::const_iterator();
            if (older == nullptr || before == older->end()) {
                report(callback, ChangeAdded, entryPath, depth, user);
                doComparison(entry.children.get(), nullptr, depth + 1, callback, user);
                changed = true;
                continue;
            }
            if (doComparison(entry.children.get(), before->second.children.get(), depth + 1, callback, user))
                changed = true;
            if (entry.modTime != before->second.modTime) {
                report(callback, ChangeModified, entryPath, depth, user);
                changed = true;
            }
        }
    }
    if (older != nullptr) {
        for (const auto& [entryPath, entry] : *older) {
            if (newer != nullptr && newer->count(entryPath) != 0)
                continue;
            doComparison(nullptr, entry.children.get(), depth + 1, callback, user);
            report(callback, ChangeRemoved, entryPath, depth, user);
            changed = true;
        }
    }
    return changed ? 1 : 0;
}

} // namespace Util
