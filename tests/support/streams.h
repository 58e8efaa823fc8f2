// Streams for the edges of a buffer: a file-like block of bytes that can hand out a
// few bytes per read, fail a write once a budget is spent, and count its calls.
#pragma once

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <string>

#include "core/exceptions.h"
#include "core/text_conversion.h"
#include "io/stream.h"

namespace fixture {

class FileLikeStream : public Util::Stream {
public:
    explicit FileLikeStream(CuLong type, std::string contents = {})
        : Util::Stream(type)
        , bytes(std::move(contents))
    {
        randomAccess = 1;
    }

    CuLong BlockRead(void* block, CuLong n) override
    {
        ++reads;
        CuLong count = std::min({ n, maxPerRead, static_cast<CuLong>(bytes.size()) - position });
        if (count <= 0)
            return 0;
        std::memcpy(block, bytes.data() + position, count);
        position += count;
        return count;
    }

    CuLong BlockWrite(const void* block, CuLong n) override
    {
        ++writes;
        if (writeBudget >= 0 && n > writeBudget) {
            writeBudget = 0;
            throw Util::BaseException(L"write failed");
        }
        if (writeBudget >= 0)
            writeBudget -= n;
        if (static_cast<std::size_t>(position) + n > bytes.size())
            bytes.resize(position + n);
        bytes.replace(position, n, static_cast<const char*>(block), n);
        position += n;
        return n;
    }

    CuLong Seek(CuLong offset, CuLong origin) override
    {
        CuLong base = origin == 0 ? 0 : origin == 1 ? position : static_cast<CuLong>(bytes.size());
        position = base + offset;
        return position;
    }

    CuLong Tell() override { return position; }

    std::string bytes;
    CuLong position = 0;
    CuLong maxPerRead = INT32_MAX;
    CuLong writeBudget = -1; // bytes that may still be written; -1 for no limit
    int reads = 0;
    int writes = 0;
};

// A socket-like source: every read hands out one byte.
inline FileLikeStream oneBytePerRead(CuLong type, std::string contents)
{
    FileLikeStream stream(type, std::move(contents));
    stream.maxPerRead = 1;
    return stream;
}

// A sink whose writes fail once n bytes have been written.
inline FileLikeStream failingAfter(CuLong type, CuLong n)
{
    FileLikeStream stream(type);
    stream.writeBudget = n;
    return stream;
}

// The text of the library exception that f throws, or a note that it threw none.
template <class F> std::wstring thrownText(F f)
{
    try {
        f();
    } catch (const Util::BaseException& e) {
        return e.what();
    }
    return L"(nothing thrown)";
}

// Appends one character of at most 16 bits as a stream of the type carries it: two
// bytes in the stream's order for the UTF-16 and binary types, one byte for Ascii and
// ASCII, its UTF-8 form otherwise. Callers add malformed bytes themselves.
inline void appendStreamUnit(std::string& out, CuLong type, unsigned code)
{
    bool twoBytes = type == Util::TypeUTF16BE || type == Util::TypeUTF16LE || type == Util::TypeBinary;
    bool highFirst
        = type == Util::TypeUTF16BE || (type == Util::TypeBinary && std::endian::native == std::endian::big);
    if (twoBytes) {
        out.push_back(static_cast<char>(highFirst ? code >> 8 : code));
        out.push_back(static_cast<char>(highFirst ? code : code >> 8));
    } else if (type == Util::TypeAscii || code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else {
        unsigned char form[3];
        out.append(reinterpret_cast<char*>(form), CuWideToUTF8(form, static_cast<wchar_t>(code)));
    }
}

} // namespace fixture
