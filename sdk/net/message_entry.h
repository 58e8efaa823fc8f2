// The value of one message parameter: a text, a block of bytes, or a file received
// with the message and saved to disk; it owns its bytes and persists itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "core/owned_buffer.h"
#include "net/persistable.h"
#include "platform/long32.h"

namespace Util {

class StreamBuffer;

// A text or a path counts as wide characters with the terminating zero, and its size
// counts their bytes; a file value's size is that of its path, not of the file. A text
// received keeps the UTF-8 bytes it arrived in, and its wide form is made the first
// time someone asks for it; a text given wide gets its UTF-8 form the same way. The
// const members may be called from several threads at once, as the standard library's
// may. Failures throw BaseException, whatever the kind of the failure underneath.
class MessageEntry final : public Persistable {
public:
    // An empty block.
    MessageEntry();
    // A copy of the text; with isFile set, a file value whose text is its path.
    MessageEntry(const wchar_t* text, bool isFile);
    // A text of characters characters held as length UTF-8 bytes (of the one- to
    // three-byte forms, as StreamBuffer::ReadLineUTF8 gives them), without a zero byte
    // among them: a copy, or, when adopted, the bytes themselves (from CuMalloc, with a
    // zero byte after them), which the entry frees.
    MessageEntry(std::string_view utf8, std::size_t characters);
    MessageEntry(CuOwned<char> utf8, std::size_t length, std::size_t characters);
    // A block holding a copy of the bytes; a length below 1 gives an empty block.
    MessageEntry(const void* bytes, CuLong length);
    // Without copy, adopts the bytes (from CuMalloc) and frees them when destroyed; a
    // length below 1 gives an empty block, and such bytes are neither kept nor freed.
    MessageEntry(void* bytes, CuLong length, bool copy);
    // A block of the next length bytes of the buffer. The memory grows as the bytes
    // arrive: a length that a peer claims costs nothing until its bytes are there.
    MessageEntry(StreamBuffer* in, CuLong length);
    // Saves the next length bytes of the buffer in a file at path, creating the
    // directories it needs; the entry is a file value holding the path. A length below
    // 1 leaves an empty file and an empty entry. A file partly written by a failure
    // stays on disk.
    MessageEntry(StreamBuffer* in, CuLong length, const wchar_t* path);
    // Deep copies: the copy owns its own bytes, and holds each form of a text that its
    // source has made, exactly.
    MessageEntry(const MessageEntry& other);
    MessageEntry(MessageEntry&& other) noexcept;
    MessageEntry& operator=(const MessageEntry& other);
    MessageEntry& operator=(MessageEntry&& other) noexcept;
    ~MessageEntry();

    bool IsString() const { return isString != 0; }
    bool IsFile() const { return isFile != 0; }
    CuLong GetSize() const { return size; }
    // NULL unless the value is of that kind.
    const wchar_t* GetString() const;
    // A text as UTF-8 with a zero byte after it, and the count of its bytes when length
    // is given; NULL for any other kind. A character beyond U+FFFF of a text given wide
    // is the replacement character here, as it is on the wire.
    const char* GetStringUTF8(std::size_t* length = nullptr) const;
    // Hands that UTF-8 over, with the count of its bytes (free it with CuFree), and leaves
    // the entry the empty text; for any other kind NULL, and length is left as it was.
    CuOwned<char> ReleaseStringUTF8(std::size_t& length);
    const wchar_t* GetFilePath() const;
    // The bytes (of the path, for a file value) with their count; for a text NULL, and
    // length is left as it was.
    const unsigned char* GetBlock(CuLong& length) const;
    // Hands the bytes over (free them with CuFree) and leaves the entry empty; for a
    // text, or an entry that owns nothing, NULL, and length is left as it was.
    unsigned char* ReleaseBlock(CuLong& length);

    // Marker 3F 80 00 00 (the float 1.0), isString, isFile and size as big-endian 32-bit
    // words, then the bytes: a block's as they are, a text's or a path's as big-endian
    // 32-bit code points, the terminating zero included.
    void Store(StreamBuffer& out) const override;
    // Reads that form back; the entry keeps its old value unless the new one is
    // complete and possible.
    void Restore(StreamBuffer& in) override;

private:
    void release();
    void takeText(const wchar_t* text);
    void setUTF8(CuOwned<char> bytes, std::size_t length, std::size_t characters);
    void readBlock(StreamBuffer& in, CuLong length);
    void receiveFile(StreamBuffer& in, CuLong length, const wchar_t* path);

    CuLong isString;
    CuLong isFile;
    CuLong size;
    // data and utf8 are the entry's own blocks (from CuMalloc). Only the non-const
    // members change them, but for the form of a text that a const getter makes when it
    // is missing, and publishes once (internal/published_form.h).
    // The bytes of every kind (a text's and a path's as wide characters); NULL for an
    // empty block, and for a received text until its wide form is made.
    mutable std::atomic<unsigned char*> data;
    // A text's UTF-8 bytes with a zero byte after them, once it has them. Their count is
    // stored before they are published, the same by every thread that makes them.
    mutable std::atomic<char*> utf8;
    mutable std::atomic<std::size_t> utf8Length;
};

} // namespace Util
