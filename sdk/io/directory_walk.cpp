// The depth-first directory walk: one directory stream open at a time, the streams of
// the ancestors suspended on a stack, and the entry paths built in fixed buffers.
#include "io/directory_walk.h"

#include <cstring>
#include <cwchar>
#include <dirent.h>
#include <sys/stat.h>

#include "core/memory.h"
#include "core/system_path.h"
#include "io/internal/entry_name.h"

namespace {

// The same path for the system, root and names as their bytes: 1023 of them and the
// terminator, which also bounds the characters.
constexpr std::size_t kPathBytes = 1024;
constexpr std::size_t kPathChars = kPathBytes;
constexpr wchar_t kDelims[] = L"\\/";
constexpr std::size_t kFirstStackSlots = 20;
constexpr std::size_t kLastStackSlots = 40;

// A directory whose entries are being read, or that waits on the stack for its next one.
struct Directory {
    DIR* stream = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
    // Length of the directory's own path in the two buffers; entries join it with '/'.
    std::size_t pathChars = 0;
    std::size_t pathBytes = 0;
};

void closeStream(Directory& directory)
{
    if (directory.stream != nullptr)
        closedir(directory.stream);
    directory.stream = nullptr;
}

// The suspended ancestors, innermost on top.
class DirectoryStack {
public:
    DirectoryStack() = default;
    ~DirectoryStack()
    {
        for (std::size_t i = 0; i < mCount; ++i)
            closeStream(mSlots[i]);
        CuFree(mSlots);
    }
    DirectoryStack(const DirectoryStack&) = delete;
    DirectoryStack& operator=(const DirectoryStack&) = delete;

    bool allocate()
    {
        mSlots = static_cast<Directory*>(CuMalloc(kFirstStackSlots * sizeof(Directory)));
        mCapacity = mSlots != nullptr ? kFirstStackSlots : 0;
        return mSlots != nullptr;
    }

    // False when the stack is full and cannot grow; the directory is then not taken.
    bool push(const Directory& directory)
    {
        if (mCount == mCapacity && !grow())
            return false;
        mSlots[mCount++] = directory;
        return true;
    }

    bool empty() const { return mCount == 0; }

    Directory pop() { return mSlots[--mCount]; }

    bool holds(dev_t device, ino_t inode) const
    {
        for (std::size_t i = 0; i < mCount; ++i)
            if (mSlots[i].device == device && mSlots[i].inode == inode)
                return true;
        return false;
    }

private:
    bool grow()
    {
        if (mCapacity >= kLastStackSlots)
            return false;
        Directory* larger = static_cast<Directory*>(CuMalloc(kLastStackSlots * sizeof(Directory)));
        if (larger == nullptr)
            return false;
        std::memcpy(larger, mSlots, mCount * sizeof(Directory));
        CuFree(mSlots);
        mSlots = larger;
        mCapacity = kLastStackSlots;
        return true;
    }

    Directory* mSlots = nullptr;
    std::size_t mCount = 0;
    std::size_t mCapacity = 0;
};

class Walk {
public:
    Walk(CuDoForEachFileProc callback, void* user)
        : mCallback(callback)
        , mUser(user)
    {
    }
    ~Walk() { closeStream(mCurrent); }
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;

    int run(const wchar_t* root)
    {
        if (!mStack.allocate() || !setRoot(root))
            return -1;
        bool toOpen = true;
        for (;;) {
            if (toOpen)
                mCurrent.stream = opendir(mBytes);
            toOpen = false;
            const char* nameBytes;
            wchar_t name[kEntryNameChars];
            if (nextEntry(nameBytes, name)) {
                if (!joinEntry(nameBytes, name)) {
                    mPassedOver = true;
                    continue;
                }
                struct stat info;
                bool directory = stat(mBytes, &info) == 0 && S_ISDIR(info.st_mode);
                CuLong answer = mCallback(directory ? WalkDirectory : WalkFile, mPath, mUser);
                if (answer == WalkAbort)
                    return -2;
                if (!directory || answer == WalkSkip) {
                    cutBack();
                    continue;
                }
                bool ancestor = isAncestor(info.st_dev, info.st_ino);
                if (!mStack.push(mCurrent))
                    return -1;
                mCurrent = Directory { nullptr, info.st_dev, info.st_ino, mPathLength, mBytesLength };
                // An ancestor again (through a link): entering it would never end.
                toOpen = !ancestor;
                continue;
            }
            closeStream(mCurrent);
            if (mStack.empty())
                return mPassedOver ? -1 : 0;
            mCurrent = mStack.pop();
            CuLong answer = mCallback(WalkLeaveDirectory, mPath, mUser);
            cutBack();
            if (answer == WalkAbort)
                return 0;
        }
    }

private:
    // A separator at the root's end is where entries are joined; it is one byte for the
    // system too.
    bool setRoot(const wchar_t* root)
    {
        CuLong bytes = CuPathCpySystem(mBytes, root, kPathBytes);
        if (bytes < 0)
            return false;
        std::size_t length = std::wcslen(root);
        std::wmemcpy(mPath, root, length + 1);
        mPathLength = length;
        mBytesLength = static_cast<std::size_t>(bytes);
        if (length > 0 && std::wcschr(kDelims, root[length - 1]) != nullptr) {
            --mPathLength;
            --mBytesLength;
        }
        mCurrent.pathChars = mPathLength;
        mCurrent.pathBytes = mBytesLength;
        struct stat info;
        if (stat(mBytes, &info) == 0) {
            mCurrent.device = info.st_dev;
            mCurrent.inode = info.st_ino;
        }
        return true;
    }

    bool nextEntry(const char*& bytes, wchar_t* name)
    {
        if (mCurrent.stream == nullptr)
            return false;
        while (const dirent* entry = readdir(mCurrent.stream)) {
            bytes = entry->d_name;
            if (std::strcmp(bytes, ".") != 0 && std::strcmp(bytes, "..") != 0
                && CuDirDecodeEntryName(bytes, name))
                return true;
        }
        return false;
    }

    // The entry's path in both buffers; false, with the buffers unchanged, when it would
    // not fit.
    bool joinEntry(const char* bytes, const wchar_t* name)
    {
        std::size_t nameChars = std::wcslen(name);
        std::size_t nameBytes = std::strlen(bytes);
        if (mCurrent.pathBytes + 1 + nameBytes >= kPathBytes)
            return false;
        mPath[mCurrent.pathChars] = L'/';
        std::wmemcpy(mPath + mCurrent.pathChars + 1, name, nameChars + 1);
        mBytes[mCurrent.pathBytes] = '/';
        std::memcpy(mBytes + mCurrent.pathBytes + 1, bytes, nameBytes + 1);
        mPathLength = mCurrent.pathChars + 1 + nameChars;
        mBytesLength = mCurrent.pathBytes + 1 + nameBytes;
        return true;
    }

    // Back to the path of the directory being read.
    void cutBack()
    {
        mPathLength = mCurrent.pathChars;
        mBytesLength = mCurrent.pathBytes;
        mPath[mPathLength] = 0;
        mBytes[mBytesLength] = '\0';
    }

    bool isAncestor(dev_t device, ino_t inode) const
    {
        return (mCurrent.device == device && mCurrent.inode == inode) || mStack.holds(device, inode);
    }

    CuDoForEachFileProc mCallback;
    void* mUser;
    wchar_t mPath[kPathChars];
    char mBytes[kPathBytes];
    std::size_t mPathLength = 0;
    std::size_t mBytesLength = 0;
    Directory mCurrent;
    DirectoryStack mStack;
    bool mPassedOver = false;
};

} // namespace

int CuDoForEachFile(const wchar_t* root, CuDoForEachFileProc callback, void* user)
{
    if (root == nullptr || callback == nullptr)
        return -1;
    Walk walk(callback, user);
    return walk.run(root);
}
