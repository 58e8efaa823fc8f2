// Whole-file functions: stdio for the writes that fail silently, Util::File for the
// copy and the read, 65536 bytes a call.
#include "io/whole_file.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <tuple>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "io/file.h"
#include "io/stream.h"

namespace {

constexpr CuLong kPieceBytes = 65536;
// 'e': the descriptor is not inherited by a command the library starts.
constexpr const char* kWrite = "we";
constexpr const char* kAppend = "ae";

std::FILE* openStream(const wchar_t* path, const char* mode)
{
    Util::CuOwned<char> bytes(CuPathDupSystem(path));
    return bytes != nullptr ? std::fopen(bytes.get(), mode) : nullptr;
}

void writeBytes(const wchar_t* path, const char* mode, const void* bytes, CuLong n)
{
    std::FILE* stream = openStream(path, mode);
    if (stream == nullptr)
        return;
    if (n > 0)
        std::fwrite(bytes, static_cast<std::size_t>(n), 1, stream);
    std::fclose(stream);
}

void printText(const wchar_t* path, const char* mode, const wchar_t* fmt, va_list args)
{
    std::FILE* stream = openStream(path, mode);
    if (stream == nullptr)
        return;
    CuVFPrintf(stream, fmt, args);
    std::fclose(stream);
}

bool statusOf(const wchar_t* path, struct stat& status)
{
    Util::CuOwned<char> bytes(CuPathDupSystem(path));
    return bytes != nullptr && stat(bytes.get(), &status) == 0;
}

// Writes the piece already read, then the rest of the source.
void copyPieces(Util::File& from, Util::File& to, unsigned char* piece, CuLong got)
{
    for (; got > 0; got = from.BlockRead(piece, kPieceBytes))
        to.BlockWrite(piece, got);
}

} // namespace

void CuFileWrite(const wchar_t* path, const void* bytes, CuLong n) { writeBytes(path, kWrite, bytes, n); }

void CuFileAppend(const wchar_t* path, const void* bytes, CuLong n) { writeBytes(path, kAppend, bytes, n); }

void CuFilePrintf(const wchar_t* path, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printText(path, kWrite, fmt, args);
    va_end(args);
}

void CuVFilePrintf(const wchar_t* path, const wchar_t* fmt, va_list args)
{
    printText(path, kWrite, fmt, args);
}

void CuFileAppendf(const wchar_t* path, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    printText(path, kAppend, fmt, args);
    va_end(args);
}

void CuVFileAppendf(const wchar_t* path, const wchar_t* fmt, va_list args)
{
    printText(path, kAppend, fmt, args);
}

void CuFileCopy(const wchar_t* destination, const wchar_t* source)
{
    struct stat sourceStatus, destinationStatus;
    bool bothExist = statusOf(source, sourceStatus) && statusOf(destination, destinationStatus);
    // Opening the source itself for writing would wait for ever on the shared lock that
    // this process holds, and then empty it.
    if (bothExist && sourceStatus.st_dev == destinationStatus.st_dev
        && sourceStatus.st_ino == destinationStatus.st_ino)
        throw Util::FileException(L"Could not copy file %ls onto itself.", source);
    std::unique_ptr<unsigned char[]> piece(new unsigned char[kPieceBytes]);
    // A copy the other way round (B to A while A to B) holds the lock that this one would
    // wait for, and waits for this one's: both take the two locks in the order of the
    // files' device and inode numbers. The destination is emptied only once the source has
    // given its first piece, so a source that opens but does not read (a directory, a
    // failing disk) leaves it as it was.
    if (bothExist
        && std::tie(destinationStatus.st_dev, destinationStatus.st_ino)
            < std::tie(sourceStatus.st_dev, sourceStatus.st_ino)) {
        // Opened for appending: locked, not yet emptied.
        Util::File to(destination, L"a", Util::TypeBinary);
        Util::File from(source, L"r", Util::TypeBinary);
        CuLong got = from.BlockRead(piece.get(), kPieceBytes);
        to.Truncate();
        copyPieces(from, to, piece.get(), got);
    } else {
        Util::File from(source, L"r", Util::TypeBinary);
        CuLong got = from.BlockRead(piece.get(), kPieceBytes);
        Util::File to(destination, L"w", Util::TypeBinary);
        copyPieces(from, to, piece.get(), got);
    }
}

std::string CuFileReadAll(const wchar_t* path)
{
    Util::File file(path, L"r", Util::TypeBinary);
    std::unique_ptr<char[]> piece(new char[kPieceBytes]);
    std::string bytes;
    for (CuLong got; (got = file.BlockRead(piece.get(), kPieceBytes)) > 0;)
        bytes.append(piece.get(), static_cast<std::size_t>(got));
    return bytes;
}
