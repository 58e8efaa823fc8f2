// File information: the status taken through the path's UTF-8 bytes, and the listing
// made by a walk that enters nothing.
#include "io/file_info.h"

#include <cwchar>

#include "core/exceptions.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/directory_walk.h"
#include "io/filename.h"

namespace Util {

namespace {

    struct Listing {
        const wchar_t* directory;
        std::vector<std::wstring>* names;
    };

    CuLong callback(CuLong, const wchar_t* path, void* user)
    {
        Listing& listing = *static_cast<Listing*>(user);
        try {
            listing.names->push_back(Filename(path, true).GetNameAndExt());
        } catch (const BaseException&) {
            // A name may hold '\' separators that climb above the root: only that entry is
            // refused, unless the directory's own path is what cannot be made canonical.
            Filename directory(listing.directory, true);
        }
        return WalkSkip;
    }

} // namespace

FileInfo::FileInfo(const wchar_t* path)
    : path(path)
{
}

FileInfo::FileInfo(const wchar_t* directory, const wchar_t* name)
    : path(directory)
{
    path += Filename::GetSeparator();
    path += name;
}

void FileInfo::checkStats()
{
    if (statDone != 0)
        return;
    CuOwned<char> bytes(CuPathDupSystem(path.c_str()));
    statOk = bytes != nullptr && stat(bytes.get(), &statData) == 0 ? 1 : 0;
    statDone = 1;
}

const wchar_t* FileInfo::GetBaseName() const
{
    std::size_t separator = path.rfind(L'/');
    return path.c_str() + (separator == std::wstring::npos ? 0 : separator + 1);
}

std::unique_ptr<std::vector<std::wstring>> FileInfo::ListFiles()
{
    auto names = std::make_unique<std::vector<std::wstring>>();
    checkStats();
    if (statOk == 0)
        return names;
    Listing listing { path.c_str(), names.get() };
    CuDoForEachFile(path.c_str(), callback, &listing);
    return names;
}

} // namespace Util
