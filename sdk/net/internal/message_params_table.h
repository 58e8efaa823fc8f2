// The parameters of one message by name, kept compactly: the names and the short texts
// packed in one block, a table of records sorted by name over it, and values of their
// own for blocks, long texts and whatever was given wide.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/blob.h"
#include "core/owned_buffer.h"
#include "net/message_entry.h"
#include "platform/long32.h"

namespace Util {

// A received message of many small parameters costs two growing blocks instead of an
// allocation per name and value. Names are kept in UTF-8, whose bytes sort as their
// code points do, a name that is the beginning of another first. Values are added in
// the order they arrive; when two have one name, the later one wins. Settling sorts the
// records and rids them of such pairs; a look-up needs it. The const members may be
// called from several threads at once: the first of them after a change settles the
// table, once, and the others wait for it.
class MessageParamsTable {
public:
    MessageParamsTable();
    MessageParamsTable(const MessageParamsTable&) = delete;
    MessageParamsTable& operator=(const MessageParamsTable&) = delete;
    ~MessageParamsTable();

    // A received text left at the start of value by the reader (see
    // MessageReader::OnTextUTF8); a long one is taken over and value is left empty.
    void AddText(std::string_view name, Blob& value, std::size_t characters);
    // A value under a received name.
    void Add(std::string_view name, MessageEntry value);
    // A value under a name given wide.
    void Set(const wchar_t* name, MessageEntry value);
    // Settles what was added, so that no look-up has to.
    void Settle();

    // The record of the name, or -1.
    std::ptrdiff_t Find(const wchar_t* name) const;
    // The count of records, and each one's name and value in order of name.
    std::size_t Count() const;
    std::wstring NameAt(std::size_t index) const;
    // NULL for a block. A packed text's wide form is made the first time it is asked for.
    const wchar_t* TextAt(std::size_t index) const;
    // A record's text in UTF-8 with a zero byte after it, and its length in bytes;
    // NULL for a block. A packed text's bytes move when the table grows.
    const char* TextUTF8At(std::size_t index, std::size_t* length) const;
    // As MessageEntry::GetBlock and ReleaseBlock; a text gives NULL and leaves length.
    const unsigned char* BlockAt(std::size_t index, CuLong& length) const;
    unsigned char* TakeBlockAt(std::size_t index, CuLong& length);
    // As MessageEntry::ReleaseStringUTF8: the record is left the empty text.
    CuOwned<char> TakeTextUTF8At(std::size_t index, std::size_t& length);

private:
    struct Record {
        CuULong nameOffset;
        CuULong nameLength;
        CuULong valueOffset; // kOwnValue for a value of its own
        CuULong valueLength;
        // One word for both, so that a message of 300k texts pays nothing for the wide
        // forms that nobody asks for.
        union {
            std::size_t index; // of a value of its own, in values
            wchar_t* wide; // of a packed text once it is made (from CuMalloc), else NULL
        };
    };
    static constexpr CuULong kOwnValue = 0xFFFFFFFF;

    Record* records() const { return static_cast<Record*>(recordBlock.GetPointer()); }
    std::size_t recordCount() const { return recordBlock.GetLength() / sizeof(Record); }
    std::string_view nameOf(const Record& record) const;
    std::string_view packedTextOf(const Record& record) const;
    CuULong pack(std::string_view bytes);
    void append(const Record& record);
    void settle() noexcept;
    void settleOnce() const;

    Blob packed;
    Blob recordBlock;
    std::vector<MessageEntry> values;
    // The records from the first on that are sorted and of distinct names.
    std::size_t settled;
    // Set by settling, cleared by every change; read before settleLock is taken.
    mutable std::atomic<bool> isSettled;
    mutable std::mutex settleLock;
};

} // namespace Util
