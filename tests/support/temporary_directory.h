// A fresh directory under /tmp for one test, removed with all it holds when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fixture {

class TemporaryDirectory {
public:
    TemporaryDirectory()
    {
        char pattern[] = "/tmp/kit_test.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~TemporaryDirectory()
    {
        std::error_code failed;
        std::filesystem::remove_all(mPath, failed);
        if (failed && geteuid() != 0) {
            reopenFolders(mPath);
            std::filesystem::remove_all(mPath, failed);
        }
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return mPath; }
    // The name is ASCII, so each byte is one character.
    std::wstring widePath() const { return std::wstring(mPath.begin(), mPath.end()); }

private:
    // Root enters every folder, but a user cannot empty a folder of theirs that a test shut
    // (mode 000, or without write): each of the user's folders below path is opened to its
    // owner again. Links are not followed, and only the user's own processes can move
    // the user's folders, so nothing outside is changed.
    static void reopenFolders(const std::string& path)
    {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
            return;
        if (info.st_uid == geteuid())
            chmod(path.c_str(), (info.st_mode & 07777) | S_IRWXU);
        std::error_code failed;
        for (std::filesystem::directory_iterator entry(path, failed), end; !failed && entry != end;
             entry.increment(failed))
            reopenFolders(entry->path().string());
    }

    std::string mPath;
};

} // namespace fixture
