// The exception family: message formatting into the owned buffer, and the subclasses.
#include "core/exceptions.h"

#include <cwchar>

#include "core/error_registry.h"
#include "core/memory.h"

namespace Util {

namespace {

    constexpr std::size_t kMessageCapacity = 16384;
    constexpr std::size_t kMaxFormatLength = 511;
    constexpr const wchar_t* kFormatTooLongMessage = L"BaseException:: format string too long!";

    // The name part of a source file: after its last '/' or '\', unless that is the final
    // character, in which case the text is used whole.
    const char* fileName(const char* file)
    {
        if (file == nullptr)
            return "";
        const char* separator = nullptr;
        for (const char* p = file; *p != '\0'; ++p) {
            if (*p == '/' || *p == '\\')
                separator = p;
        }
        if (separator == nullptr || separator[1] == '\0')
            return file;
        return separator + 1;
    }

} // namespace

BaseException::BaseException()
    : buffer(nullptr)
    , fallback(kEmptyMessage)
{
}

BaseException::BaseException(const wchar_t* fmt, ...)
    : BaseException()
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

BaseException::BaseException(const char* file, CuLong line, const wchar_t* fmt, ...)
    : BaseException()
{
    va_list args;
    va_start(args, fmt);
    print(file, line, fmt, args);
    va_end(args);
}

BaseException::BaseException(const BaseException& other) noexcept
    : buffer(other.buffer)
    , fallback(other.fallback)
{
    other.buffer = nullptr;
}

BaseException::~BaseException() { CuFree(buffer); }

const wchar_t* BaseException::what() const { return buffer != nullptr ? buffer : fallback; }

bool BaseException::allocate()
{
    if (buffer != nullptr)
        return true;
    buffer = static_cast<wchar_t*>(CuMalloc(kMessageCapacity * sizeof(wchar_t)));
    if (buffer == nullptr) {
        fallback = kAllocFailedMessage;
        return false;
    }
    buffer[0] = L'\0';
    return true;
}

void BaseException::append(const wchar_t* fmt, va_list args)
{
    if (!allocate() || fmt == nullptr)
        return;
    if (std::wcslen(fmt) > kMaxFormatLength) {
        std::wcscpy(buffer, kFormatTooLongMessage);
        return;
    }
    wchar_t format[kMaxFormatLength + 1];
    std::wcscpy(format, fmt);

    std::size_t length = std::wcslen(buffer);
    wchar_t* end = buffer + length;
    std::size_t room = kMessageCapacity - length;
    // glibc returns -1 both for a cut output and for a failed one, and leaves a cut
    // output unterminated. A cut fills the room up to its last character, so a zero
    // there tells the two apart: a cut keeps what fitted, a failure the old text.
    if (room >= 2)
        end[room - 2] = L'\0';
    if (std::vswprintf(end, room, format, args) < 0) {
        if (room >= 2 && end[room - 2] != L'\0')
            end[room - 1] = L'\0';
        else
            end[0] = L'\0';
    }
}

void BaseException::append(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    append(fmt, args);
    va_end(args);
}

void BaseException::print(const wchar_t* fmt, va_list args)
{
    if (!allocate())
        return;
    buffer[0] = L'\0';
    append(fmt, args);
}

void BaseException::print(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

void BaseException::print(const char* file, CuLong line, const wchar_t* fmt, va_list args)
{
    if (!allocate())
        return;
    buffer[0] = L'\0';
    append(L"(%hs %d) ", fileName(file), static_cast<int>(line));
    append(fmt, args);
}

void BaseException::reset(const wchar_t* text) { print(L"%ls", text); }

FileException::FileException(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

SocketException::SocketException(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

MessageException::MessageException(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

MutexException::MutexException(const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    print(fmt, args);
    va_end(args);
}

PipeException::PipeException(CuLong code)
    : errorCode(code)
{
    print(L"%ls", CuErrToString(code));
}

CuLong PipeException::GetErrorCode() const { return errorCode; }

void PipeException::ThrowIfError(CuLong code)
{
    if (code != 0)
        throw PipeException(code);
}

} // namespace Util
