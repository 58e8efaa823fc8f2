// The file search's walk over descriptors: each directory is opened with openat from the
// one it lies in, read with fdopendir and its entries examined with fstatat, so the walk
// needs no current directory of its own, leaves the process's alone, and never hands the
// system a whole path, whatever its length. The paths it hands out are built from the names
// it took, so the walk follows every link itself, a link to a file too, and checks each step
// up to reach the directory that its path names: another user's folder moved away while the
// search is in it would otherwise lead the step elsewhere, under a path that does not lead
// there.
#include "io/internal/search_walk.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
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
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/singly_linked_list.h"
#include "core/text_conversion.h"
#include "io/internal/entry_name.h"
#include "io/internal/search_trail.h"
#include "io/owned_descriptor.h"

namespace {

// Directories held open at once, the starting one included. A deeper tree would run into
// the process's descriptor limit, so others are set aside (read to their end and closed)
// and opened again when the search comes back to them.
constexpr std::size_t kOpenDirectories = 32;
// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

void appendName(std::string& path, std::string_view name)
{
    if (path.back() != '/')
        path += '/';
    path += name;
}

using search::Identity;
using search::identityOf;
using search::Trail;

// The file descriptor (O_PATH) stands for a directory; closed by the destructor. Its
// resolved path is the first kept bytes of the path it started from, then its own
// components: a step up shortens them and a link to an absolute path drops the start, so
// no step copies or reads the path it started from, however deep: each costs what its
// own component does.
struct Place {
    int fd;
    std::string_view start; // without its '/' when it is the root
    std::size_t kept = start.size();
    std::size_t keptSteps; // the components in the kept bytes
    std::string own; // "/" and a name for each component
    // The trail of the path and the directory's step in it; NULL where only the directory
    // reached counts, not the path it is named by.
    Trail* trail = nullptr;
    Trail::Step step = Trail::Root();
    // The path to start from, with links resolved, and its components; a caller that needs
    // only the directory reached gives none.
    explicit Place(int descriptor, std::string_view path = "/", std::size_t steps = 0)
        : fd(descriptor)
        , start(path == "/" ? std::string_view() : path)
        , keptSteps(steps)
    {
    }
    ~Place()
    {
        if (fd != -1)
            close(fd);
    }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    bool moveTo(int next)
    {
        if (next == -1)
            return false;
        close(fd);
        fd = next;
        return true;
    }
    int release() { return std::exchange(fd, -1); }
    // Moves along the relative path one component at a time, as realpath would but with no
    // path given to the system whole, following links and with no component above this
    // directory looked at again; false when a step fails. With a trail, false too where a
    // step up reaches another directory than the one its path names: ".." leads to where
    // the directory is now, which another user who moved it chose, while the path only
    // drops its last name. Given leaf, the last component may be other than a directory:
    // leaf is then its status, and the place stays at the directory that holds it; else
    // leaf is the status of the directory reached.
    bool follow(std::string pending, struct stat* leaf = nullptr)
    {
        int links = 0;
        for (std::size_t at = 0; at < pending.size();) {
            std::size_t slash = std::min(pending.find('/', at), pending.size());
            std::string component = pending.substr(at, slash - at);
            at = slash + 1;
            if (component.empty() || component == ".")
                continue;
            if (component == "..") {
                if (!moveTo(openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return false;
                if (!own.empty()) {
                    own.resize(own.rfind('/'));
                } else if (kept != 0) {
                    kept = start.rfind('/', kept - 1);
                    --keptSteps;
                }
                if (trail != nullptr && !isNamedByPath(trail->Up(step)))
                    return false;
                continue;
            }
            // A link fails to open as a directory when not followed, and is then read.
            if (moveTo(openat(fd, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))) {
                own += '/';
                own += component;
                if (trail != nullptr && !recordStepDown())
                    return false;
                continue;
            }
            char target[PATH_MAX];
            ssize_t length = readlinkat(fd, component.c_str(), target, sizeof target);
            if (length == -1 && errno == EINVAL && leaf != nullptr && slash == pending.size())
                return fstatat(fd, component.c_str(), leaf, AT_SYMLINK_NOFOLLOW) == 0
                    && !S_ISDIR(leaf->st_mode);
            if (++links > kMaxLinks || length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
                return false;
            std::string_view rest = std::string_view(pending).substr(std::min(at, pending.size()));
            pending = std::string(target, static_cast<std::size_t>(length)) + (rest.empty() ? "" : "/")
                + std::string(rest);
            at = 0;
            if (target[0] == '/') {
                if (!moveTo(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                    return false;
                kept = 0;
                keptSteps = 0;
                own.clear();
                if (trail != nullptr)
                    step = Trail::Root();
            }
        }
        return leaf == nullptr || fstat(fd, leaf) == 0;
    }

private:
    // Moves to the step given, where the directory is the one recorded for it.
    bool isNamedByPath(Trail::Step above)
    {
        step = above;
        return trail->Holds(step, fd);
    }
    bool recordStepDown()
    {
        Identity reached;
        if (!identityOf(fd, reached))
            return false;
        step = trail->Down(step, reached);
        return true;
    }
};

// The steps of a relative path: its components but the empty ones.
std::size_t stepsOf(std::string_view path)
{
    std::size_t steps = 0;
    for (std::size_t at = 0; at < path.size(); ++at)
        if (path[at] != '/' && (at == 0 || path[at - 1] == '/'))
            ++steps;
    return steps;
}

// The length of the deepest directory that two paths with links resolved both hold, which
// ends at a '/' of each or at its end. The paths are absolute, or what two such paths hold
// after the same first bytes, which end at a component (each then empty or starting with
// '/'), so that what two deep paths share need not be read.
std::size_t sharedLength(std::string_view from, std::string_view to)
{
    std::size_t shared = static_cast<std::size_t>(
        std::mismatch(from.begin(), from.end(), to.begin(), to.end()).first - from.begin());
    bool ends = (shared == from.size() || from[shared] == '/') && (shared == to.size() || to[shared] == '/');
    return ends ? shared : from.rfind('/', shared - 1);
}

// The relative path from one directory to another, given as sharedLength takes them,
// through the deepest directory that holds both.
std::string route(std::string_view from, std::string_view to)
{
    std::size_t shared = sharedLength(from, to);
    std::string text;
    for (std::size_t up = stepsOf(from.substr(shared)); up > 0; --up)
        text += "../";
    return text += to.substr(shared);
}

// The steps of route(from, to), where to has the steps given: read from from and the part
// of to that they share alone, so that a route up from a short path to a deep one costs
// what the short one does.
std::size_t routeSteps(std::string_view from, std::string_view to, std::size_t toSteps)
{
    std::size_t shared = sharedLength(from, to);
    std::size_t sharedSteps = stepsOf(from.substr(0, shared));
    return stepsOf(from.substr(shared)) + toSteps - sharedSteps;
}

// A directory of the path being searched.
struct Level {
    DIR* stream = nullptr; // NULL once set aside
    int fd = -1; // -1 while set aside and not yet opened again, or when lost
    std::vector<std::string> rest; // what a set-aside stream had still to give, in order
    std::size_t next = 0; // in rest
    Trail::Step step = Trail::Root(); // its folder's step in the trail
    std::size_t trailSize = 0; // the trail's size before the entry was followed
    std::string name; // its entry in the directory above
    std::size_t pathSteps = 0; // the components of its resolved path
    // The path of the directory above, given back when this one is left: the first
    // outerLength bytes of this one's path, then outerTail. Only a link makes a tail: the
    // components its steps up climbed over, or the whole path when outerLength is 0.
    std::size_t outerLength = 0;
    std::string outerTail;
    bool throughLink = false;
    // The steps of the way back that finds the directory above from this one: "..", or
    // through a link the route in the tree between their resolved paths, made only when it
    // is taken. What setting the directory above aside costs.
    std::size_t wayBackSteps = 1;
    // A walk by names from the directories above failed at this one or above it.
    bool unreachableByNames = false;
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
    // links resolved, trail and step in it are given.
    void run(int fd, std::string path, Trail trail, Trail::Step step)
    {
        DIR* stream = fdopendir(fd);
        if (stream == nullptr) {
            close(fd);
            return;
        }
        mPath = std::move(path);
        mTrail = std::move(trail);
        Level start;
        start.stream = stream;
        start.fd = fd;
        start.pathSteps = stepsOf(mPath);
        start.step = step;
        mAbove.insert(mTrail.FolderOf(step));
        mLevels.push_back(std::move(start));
        std::string name;
        while (!mLevels.empty()) {
            if (nextEntry(mLevels.back(), name))
                examine(name);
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

    static bool nextEntry(Level& level, std::string& name)
    {
        if (level.stream == nullptr) {
            if (level.next == level.rest.size())
                return false;
            name = std::move(level.rest[level.next++]);
            return true;
        }
        while (const dirent* read = readdir(level.stream)) {
            if (std::strcmp(read->d_name, ".") != 0 && std::strcmp(read->d_name, "..") != 0) {
                name = read->d_name;
                return true;
            }
        }
        return false;
    }

    // A link is followed here, not by the system: the system would follow a relative one
    // from where its folder is now, which another user who moved the folder chose, and the
    // entry would get the status of what lies there under a path that does not lead to it.
    void examine(const std::string& name)
    {
        const Level& level = mLevels.back();
        struct stat status;
        if (fstatat(level.fd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        std::size_t trailSize = mTrail.Size();
        Place link(-1, mPath, level.pathSteps);
        if (S_ISLNK(status.st_mode) && !followLink(link, name, status))
            status.st_mode = 0; // leads nowhere
        if (S_ISREG(status.st_mode) && !mDirectoriesOnly && fnmatch(mPattern, name.c_str(), 0) == 0)
            add(name);
        else if (S_ISDIR(status.st_mode) && mDirectoriesOnly)
            add(name);
        else if (S_ISDIR(status.st_mode) && mRecurse && enter(name, link, trailSize))
            return;
        mTrail.Cut(trailSize);
    }

    // Follows the link at the name in the current directory, with the trail; at then
    // stands at the directory it leads to, or at the one that holds the file it leads to,
    // and status is what it leads to. The system's own follow of the name must reach the
    // same: where it refuses (another user's link in a sticky folder, under
    // fs.protected_symlinks), the link leads nowhere.
    bool followLink(Place& at, const std::string& name, struct stat& status)
    {
        const Level& level = mLevels.back();
        at.fd = openat(level.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        at.trail = &mTrail;
        at.step = level.step;
        struct stat system;
        return at.fd != -1 && at.follow(name, &status) && fstatat(level.fd, name.c_str(), &system, 0) == 0
            && system.st_dev == status.st_dev && system.st_ino == status.st_ino;
    }

    void add(const std::string& name)
    {
        wchar_t decoded[kEntryNameChars];
        if (!CuDirDecodeEntryName(name.c_str(), decoded))
            return;
        std::string path = mPath;
        appendName(path, name);
        wchar_t* entry = CuStrDup16(path.c_str(), 0);
        // A resolved directory that is not UTF-8 decodes to the empty text, which names no
        // entry.
        if (entry != nullptr && entry[0] == 0)
            CuFreeZ(&entry);
        if (entry != nullptr)
            CuSListAppend(mList, entry);
    }

    // The entry's status was read before, and what stands at its name may have changed
    // since: a directory is opened only while it is one, never through a link put in its
    // place, so that a link is always entered as a link, under the path it leads to. The
    // identity of what was opened decides whether it is a directory above. Through a link,
    // at is where it led. False when nothing was entered.
    bool enter(const std::string& name, Place& at, std::size_t trailSize)
    {
        Level inner;
        inner.name = name;
        inner.trailSize = trailSize;
        const Level& outer = mLevels.back();
        struct stat status;
        if (at.fd == -1) {
            inner.fd = openat(outer.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner.fd == -1 && (!followLink(at, name, status) || !S_ISDIR(status.st_mode)))
                return false;
        }
        if (at.fd != -1) {
            inner.fd = openat(at.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            inner.throughLink = true;
        }
        if (inner.fd == -1)
            return false;
        if (fstat(inner.fd, &status) != 0 || mAbove.count({ status.st_dev, status.st_ino }) != 0
            || (inner.stream = fdopendir(inner.fd)) == nullptr) {
            close(inner.fd);
            return false;
        }
        Identity identity { status.st_dev, status.st_ino };
        if (inner.throughLink) {
            // What the link changed of the path, and no more, is read and copied.
            std::string_view left = std::string_view(mPath).substr(at.kept);
            inner.pathSteps = at.keptSteps + stepsOf(at.own);
            inner.wayBackSteps = routeSteps(at.own, left, outer.pathSteps - at.keptSteps);
            inner.outerLength = at.kept;
            inner.step = at.step;
            if (at.kept == 0) {
                inner.outerTail = std::move(mPath);
                mPath = at.own.empty() ? "/" : std::move(at.own);
            } else {
                inner.outerTail = left;
                mPath.resize(at.kept);
                mPath += at.own;
            }
        } else {
            inner.pathSteps = outer.pathSteps + 1;
            inner.outerLength = mPath.size();
            inner.step = mTrail.Down(outer.step, identity);
            appendName(mPath, name);
        }
        mAbove.insert(identity);
        mOpen.push_back(mLevels.size());
        mLevels.push_back(std::move(inner));
        keepBound();
        return true;
    }

    // Sets aside the directories cheapest to find again, those whose way back from the
    // one below them has the fewest steps (a ".." before a route through the tree), the
    // outer ones first. The starting directory stays open, and so does the current one.
    void keepBound()
    {
        while (mOpen.size() + 1 > kOpenDirectories) {
            auto cheapest = mOpen.end();
            for (auto at = mOpen.begin(); at != mOpen.end(); ++at) {
                if (*at + 1 == mLevels.size())
                    continue;
                if (cheapest == mOpen.end() || cost(*at) < cost(*cheapest)
                    || (cost(*at) == cost(*cheapest) && *at < *cheapest))
                    cheapest = at;
            }
            setAside(mLevels[*cheapest]);
            mOpen.erase(cheapest);
        }
    }

    std::size_t cost(std::size_t level) const { return mLevels[level + 1].wayBackSteps; }

    // A level taken up again reads from its rest already, and keeps its place there.
    static void setAside(Level& level)
    {
        std::string name;
        while (level.stream != nullptr && nextEntry(level, name))
            level.rest.push_back(std::move(name));
        closeLevel(level);
    }

    void leave()
    {
        Level& done = mLevels.back();
        if (mLevels.size() > 1 && mLevels[mLevels.size() - 2].fd == -1)
            takeUpAgain(mLevels.size() - 2, done);
        closeLevel(done);
        if (auto open = std::find(mOpen.begin(), mOpen.end(), mLevels.size() - 1); open != mOpen.end())
            mOpen.erase(open);
        mAbove.erase(mTrail.FolderOf(done.step));
        mTrail.Cut(done.trailSize);
        if (done.outerLength == 0) {
            mPath = std::move(done.outerTail);
        } else {
            mPath.resize(done.outerLength);
            mPath += done.outerTail;
        }
        mLevels.pop_back();
        keepBound();
    }

    // The directory above is found by its way back from the one just left (whose path
    // mPath still is); when that fails or leads elsewhere (moved, replaced, no longer
    // searchable), by the names the search took down from the nearest directory still
    // open. Only a directory that neither reaches is given up, with its remaining entries.
    void takeUpAgain(std::size_t index, Level& done)
    {
        Level& outer = mLevels[index];
        Util::OwnedDescriptor fd(done.fd != -1 ? follow(done.fd, wayBack(done)) : -1);
        if (!isSame(fd.Get(), outer))
            fd = Util::OwnedDescriptor(byNames(index));
        if (!isSame(fd.Get(), outer)) {
            outer.next = outer.rest.size();
            return;
        }
        outer.fd = fd.Release();
        mOpen.push_back(index);
    }

    // The relative path from the level just left, whose path mPath still is, to the one
    // above: read from what the link that led there changed of the path.
    std::string wayBack(const Level& done) const
    {
        if (!done.throughLink)
            return "..";
        return route(std::string_view(mPath).substr(done.outerLength), done.outerTail);
    }

    // The level, walked to by the names the search took down from the nearest directory
    // still open, each directory on the way checked to be the one passed then. Once a walk
    // fails at a level, the names lead elsewhere or nowhere from there on, and any later
    // walk to that level or below would pass there again: those levels are marked and not
    // walked again, so however many walks fail, each level costs them once.
    int byNames(std::size_t index)
    {
        std::size_t from = index;
        do {
            if (mLevels[from].unreachableByNames)
                return markUnreachable(from, index);
        } while (mLevels[--from].fd == -1);
        Place at(openat(mLevels[from].fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (at.fd == -1)
            return -1;
        for (std::size_t level = from + 1; level <= index; ++level)
            if (!at.follow(mLevels[level].name) || !isSame(at.fd, mLevels[level]))
                return markUnreachable(level, index);
        return at.release();
    }

    // Marks the levels from first to last as out of reach by names; -1.
    int markUnreachable(std::size_t first, std::size_t last)
    {
        for (std::size_t level = first; level <= last; ++level)
            mLevels[level].unreachableByNames = true;
        return -1;
    }

    // The directory (O_PATH) that the relative path leads to from the directory fd, -1 when
    // a step fails. Only the directory counts, not the path it was found by.
    static int follow(int fd, const std::string& path)
    {
        Place at(openat(fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
        return at.fd != -1 && at.follow(path) ? at.release() : -1;
    }

    bool isSame(int fd, const Level& level) const { return mTrail.Holds(level.step, fd); }

    CuSList* mList;
    const char* mPattern;
    bool mRecurse;
    bool mDirectoriesOnly;
    // The starting directory first; the current one last.
    std::vector<Level> mLevels;
    // The levels open but the starting one, in no order.
    std::vector<std::size_t> mOpen;
    // The identities of the directories in mLevels.
    std::unordered_set<Identity, search::IdentityHash> mAbove;
    // The current directory's absolute path, links resolved.
    std::string mPath;
    // The trail of every level's path.
    Trail mTrail;
};

} // namespace

bool CuFindCollect(
    CuSList* list, const char* directory, const char* pattern, bool recurse, bool directoriesOnly)
{
    try {
        // The directory searched is the one the system's own open reaches, a relative one
        // from the current directory. Its path is then resolved from the root by a walk of
        // the search's own, as realpath would resolve it (a relative one after the current
        // directory's path as getcwd gives it), which records the trail that a link's step
        // up is checked against. Where that walk reaches another directory, something on the
        // way was renamed meanwhile: no path the search could report names what it would
        // search, and nothing is searched, as for a directory that went.
        Util::OwnedDescriptor searched(open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (searched.Get() == -1)
            return true;
        std::string path;
        if (directory[0] != '/') {
            Util::CuOwned<char> current(getcwd(nullptr, 0));
            if (current == nullptr)
                return true;
            path = current.get();
            path += '/';
        }
        path += directory;
        Place at(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        Trail trail;
        Identity root;
        if (at.fd == -1 || !identityOf(at.fd, root))
            return true;
        at.trail = &trail;
        at.step = trail.Start(root);
        if (!at.follow(path) || !trail.Holds(at.step, searched.Get()))
            return true;
        Collector(list, pattern, recurse, directoriesOnly)
            .run(searched.Release(), at.own.empty() ? "/" : std::move(at.own), std::move(trail), at.step);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}
