// The trail of the file search: the folders that its resolved paths name, each as the
// search passed it, against which every step up a link takes is checked. A path's trail is
// a chain of steps from its last folder up to the root, and paths that share their first
// folders share those steps, so a link that climbs far and comes back down costs nothing
// for the folders it climbed over.
#pragma once

#include <cstddef>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace search {

struct Identity {
    dev_t device;
    ino_t inode;
    bool operator==(const Identity&) const = default;
};

struct IdentityHash {
    std::size_t operator()(const Identity& identity) const
    {
        return std::hash<ino_t>()(identity.inode) * 31 + std::hash<dev_t>()(identity.device);
    }
};

inline bool identityOf(int fd, Identity& identity)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    identity = { status.st_dev, status.st_ino };
    return true;
}

// Steps are added and cut in the order of a stack: what a directory of the search adds
// while it is entered goes when it is left, and nothing else refers to it by then.
class Trail {
public:
    using Step = std::size_t;

    // Starts over with the root folder alone; its step.
    Step Start(const Identity& root)
    {
        mSteps.assign(1, { root, 0 });
        mClimbed.clear();
        return 0;
    }
    static constexpr Step Root() { return 0; }
    const Identity& FolderOf(Step step) const { return mSteps[step].folder; }
    // Whether the directory fd is the folder recorded for the step.
    bool Holds(Step step, int fd) const
    {
        Identity identity;
        return fd != -1 && identityOf(fd, identity) && identity == FolderOf(step);
    }
    // The step above, noted so that coming back down to the same folder finds it again.
    Step Up(Step step)
    {
        if (step == Root())
            return step;
        mClimbed.push_back(step);
        return mSteps[step].above;
    }
    // The step below above to the folder given: the one last climbed from, where it is
    // that folder below that step, else a new one.
    Step Down(Step above, const Identity& folder)
    {
        if (!mClimbed.empty()) {
            Step climbed = mClimbed.back();
            if (climbed < mSteps.size() && mSteps[climbed].above == above
                && mSteps[climbed].folder == folder) {
                mClimbed.pop_back();
                return climbed;
            }
            mClimbed.clear();
        }
        mSteps.push_back({ folder, above });
        return mSteps.size() - 1;
    }
    std::size_t Size() const { return mSteps.size(); }
    // Drops the steps added since the trail had the size given, and what was climbed.
    void Cut(std::size_t size)
    {
        mSteps.resize(size);
        mClimbed.clear();
    }

private:
    struct Entry {
        Identity folder;
        Step above;
    };
    std::vector<Entry> mSteps;
    // The steps climbed from since the last new one, the latest last.
    std::vector<Step> mClimbed;
};

} // namespace search
