// Files as streams: the opens by mode and type, byte-order-mark detection and writing,
// and the descriptor calls that turn each failure into a FileException.
#include "io/file.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"
#include "io/locked_file_descriptor.h"

namespace Util {

const wchar_t* const StdInName = L"stdin";
const wchar_t* const StdOutName = L"stdout";
const wchar_t* const StdErrName = L"stderr";

CuLong File::sDefaultWriteType = TypeUTF8;
CuLong File::sDefaultAppendType = TypeDetect;

namespace {

    const wchar_t* const kMismatchedBOM = L"Specified stream type does not match BOM for %ls";
    const wchar_t* const kCouldNotOpen = L"Could not open file %ls.";
    const wchar_t* const kWriteFailed = L"Write failed for file: %ls.";

    bool detects(CuLong type)
    {
        return type == TypeDetect || type == TypeUTF8BOM || type == TypeUTF16BE || type == TypeUTF16LE;
    }

    // Up to n bytes: a pipe may hand out the first bytes one by one. Fewer at the end of
    // the file or on a failure, which the reads after detection report.
    CuLong readLead(int fd, unsigned char* bytes, CuLong n)
    {
        CuLong got = 0;
        while (got < n) {
            CuLong more = CuFileLockRead(fd, n - got, bytes + got);
            if (more <= 0)
                break;
            got += more;
        }
        return got;
    }

} // namespace

File::File(const wchar_t* name, const wchar_t* mode, CuLong type)
    : Stream(type)
    , name(name != nullptr ? name : L"")
    , fd(0)
    , owns(0)
    , bomSeen(0)
    , lead(nullptr)
{
    if (this->name == StdOutName || this->name == StdErrName || this->name == StdInName) {
        fd = this->name == StdOutName  ? CuFileLockGetStdOut()
            : this->name == StdErrName ? CuFileLockGetStdErr()
                                       : CuFileLockGetStdIn();
        this->type = TypeAscii;
        // Asked for by name, detection holds for standard input too: a list piped in
        // reads like the same list in a file, not as Latin-1.
        if (fd == CuFileLockGetStdIn() && type == TypeDetect)
            this->type = detectType();
        return;
    }
    owns = 1;
    randomAccess = 1;
    wchar_t how = mode != nullptr ? mode[0] : L'\0';
    // No destructor runs for a constructor that throws: the descriptor is closed here.
    try {
        if (how == L'r')
            openForReading(type == TypeDefault ? TypeDetect : type);
        else if (how == L'a')
            openForAppending(type == TypeDefault ? sDefaultAppendType : type);
        else
            openForWriting(type == TypeDefault ? sDefaultWriteType : type);
    } catch (...) {
        releaseShare(fd, owns, lead);
        throw;
    }
}

File::File(StdFile which)
    : Stream(TypeAscii)
    , name(which == StdOut      ? StdOutName
              : which == StdErr ? StdErrName
                                : StdInName)
    , fd(which == StdOut        ? CuFileLockGetStdOut()
              : which == StdErr ? CuFileLockGetStdErr()
                                : CuFileLockGetStdIn())
    , owns(0)
    , bomSeen(0)
    , lead(nullptr)
{
}

File& File::operator=(const File& other)
{
    if (count == other.count)
        return *this;
    bool wasLastHolder = isLastHolder();
    int previousFd = fd;
    CuLong previousOwns = owns;
    LeadBytes* previousLead = lead;
    Stream::operator=(other);
    name = other.name;
    fd = other.fd;
    owns = other.owns;
    bomSeen = other.bomSeen;
    lead = other.lead;
    if (wasLastHolder)
        releaseShare(previousFd, previousOwns, previousLead);
    return *this;
}

File::~File()
{
    if (isLastHolder())
        releaseShare(fd, owns, lead);
}

void File::releaseShare(int fd, CuLong owns, LeadBytes* lead)
{
    if (owns != 0)
        CuFileLockClose(fd);
    delete lead;
}

void File::openForReading(CuLong type)
{
    fd = CuFileLockOpenRead(name.c_str());
    if (fd == -1)
        throw FileException(kCouldNotOpen, name.c_str());
    if (detects(type)) {
        CuLong found = detectType();
        if (type == TypeDetect)
            type = found;
        else if (bomSeen != 0 && found != type)
            throw FileException(kMismatchedBOM, name.c_str());
    }
    this->type = type;
}

void File::openForAppending(CuLong type)
{
    if (detects(type)) {
        fd = CuFileLockOpenRead(name.c_str());
        if (fd == -1) {
            if (type == TypeDetect)
                type = sDefaultWriteType;
        } else {
            CuLong found = detectType();
            releaseShare(fd, owns, lead);
            fd = 0;
            lead = nullptr;
            if (type == TypeDetect)
                type = found;
            else if (bomSeen != 0 && found != type)
                throw FileException(kMismatchedBOM, name.c_str());
        }
    }
    fd = CuFileLockOpenWrite(name.c_str(), 0);
    if (fd == -1)
        throw FileException(kCouldNotOpen, name.c_str());
    this->type = type;
}

void File::openForWriting(CuLong type)
{
    // Refused before the open, which would empty the file.
    if (type == TypeDetect)
        throw FileException(L"Stream type \"TypeDetect\" not allowed for writing. File: %ls", name.c_str());
    fd = CuFileLockOpenWrite(name.c_str(), 1);
    if (fd == -1)
        throw FileException(kCouldNotOpen, name.c_str());
    this->type = type;
}

CuLong File::detectType()
{
    unsigned char bytes[3];
    CuLong got = readLead(fd, bytes, 2);
    CuLong found = TypeUTF8;
    if (got == 2) {
        if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            found = TypeUTF16BE;
        } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            found = TypeUTF16LE;
        } else if (bytes[0] == 0xEF && bytes[1] == 0xBB) {
            got += readLead(fd, bytes + 2, 1);
            if (got == 3 && bytes[2] == 0xBF)
                found = TypeUTF8BOM;
        }
    }
    if (found != TypeUTF8) {
        bomSeen = 1;
        return found;
    }
    // A pipe cannot seek back: its bytes are kept instead, so that none is lost. Back by
    // what was read, not to the start: standard input need not be at its start.
    if (got > 0 && CuFileLockSeek(fd, -got, 1) == 0) {
        lead = new LeadBytes {};
        std::memcpy(lead->bytes, bytes, got);
        lead->count = got;
    }
    return TypeUTF8;
}

void File::writeBOM()
{
    static const unsigned char kUTF8[] = { 0xEF, 0xBB, 0xBF };
    static const unsigned char kUTF16BE[] = { 0xFE, 0xFF };
    static const unsigned char kUTF16LE[] = { 0xFF, 0xFE };
    // A mark that cannot be written shows in the write of the text that follows.
    switch (type) {
    case TypeUTF8BOM:
        CuFileLockWrite(fd, sizeof kUTF8, kUTF8, 1);
        break;
    case TypeUTF16BE:
        CuFileLockWrite(fd, sizeof kUTF16BE, kUTF16BE, 1);
        break;
    case TypeUTF16LE:
        CuFileLockWrite(fd, sizeof kUTF16LE, kUTF16LE, 1);
        break;
    default:
        break;
    }
}

CuLong File::BlockWrite(const void* block, CuLong n)
{
    if (n < 0)
        throw FileException(kWriteFailed, name.c_str());
    if (n == 0)
        return 0;
    if (type != TypeAscii && type != TypeUTF8 && CuFileLockGetLength(fd) == 0)
        writeBOM();
    // A pipe or a signal can cut a write short: the rest follows until none goes out.
    const unsigned char* bytes = static_cast<const unsigned char*>(block);
    CuLong written = 0;
    while (written < n) {
        CuLong more = CuFileLockWrite(fd, n - written, bytes + written, owns);
        if (more <= 0)
            throw FileException(kWriteFailed, name.c_str());
        written += more;
    }
    return n;
}

CuLong File::BlockRead(void* block, CuLong n)
{
    if (lead != nullptr && lead->next < lead->count && n > 0) {
        CuLong taken = std::min(n, lead->count - lead->next);
        std::memcpy(block, lead->bytes + lead->next, taken);
        lead->next += taken;
        return taken;
    }
    CuLong got = CuFileLockRead(fd, n, block);
    if (got < 0)
        throw FileException(L"Read failed for file: %ls.", name.c_str());
    return got;
}

CuLong File::Seek(CuLong offset, CuLong origin)
{
    if (CuFileLockSeek(fd, offset, origin) == 0)
        throw FileException(L"Seek failed for file: %ls.", name.c_str());
    return 1;
}

CuLong File::Tell()
{
    CuLong position = CuFileLockTell(fd);
    if (position < 0)
        throw FileException(L"Tell failed for file: %ls.", name.c_str());
    return position;
}

CuLong File::Truncate() const
{
    if (CuFileLockTruncate(fd) < 0)
        throw FileException(L"File::SetEOF failed for file: %ls.", name.c_str());
    return 0;
}

CuLong File::GetLength() const
{
    CuLong length = CuFileLockGetLength(fd);
    if (length < 0)
        throw FileException(L"File::GetLength failed for file: %ls.", name.c_str());
    return length;
}

} // namespace Util
