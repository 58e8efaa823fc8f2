// File search over descriptors: each directory is opened with openat from the one it lies
// in, read with fdopendir and its entries examined with fstatat, so the search needs no
// current directory of its own, leaves the process's alone, and never hands the system a
// whole path, whatever its length.
#include "io/file_search.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/path_components.h"
#include "core/singly_linked_list.h"
#include "core/system_path.h"
#include "core/text_conversion.h"
#include "io/internal/entry_name.h"

struct CuFindRecord {
    CuSList* list; // of wide texts made by CuStrDup16
    CuSListIterator* iterator;
    wchar_t* current; // NULL past the end
};

namespace {

// Directories held open at once, the starting one included. A deeper tree would run into
// the process's descriptor limit, so the outer ones are set aside (read to their end and
// closed) and opened again when the search comes back to them.
constexpr std::size_t kOpenDirectories = 32;
// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

std::string joined(const std::string& directory, const char* name)
{
    std::string path = directory;
    if (path.back() != '/')
        path += '/';
    return path += name;
}

// The file descriptor (O_PATH) stands for the directory whose resolved path is given;
// closed by the destructor.
struct Place {
    int fd;
    std::string path;
    ~Place()
    {
        if (fd != -1)
            close(fd);
    }
    bool moveTo(int next)
    {
        if (next == -1)
            return false;
        close(fd);
        fd = next;
        return true;
    }
    // Moves along the relative path one component at a time, as realpath would but with no
    // path given to the system whole, following links and with no component above this
    // directory looked at again; false when a step fails.
    bool follow(std::string pending)
    {
        int links = 0;
        while (!pending.empty()) {
            std::size_t slash = pending.find('/');
            std::string component = pending.substr(0, slash);
            pending.erase(0, slash == std::string::npos ? pending.size() : slash + 1);
            if (component.empty() || component == ".")
                continue;
            if (component == "..") {
                if (!moveTo(openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return false;
                path.erase(std::max<std::size_t>(path.rfind('/'), 1));
                continue;
            }
            struct stat status;
            if (fstatat(fd, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            if (!S_ISLNK(status.st_mode)) {
                if (!moveTo(openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)))
                    return false;
                path = joined(path, component.c_str());
                continue;
            }
            char target[PATH_MAX];
            ssize_t length = readlinkat(fd, component.c_str(), target, sizeof target);
            if (++links > kMaxLinks || length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
                return false;
            pending = std::string(target, static_cast<std::size_t>(length)) + "/" + pending;
            if (target[0] == '/') {
                if (!moveTo(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return false;
                path = "/";
            }
        }
        return true;
    }
};

// The absolute path, links resolved, of the directory that the link name in the directory
// at (fd, path) leads to; empty when it does not resolve.
std::string resolveLink(int fd, const std::string& path, const char* name)
{
    Place at { openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC), path };
    if (at.fd == -1 || !at.follow(name))
        return {};
    return at.path;
}

// The relative path from one directory to another, both absolute with links resolved,
// through the deepest directory that holds both: as long as the two lie apart in the
// tree, however deep either is.
std::string route(std::string_view from, std::string_view to)
{
    std::size_t shared = static_cast<std::size_t>(
        std::mismatch(from.begin(), from.end(), to.begin(), to.end()).first - from.begin());
    bool ends = (shared == from.size() || from[shared] == '/') && (shared == to.size() || to[shared] == '/');
    if (!ends)
        shared = from.rfind('/', shared - 1);
    std::string text;
    for (std::size_t at = shared; at < from.size(); at = from.find('/', at + 1))
        if (at + 1 < from.size())
            text += "../";
    return text += to.substr(shared);
}

struct Entry {
    std::string name;
    unsigned char type; // as readdir gives it
};

// A directory of the path being searched.
struct Level {
    DIR* stream = nullptr; // NULL once set aside
    int fd = -1; // -1 while set aside and not yet opened again
    std::vector<Entry> rest; // what a set-aside stream had still to give, in order
    std::size_t next = 0; // in rest
    dev_t device = 0;
    ino_t inode = 0;
    // The path of the directory above, given back when this one is left: its length, or
    // the whole text when this one was reached through a link.
    std::size_t outerLength = 0;
    bool throughLink = false;
    std::string outerPath;
};

class Collector {
public:
    Collector(CuSList* list, const char* pattern, bool recurse, bool directoriesOnly)
        : mList(list)
        , mPattern(pattern)
        , mRecurse(recurse)
        , mDirectoriesOnly(directoriesOnly)
    {
    }
    ~Collector()
    {
        for (Level& level : mLevels)
            closeLevel(level);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Collects from the open directory fd (which this takes over) whose absolute path, with
    // links resolved, is given.
    void run(int fd, const std::string& path)
    {
        struct stat status;
        DIR* stream = fstat(fd, &status) == 0 ? fdopendir(fd) : nullptr;
        if (stream == nullptr) {
            close(fd);
            return;
        }
        mPath = mStartPath = path;
        mLevels.push_back(Level { stream, fd, {}, 0, status.st_dev, status.st_ino, 0, false, {} });
        Entry entry;
        while (!mLevels.empty()) {
            if (nextEntry(mLevels.back(), entry))
                examine(entry);
            else
                leave();
        }
    }

private:
    static void closeLevel(Level& level)
    {
        if (level.stream != nullptr)
            closedir(level.stream);
        else if (level.fd != -1)
            close(level.fd);
        level.stream = nullptr;
        level.fd = -1;
    }

    static bool nextEntry(Level& level, Entry& entry)
    {
        if (level.stream == nullptr) {
            if (level.next == level.rest.size())
                return false;
            entry = std::move(level.rest[level.next++]);
            return true;
        }
        while (const dirent* read = readdir(level.stream)) {
            if (std::strcmp(read->d_name, ".") != 0 && std::strcmp(read->d_name, "..") != 0) {
                entry.name = read->d_name;
                entry.type = read->d_type;
                return true;
            }
        }
        return false;
    }

    void examine(const Entry& entry)
    {
        const Level& level = mLevels.back();
        const char* name = entry.name.c_str();
        struct stat status;
        if (level.fd == -1 || fstatat(level.fd, name, &status, 0) != 0)
            return;
        if (S_ISREG(status.st_mode)) {
            if (!mDirectoriesOnly && fnmatch(mPattern, name, 0) == 0)
                add(name);
        } else if (S_ISDIR(status.st_mode)) {
            if (mDirectoriesOnly)
                add(name);
            else if (mRecurse && !isAncestor(status))
                enter(entry, status);
        }
    }

    void add(const char* name)
    {
        wchar_t decoded[kEntryNameChars];
        if (!CuDirDecodeEntryName(name, decoded))
            return;
        wchar_t* entry = CuStrDup16(joined(mPath, name).c_str(), 0);
        // A resolved directory that is not UTF-8 decodes to the empty text, which names no
        // entry.
        if (entry != nullptr && entry[0] == 0)
            CuFreeZ(&entry);
        if (entry != nullptr)
            CuSListAppend(mList, entry);
    }

    bool isAncestor(const struct stat& status) const
    {
        for (const Level& level : mLevels)
            if (level.device == status.st_dev && level.inode == status.st_ino)
                return true;
        return false;
    }

    bool isLink(const Entry& entry) const
    {
        if (entry.type != DT_UNKNOWN)
            return entry.type == DT_LNK;
        struct stat status;
        return fstatat(mLevels.back().fd, entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(status.st_mode);
    }

    // The current directory's path extended by the name, unless the entry is a link: the
    // path of a directory then comes from where the link leads.
    void enter(const Entry& entry, const struct stat& status)
    {
        const char* name = entry.name.c_str();
        Level inner { nullptr, -1, {}, 0, status.st_dev, status.st_ino, mPath.size(), false, {} };
        std::string resolved;
        if (isLink(entry)) {
            resolved = resolveLink(mLevels.back().fd, mPath, name);
            if (resolved.empty())
                return;
            inner.throughLink = true;
        }
        inner.fd = openat(mLevels.back().fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (inner.fd == -1)
            return;
        if ((inner.stream = fdopendir(inner.fd)) == nullptr) {
            close(inner.fd);
            return;
        }
        if (inner.throughLink) {
            inner.outerPath = std::move(mPath);
            mPath = std::move(resolved);
        } else {
            mPath = joined(mPath, name);
        }
        mLevels.push_back(std::move(inner));
        // The starting directory stays open, and so does the one just entered.
        while (mLevels.size() - mFirstOpen + 1 > kOpenDirectories && mFirstOpen + 1 < mLevels.size())
            setAside(mLevels[mFirstOpen++]);
    }

    // A level taken up again reads from its rest already, and keeps its place there.
    static void setAside(Level& level)
    {
        Entry entry;
        while (level.stream != nullptr && nextEntry(level, entry))
            level.rest.push_back(std::move(entry));
        closeLevel(level);
    }

    void leave()
    {
        Level& done = mLevels.back();
        std::string_view outerPath = done.throughLink ? std::string_view(done.outerPath)
                                                      : std::string_view(mPath).substr(0, done.outerLength);
        if (mLevels.size() > 1 && mLevels[mLevels.size() - 2].fd == -1) {
            reopen(mLevels[mLevels.size() - 2], outerPath, done);
            mFirstOpen = mLevels.size() - 2;
        }
        closeLevel(done);
        if (done.throughLink)
            mPath = std::move(done.outerPath);
        else
            mPath.resize(done.outerLength);
        mLevels.pop_back();
    }

    // The directory above is found through the tree from the one just left (or from the
    // starting one, should that have no descriptor), not along the names the search took:
    // the cost is the distance of the two in the tree, whatever the depth of the search.
    // Left without a descriptor when that is no longer the directory it was: its remaining
    // entries are then not examined.
    void reopen(Level& outer, std::string_view outerPath, const Level& inner)
    {
        const bool fromInner = inner.fd != -1;
        const std::string& fromPath = fromInner ? mPath : mStartPath;
        Place at { openat(fromInner ? inner.fd : mLevels[0].fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC),
            fromPath };
        if (at.fd != -1 && at.follow(route(fromPath, outerPath)) && isSame(at.fd, outer)) {
            outer.fd = at.fd;
            at.fd = -1;
        }
    }

    static bool isSame(int fd, const Level& level)
    {
        struct stat status;
        return fd != -1 && fstat(fd, &status) == 0 && status.st_dev == level.device
            && status.st_ino == level.inode;
    }

    CuSList* mList;
    const char* mPattern;
    bool mRecurse;
    bool mDirectoriesOnly;
    // The starting directory first; the current one last.
    std::vector<Level> mLevels;
    // The levels from the second up to this one are set aside.
    std::size_t mFirstOpen = 1;
    // The current directory's absolute path, links resolved, and the starting one's.
    std::string mPath;
    std::string mStartPath;
};

void killProc(void* entry) { CuFreeAndZero(&entry); }

void freeRecord(CuFindRecord* record)
{
    if (record == nullptr)
        return;
    CuSListKillIterator(record->iterator);
    CuSListKill(record->list, killProc);
    CuFree(record);
}

wchar_t* giveText(const wchar_t* text, std::size_t length, wchar_t* out)
{
    if (out == nullptr && (out = static_cast<wchar_t*>(CuMalloc((length + 1) * sizeof(wchar_t)))) == nullptr)
        return nullptr;
    std::wmemcpy(out, text, length);
    out[length] = 0;
    return out;
}

// The last component of the current entry, which holds no '/' of its own.
const wchar_t* lastComponent(CuFindHandle handle)
{
    const wchar_t* slash = std::wcsrchr(handle->current, L'/');
    return slash != nullptr ? slash + 1 : handle->current;
}

} // namespace

int CuFindFirstFile(
    CuFindHandle* handle, const wchar_t* directory, const wchar_t* pattern, int recurse, int directoriesOnly)
{
    auto* record = static_cast<CuFindRecord*>(CuCalloc(1, sizeof(CuFindRecord)));
    if (record != nullptr)
        record->list = CuSListNew();
    Util::CuOwned<char> directoryBytes(CuPathDupSystem(directory));
    Util::CuOwned<char> patternBytes(CuPathDupSystem(pattern));
    if (record == nullptr || record->list == nullptr || directoryBytes == nullptr
        || patternBytes == nullptr) {
        freeRecord(record);
        *handle = nullptr;
        return 0;
    }
    int fd = open(directoryBytes.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Util::CuOwned<char> resolved(realpath(directoryBytes.get(), nullptr));
    if (fd != -1 && resolved != nullptr) {
        try {
            Collector(record->list, patternBytes.get(), recurse != 0, directoriesOnly != 0)
                .run(fd, resolved.get());
        } catch (const std::bad_alloc&) {
            freeRecord(record);
            *handle = nullptr;
            return 0;
        }
    } else if (fd != -1) {
        close(fd);
    }
    record->iterator = CuSListNewIterator(record->list);
    record->current = static_cast<wchar_t*>(CuSListGetNext(record->iterator));
    if (record->current == nullptr) {
        freeRecord(record);
        *handle = nullptr;
        return 0;
    }
    *handle = record;
    return 1;
}

int CuFindNextFile(CuFindHandle* handle)
{
    if (handle == nullptr || *handle == nullptr)
        return 0;
    (*handle)->current = static_cast<wchar_t*>(CuSListGetNext((*handle)->iterator));
    return (*handle)->current != nullptr ? 1 : 0;
}

void CuFindClose(CuFindHandle* handle)
{
    if (handle == nullptr)
        return;
    freeRecord(*handle);
    *handle = nullptr;
}

wchar_t* CuFindGetPathNameExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return giveText(handle->current, std::wcslen(handle->current), out);
}

wchar_t* CuFindGetPath(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return CuDirname(out, handle->current, 0);
}

wchar_t* CuFindGetNameExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    return CuBasename(out, handle->current, 0);
}

wchar_t* CuFindGetName(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    const wchar_t* component = lastComponent(handle);
    const wchar_t* dot = std::wcsrchr(component, L'.');
    return giveText(
        component, dot != nullptr ? static_cast<std::size_t>(dot - component) : std::wcslen(component), out);
}

wchar_t* CuFindGetExtension(CuFindHandle handle, wchar_t* out)
{
    if (handle == nullptr || handle->current == nullptr)
        return nullptr;
    const wchar_t* dot = std::wcsrchr(lastComponent(handle), L'.');
    return dot != nullptr ? giveText(dot, std::wcslen(dot), out) : giveText(L"", 0, out);
}
