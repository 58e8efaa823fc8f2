// Command execution through system, its output and error captured in files made the
// mkstemp way, so that no other user or process can plant, take or clobber them.
#include "io/command_execution.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "core/thread_control.h"
#include "io/directory_functions.h"
#include "io/whole_file.h"

namespace {

// A capture file: created with mode 0600 under a name no one else has, removed when the
// call ends, however it ends.
class CaptureFile {
public:
    explicit CaptureFile(const char* suffix)
    {
        std::string pattern;
        CuSPrintf(pattern, "%s/CuExec_%d_XXXXXX%s", CuDirGetTempDirectory(), static_cast<int>(ThreadGetId()),
            suffix);
        int fd = mkostemps(pattern.data(), static_cast<int>(std::strlen(suffix)), O_CLOEXEC);
        if (fd == -1)
            return;
        close(fd);
        mName = pattern;
    }
    ~CaptureFile()
    {
        if (!mName.empty())
            unlink(mName.c_str());
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    // Empty when the file could not be created.
    const std::string& name() const { return mName; }

    // What the command wrote; the string is unchanged when the file cannot be read.
    void readInto(std::string* bytes) const
    {
        if (bytes == nullptr)
            return;
        Util::CuOwned<wchar_t> path(CuStrDup16(mName.c_str(), 0));
        try {
            if (path != nullptr)
                *bytes = CuFileReadAll(path.get());
        } catch (const Util::BaseException&) {
        }
    }

private:
    std::string mName;
};

} // namespace

int CuExec(std::string* output, std::string* error, const char* format, va_list args)
{
    std::string command;
    int length = Util::VPrintf(command, format, args);
    // A cut command line can be another command.
    if (length < 0 || static_cast<std::size_t>(length) != command.size())
        return -1;
    CaptureFile outputFile(".out");
    CaptureFile errorFile(".err");
    if (outputFile.name().empty() || errorFile.name().empty())
        return -1;
    // The names hold only the temporary directory, letters, digits, '_' and '.': quoted,
    // the shell takes them as they are.
    CuSAppendf(command, " > '%s' 2> '%s'", outputFile.name().c_str(), errorFile.name().c_str());
    int status = std::system(command.c_str());
    outputFile.readInto(output);
    errorFile.readInto(error);
    return status;
}

int CuExec(std::string* output, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int status = CuExec(output, nullptr, format, args);
    va_end(args);
    return status;
}

int CuExec(std::string* output, std::string* error, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int status = CuExec(output, error, format, args);
    va_end(args);
    return status;
}
