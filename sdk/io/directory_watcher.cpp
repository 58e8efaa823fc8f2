// Directory snapshots: one map per directory level, filled from the directory's own
// listing, and the walks that iterate and compare them.
#include "io/directory_watcher.h"

#include <dirent.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/system_path.h"
#include "io/filename.h"
#include "io/internal/entry_name.h"

namespace Util {

namespace {

    // A path reaches the system in at most 1023 bytes and the terminator, as in the
    // directory walk: a directory whose path is longer lists nothing, and an entry whose
    // path would be longer is passed over.
    constexpr std::size_t kPathBytes = 1024;

    bool isDirectory(const FileInfo& info) { return info.statOk != 0 && S_ISDIR(info.statData.st_mode); }

    bool isSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

    struct DirectoryCloser {
        void operator()(DIR* stream) const { closedir(stream); }
    };

    // One entry of a directory as FileInfo::ListFiles names it.
    struct ListedEntry {
        std::wstring name;
        // The entry's bytes as the system listed them; empty when its name was made
        // canonical and is another text.
        std::string systemName;
    };

    // The names FileInfo::ListFiles gives, without its status of every entry and without
    // making every entry's path canonical: a name with no '\' or ':' (which the canonical
    // form takes for separators) is its own last component, and the directory's own path
    // is made canonical once, to refuse it as that listing does. Read whole before any
    // entry is entered, so no descriptor stays open down the tree.
    std::vector<ListedEntry> listDirectory(const std::wstring& directory, const std::string& directoryBytes)
    {
        std::vector<ListedEntry> entries;
        if (directoryBytes.empty() || directoryBytes.size() >= kPathBytes)
            return entries;
        std::unique_ptr<DIR, DirectoryCloser> stream(opendir(directoryBytes.c_str()));
        if (stream == nullptr)
            return entries;
        // Entries are joined to the directory's path without its trailing separator.
        bool trailing = !directory.empty() && isSeparator(directory.back());
        std::size_t joinBytes = directoryBytes.size() - (trailing ? 1 : 0);
        std::wstring joined(directory, 0, directory.size() - (trailing ? 1 : 0));
        bool directoryChecked = false;
        while (const dirent* found = readdir(stream.get())) {
            const char* bytes = found->d_name;
            wchar_t name[kEntryNameChars];
            if (std::strcmp(bytes, ".") == 0 || std::strcmp(bytes, "..") == 0
                || !CuDirDecodeEntryName(bytes, name) || joinBytes + 1 + std::strlen(bytes) >= kPathBytes)
                continue;
            if (std::wcspbrk(name, L"\\:") == nullptr) {
                if (!directoryChecked)
                    Filename(directory.c_str(), true);
                directoryChecked = true;
                entries.push_back({ name, bytes });
                continue;
            }
            try {
                entries.push_back(
                    { Filename((joined + L'/' + name).c_str(), true).GetNameAndExt(), std::string() });
            } catch (const BaseException&) {
                // Only a name that climbs above the root is refused, unless the directory's
                // own path is what cannot be made canonical.
                Filename(directory.c_str(), true);
            }
        }
        return entries;
    }

    // The status through the bytes already built from the parent's, unless the filter
    // fetched it.
    void fetchStatus(FileInfo& entry, const std::string& systemPath)
    {
        if (entry.statDone != 0)
            return;
        entry.statOk = stat(systemPath.c_str(), &entry.statData) == 0 ? 1 : 0;
        entry.statDone = 1;
    }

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
    takeSnapshot(path, systemBytes(path), *current, 0, root.statOk != 0 ? &watched : nullptr);
}

std::string DirectoryWatcher::systemBytes(const std::wstring& path)
{
    char bytes[kPathBytes];
    return CuPathCpySystem(bytes, path.c_str(), sizeof bytes) < 0 ? std::string() : std::string(bytes);
}

void DirectoryWatcher::takeSnapshot(const std::wstring& directory, const std::string& directoryBytes,
    SnapshotMap& snapshot, int depth, const Ancestor* ancestors)
{
    snapshot.clear();
    std::string entryBytes;
    for (const ListedEntry& listed : listDirectory(directory, directoryBytes)) {
        FileInfo entry(directory.c_str(), listed.name.c_str());
        if ((flags & KeepDSStore) == 0 && std::wcscmp(entry.GetBaseName(), L".DS_Store") == 0)
            continue;
        int answer = filter != nullptr ? filter(entry, depth, user) : SnapshotInclude | SnapshotDescend;
        if (answer == 0)
            continue;
        if (!listed.systemName.empty()) {
            entryBytes.assign(directoryBytes).append(1, '/').append(listed.systemName);
            fetchStatus(entry, entryBytes);
        } else {
            entry.checkStats();
            entryBytes = systemBytes(entry.path);
        }
        SharedPtr<SnapshotMap> children;
        if (isDirectory(entry) && (answer & SnapshotDescend) != 0 && !isAncestor(entry.statData, ancestors)) {
            children = SharedPtr<SnapshotMap>(new SnapshotMap);
            Ancestor inner { entry.statData.st_dev, entry.statData.st_ino, ancestors };
            takeSnapshot(entry.path, entryBytes, *children, depth + 1, &inner);
        }
        if ((answer & SnapshotInclude) == 0)
            continue;
        SnapshotEntry& recorded = snapshot[std::move(entry.path)];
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
