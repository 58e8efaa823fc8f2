// The value of one message parameter: its kinds, deep copies, the raw data read after a
// parameter line or saved to a file, and its persisted form.
#include "net/message_entry.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "core/text_conversion.h"
#include "io/directory_functions.h"
#include "io/stream_buffer.h"
#include "net/internal/message_utf8.h"
#include "net/internal/published_form.h"
#include "platform/huge_page_advice.h"

namespace Util {

namespace {

    // Raw data moves in pieces of at most this many bytes.
    const CuLong kPieceSize = 65536;
    const unsigned char kMarker[4] = { 0x3F, 0x80, 0x00, 0x00 };
    const wchar_t* const kReadFailed = L"Message read failed at byte %d of %d.";
    const wchar_t* const kUnrecognized = L"MessageEntry::Restore - Unrecognized persistence file";
    const wchar_t* const kTruncated = L"MessageEntry::Restore - Persistence file ends early";
    const wchar_t* const kImpossible
        = L"MessageEntry::Restore - Impossible flags or size in persistence file";

    using Bytes = CuOwned<unsigned char>;

    unsigned char* allocate(std::size_t bytes)
    {
        void* block = bytes > static_cast<std::size_t>(INT32_MAX) ? nullptr : CuMalloc(bytes);
        if (block == nullptr)
            throw BaseException(L"MessageEntry: No memory for %lld bytes.", static_cast<long long>(bytes));
        return static_cast<unsigned char*>(block);
    }

    Bytes copyOf(const void* bytes, std::size_t n)
    {
        Bytes copy(allocate(n));
        std::memcpy(copy.get(), bytes, n);
        return copy;
    }

    // Reads into block, which holds got bytes already, until it holds length or the
    // stream ends: the count it holds.
    CuLong readUpTo(StreamBuffer& in, unsigned char* block, CuLong got, CuLong length)
    {
        while (got < length) {
            CuLong more = in.Read(block + got, std::min(length - got, kPieceSize));
            if (more < 1)
                break;
            got += more;
        }
        return got;
    }

    // Up to length raw bytes, fewer only when the stream ends first: the count received.
    // The length may come from a peer and is not trusted: the block grows with the
    // bytes that arrive, one piece first and then to twice what it held (from 2 MiB on, to
    // whole 2 MiB pages of malloc's mapping, at most a page more), so a claim without data
    // behind it costs one piece at most, and any claim what it has sent, as much again and
    // a page at most. realloc moves a large block without copying it; in 2 MiB pages its
    // fresh memory costs 512 times fewer faults.
    CuLong readGrowing(StreamBuffer& in, CuLong length, Bytes& bytes)
    {
        std::size_t capacity = 0;
        CuLong got = 0;
        while (got == static_cast<CuLong>(capacity) && got < length) {
            std::size_t doubled = std::max(static_cast<std::size_t>(kPieceSize), capacity * 2);
            std::size_t next
                = std::min(static_cast<std::size_t>(length), CuPlatformHugePageCapacity(doubled));
            void* grown = CuRealloc(bytes.get(), next);
            if (grown == nullptr)
                throw BaseException(L"MessageEntry: No memory for %lld bytes.", static_cast<long long>(next));
            bytes.release();
            bytes.reset(static_cast<unsigned char*>(grown));
            CuPlatformAdviseHugePages(grown);
            capacity = next;
            got = readUpTo(in, bytes.get(), got, static_cast<CuLong>(capacity));
        }
        return got;
    }

    // Four bytes whole, across as many reads as the stream needs.
    bool readWord(StreamBuffer& in, unsigned char (&word)[4])
    {
        CuLong got = 0;
        while (got < 4) {
            CuLong more = in.Read(word + got, 4 - got);
            if (more < 1)
                return false;
            got += more;
        }
        return true;
    }

    std::uint32_t bigEndianWord(const unsigned char* bytes)
    {
        return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8
            | std::uint32_t(bytes[3]);
    }

    void writeBigEndianWord(StreamBuffer& out, std::uint32_t value)
    {
        unsigned char bytes[4]
            = { static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
                  static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value) };
        out.WriteBinary(bytes, 4);
    }

    // Closes a file left open by a failure; the path of success closes it itself, and
    // reports what fclose says.
    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };

} // namespace

MessageEntry::MessageEntry()
    : isString(0)
    , isFile(0)
    , size(0)
    , data(nullptr)
    , utf8(nullptr)
    , utf8Length(0)
{
}

MessageEntry::MessageEntry(const wchar_t* text, bool isFile)
    : MessageEntry()
{
    isString = isFile ? 0 : 1;
    this->isFile = isFile ? 1 : 0;
    takeText(text);
}

MessageEntry::MessageEntry(std::string_view utf8, std::size_t characters)
    : MessageEntry()
{
    Bytes copy(allocate(utf8.size() + 1));
    std::memcpy(copy.get(), utf8.data(), utf8.size());
    copy.get()[utf8.size()] = 0;
    setUTF8(CuOwned<char>(reinterpret_cast<char*>(copy.release())), utf8.size(), characters);
}

MessageEntry::MessageEntry(CuOwned<char> utf8, std::size_t length, std::size_t characters)
    : MessageEntry()
{
    setUTF8(std::move(utf8), length, characters);
}

MessageEntry::MessageEntry(const void* bytes, CuLong length)
    : MessageEntry()
{
    if (length < 1)
        return;
    data = copyOf(bytes, static_cast<std::size_t>(length)).release();
    size = length;
}

MessageEntry::MessageEntry(void* bytes, CuLong length, bool copy)
    : MessageEntry()
{
    if (length < 1)
        return;
    data = copy ? copyOf(bytes, static_cast<std::size_t>(length)).release()
                : static_cast<unsigned char*>(bytes);
    size = length;
}

// A failure inside leaves as a BaseException with the same text, whatever its kind.
MessageEntry::MessageEntry(StreamBuffer* in, CuLong length)
    : MessageEntry()
{
    try {
        readBlock(*in, length);
    } catch (const BaseException& e) {
        throw BaseException(L"%ls", e.what());
    }
}

MessageEntry::MessageEntry(StreamBuffer* in, CuLong length, const wchar_t* path)
    : MessageEntry()
{
    isFile = 1;
    try {
        receiveFile(*in, length, path);
    } catch (const BaseException& e) {
        release();
        throw BaseException(L"%ls", e.what());
    }
}

// A text is copied in each form its source has made, as it is: neither form can be
// remade from the other exactly, since the UTF-8 made from a wide text holds U+FFFD for
// each character beyond U+FFFF, and UTF-8 given with a four-byte form widens to one.
MessageEntry::MessageEntry(const MessageEntry& other)
    : MessageEntry()
{
    isString = other.isString;
    isFile = other.isFile;
    size = other.size;
    const unsigned char* otherData = other.data.load(std::memory_order_acquire);
    const char* otherUTF8 = other.utf8.load(std::memory_order_acquire);
    if (otherData != nullptr)
        data = copyOf(otherData, static_cast<std::size_t>(other.size)).release();
    if (otherUTF8 != nullptr) {
        std::size_t length = other.utf8Length.load(std::memory_order_relaxed);
        utf8 = reinterpret_cast<char*>(copyOf(otherUTF8, length + 1).release());
        utf8Length = length;
    }
}

MessageEntry::MessageEntry(MessageEntry&& other) noexcept
    : isString(other.isString)
    , isFile(other.isFile)
    , size(other.size)
    , data(other.data.exchange(nullptr))
    , utf8(other.utf8.exchange(nullptr))
    , utf8Length(other.utf8Length.exchange(0))
{
    other.size = 0;
}

// The copy is made before the old bytes go, so a failed copy leaves the entry as it was.
MessageEntry& MessageEntry::operator=(const MessageEntry& other)
{
    if (this != &other) {
        MessageEntry copy(other);
        *this = std::move(copy);
    }
    return *this;
}

MessageEntry& MessageEntry::operator=(MessageEntry&& other) noexcept
{
    if (this != &other) {
        release();
        isString = other.isString;
        isFile = other.isFile;
        size = other.size;
        data = other.data.exchange(nullptr);
        utf8 = other.utf8.exchange(nullptr);
        utf8Length = other.utf8Length.exchange(0);
        other.size = 0;
    }
    return *this;
}

MessageEntry::~MessageEntry() { release(); }

const wchar_t* MessageEntry::GetString() const
{
    if (!isString)
        return nullptr;
    unsigned char* wide = data.load(std::memory_order_acquire);
    if (wide == nullptr) {
        CuOwned<wchar_t> made = WidenedMessageText(std::string_view(
            utf8.load(std::memory_order_acquire), utf8Length.load(std::memory_order_relaxed)));
        wide = PublishForm(data, Bytes(reinterpret_cast<unsigned char*>(made.release())));
    }
    return reinterpret_cast<const wchar_t*>(wide);
}

const char* MessageEntry::GetStringUTF8(std::size_t* length) const
{
    if (!isString)
        return nullptr;
    char* bytes = utf8.load(std::memory_order_acquire);
    if (bytes == nullptr) {
        const wchar_t* text = GetString();
        CuOwned<char> made(CuStrDupUTF8(text));
        if (made == nullptr)
            throw BaseException(L"MessageEntry: No memory for %lld bytes.",
                static_cast<long long>(3 * std::wcslen(text) + 1));
        utf8Length.store(std::strlen(made.get()), std::memory_order_relaxed);
        bytes = PublishForm(utf8, std::move(made));
    }
    if (length != nullptr)
        *length = utf8Length.load(std::memory_order_relaxed);
    return bytes;
}

// The empty text is made first: once the bytes are out, nothing may fail.
CuOwned<char> MessageEntry::ReleaseStringUTF8(std::size_t& length)
{
    if (!isString)
        return nullptr;
    GetStringUTF8(&length);
    Bytes empty = copyOf(L"", sizeof(wchar_t));
    CuOwned<char> bytes(utf8.exchange(nullptr));
    utf8Length = 0;
    CuFree(data.exchange(empty.release()));
    size = sizeof(wchar_t);
    return bytes;
}

const wchar_t* MessageEntry::GetFilePath() const
{
    return isFile ? reinterpret_cast<const wchar_t*>(data.load(std::memory_order_acquire)) : nullptr;
}

const unsigned char* MessageEntry::GetBlock(CuLong& length) const
{
    if (isString)
        return nullptr;
    length = size;
    return data.load(std::memory_order_acquire);
}

unsigned char* MessageEntry::ReleaseBlock(CuLong& length)
{
    if (isString || data == nullptr)
        return nullptr;
    length = size;
    size = 0;
    return data.exchange(nullptr);
}

void MessageEntry::Store(StreamBuffer& out) const
{
    out.WriteBinary(kMarker, 4);
    writeBigEndianWord(out, static_cast<std::uint32_t>(isString));
    writeBigEndianWord(out, static_cast<std::uint32_t>(isFile));
    writeBigEndianWord(out, static_cast<std::uint32_t>(size));
    if (isString || isFile) {
        const wchar_t* text = isString ? GetString() : GetFilePath();
        for (CuLong i = 0; i < size / 4; ++i)
            writeBigEndianWord(out, static_cast<std::uint32_t>(text[i]));
    } else {
        out.WriteBinary(data.load(std::memory_order_acquire), size);
    }
}

void MessageEntry::Restore(StreamBuffer& in)
{
    unsigned char word[4];
    if (!readWord(in, word) || std::memcmp(word, kMarker, 4) != 0)
        throw BaseException(kUnrecognized);
    std::uint32_t fields[3];
    for (std::uint32_t& field : fields) {
        if (!readWord(in, word))
            throw BaseException(kTruncated);
        field = bigEndianWord(word);
    }
    std::uint32_t newIsString = fields[0];
    std::uint32_t newIsFile = fields[1];
    CuLong newSize = static_cast<CuLong>(fields[2]);
    bool isText = newIsString == 1 || newIsFile == 1;
    // A text always holds its terminating zero; a file value may be empty.
    if (newIsString > 1 || newIsFile > 1 || (newIsString && newIsFile) || newSize < 0
        || (isText && newSize % 4 != 0) || (newIsString && newSize == 0))
        throw BaseException(kImpossible);

    Bytes bytes;
    if (readGrowing(in, newSize, bytes) < newSize)
        throw BaseException(kTruncated);
    if (isText && newSize > 0) {
        wchar_t* text = reinterpret_cast<wchar_t*>(bytes.get());
        for (CuLong i = 0; i < newSize / 4; ++i)
            text[i] = static_cast<wchar_t>(bigEndianWord(bytes.get() + 4 * i));
        if (text[newSize / 4 - 1] != 0)
            throw BaseException(kImpossible);
    }

    release();
    isString = static_cast<CuLong>(newIsString);
    isFile = static_cast<CuLong>(newIsFile);
    size = newSize;
    data = bytes.release();
}

void MessageEntry::release()
{
    size = 0;
    CuFree(data.exchange(nullptr));
    CuFree(utf8.exchange(nullptr));
    utf8Length = 0;
}

void MessageEntry::setUTF8(CuOwned<char> bytes, std::size_t length, std::size_t characters)
{
    if (characters >= static_cast<std::size_t>(INT32_MAX / 4))
        throw BaseException(L"MessageEntry: No memory for %lld bytes.", static_cast<long long>(characters));
    isString = 1;
    utf8 = bytes.release();
    utf8Length = length;
    size = static_cast<CuLong>(4 * (characters + 1));
}

void MessageEntry::takeText(const wchar_t* text)
{
    if (text == nullptr)
        text = L"";
    std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
    data = copyOf(text, bytes).release();
    size = static_cast<CuLong>(bytes);
}

void MessageEntry::readBlock(StreamBuffer& in, CuLong length)
{
    if (length < 1)
        return;
    Bytes bytes;
    CuLong got = readGrowing(in, length, bytes);
    if (got < length)
        throw BaseException(kReadFailed, static_cast<int>(got), static_cast<int>(length));
    data = bytes.release();
    size = length;
}

void MessageEntry::receiveFile(StreamBuffer& in, CuLong length, const wchar_t* path)
{
    PipeException::ThrowIfError(CuDirCreateMissingDirectories(path, -1));
    CuOwned<char> pathBytes(CuPathDupSystem(path));
    std::unique_ptr<FILE, FileCloser> file(
        pathBytes == nullptr ? nullptr : std::fopen(pathBytes.get(), "wbe"));
    if (file == nullptr)
        throw BaseException(L"Could not create file: %ls", path);
    if (length >= 1) {
        takeText(path);
        Bytes scratch(allocate(kPieceSize));
        CuLong got = 0;
        while (got < length) {
            CuLong more = in.Read(scratch.get(), std::min(length - got, kPieceSize));
            if (more < 1)
                throw BaseException(kReadFailed, static_cast<int>(got), static_cast<int>(length));
            if (std::fwrite(scratch.get(), 1, static_cast<std::size_t>(more), file.get())
                != static_cast<std::size_t>(more))
                throw BaseException(L"Could not write file: %ls", path);
            got += more;
        }
    }
    // fclose writes what stdio still holds: a full disk shows here.
    if (std::fclose(file.release()) != 0)
        throw BaseException(L"Could not write file: %ls", path);
}

} // namespace Util
