// A local file that replaces its real name only when complete.
#include "inet/internal/replacing_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/wide_runtime.h"

namespace Util {

namespace {

    // Names already taken (by another transfer to the same file) are skipped.
    const int kNameTries = 100;
    unsigned sNameCounter = 0;

} // namespace

ReplacingFile::ReplacingFile(const wchar_t* path)
    : path(path == nullptr ? L"" : path)
    , file(nullptr)
    , replaced(false)
{
    for (int attempt = 0; attempt < kNameTries && file == nullptr; ++attempt) {
        temporary.clear();
        CuSPrintf(temporary, L"%ls.part-%d-%u", this->path.c_str(), static_cast<int>(getpid()), ++sNameCounter);
        int fd = wopen(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC);
        if (fd == -1) {
            if (errno == EEXIST)
                continue;
            break;
        }
        file = fdopen(fd, "wb");
        if (file == nullptr) {
            close(fd);
            wremove(temporary.c_str());
            break;
        }
    }
    if (file == nullptr)
        throw BaseException(L"Error:Unable to open local file %ls", this->path.c_str());
}

ReplacingFile::~ReplacingFile()
{
    if (file != nullptr)
        std::fclose(file);
    if (!replaced)
        wremove(temporary.c_str());
}

void ReplacingFile::Write(const void* bytes, std::size_t n)
{
    if (n != 0 && std::fwrite(bytes, n, 1, file) != 1)
        writeFailed();
}

void ReplacingFile::Close()
{
    FILE* open = file;
    file = nullptr;
    if (open != nullptr && std::fclose(open) != 0)
        writeFailed();
}

void ReplacingFile::Replace()
{
    Close();
    if (wrename(temporary.c_str(), path.c_str()) != 0)
        writeFailed();
    replaced = true;
}

void ReplacingFile::writeFailed() const
{
    throw BaseException(L"Error:Unable to write local file %ls", path.c_str());
}

} // namespace Util
