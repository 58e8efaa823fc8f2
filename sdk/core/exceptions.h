// The exceptions of the Util classes: a wide printf-style message in a buffer the
// exception owns, and subclasses that only tell the kind of failure apart.
#pragma once

#include <cstdarg>

#include "platform/long32.h"

namespace Util {

// Thrown by value, caught by reference. Copying MOVES the message: the copy owns the
// buffer and the source falls back to its fixed text, so a rethrown or stored
// exception never has two owners of one buffer.
//
// A caught text that goes into another exception is an argument ("%ls"), never the
// format. Mind the overloads: a literal 0 or nullptr as the first argument after the
// format selects the va_list form of append and print.
class BaseException {
public:
    static constexpr const wchar_t* kEmptyMessage = L"BaseException: No message.";
    static constexpr const wchar_t* kAllocFailedMessage = L"BaseException: No memory for exception message.";

    BaseException();
    explicit BaseException(const wchar_t* fmt, ...);
    // The message starts with "(name line) ", name being file after its last separator.
    BaseException(const char* file, CuLong line, const wchar_t* fmt, ...);
    BaseException(const BaseException& other) noexcept;
    BaseException& operator=(const BaseException&) = delete;
    ~BaseException();

    const wchar_t* what() const;

    // Makes sure the buffer exists; false (and the fallback tells of it) when it cannot.
    bool allocate();
    // At most 16383 characters are kept and a format may have at most 511 characters.
    void append(const wchar_t* fmt, va_list args);
    void append(const wchar_t* fmt, ...);
    void print(const wchar_t* fmt, va_list args);
    void print(const wchar_t* fmt, ...);
    void print(const char* file, CuLong line, const wchar_t* fmt, va_list args);
    // Replaces the message by text taken literally.
    void reset(const wchar_t* text);

private:
    // Moved out by the copy constructor, which takes its source as const.
    mutable wchar_t* buffer;
    const wchar_t* fallback;
};

class FileException : public BaseException {
public:
    explicit FileException(const wchar_t* fmt, ...);
};

class SocketException : public BaseException {
public:
    explicit SocketException(const wchar_t* fmt, ...);
};

class MessageException : public BaseException {
public:
    explicit MessageException(const wchar_t* fmt, ...);
};

class MutexException : public BaseException {
public:
    explicit MutexException(const wchar_t* fmt, ...);
};

// A failure with an error code of the registry; the message is the code's text.
class PipeException : public BaseException {
public:
    explicit PipeException(CuLong code);

    CuLong GetErrorCode() const;
    // Throws a PipeException for any code but 0.
    static void ThrowIfError(CuLong code);

private:
    CuLong errorCode;
};

} // namespace Util
