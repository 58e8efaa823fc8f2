// The parameters of one message by name, kept compactly: the names and the short texts
// packed in one block, a table of records sorted by name over it, and values of their
// own for blocks, long texts and whatever was given wide.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/blob.h"
#include "net/message_entry.h"
#include "platform/long32.h"

namespace Util {

// A received message of many small parameters costs two growing blocks instead of an
// allocation per name and value. Names are kept in UTF-8, whose bytes sort as their
// code points do, a name that is the beginning of another first. Values are added in
// the order they arrive; when two have one name, the later one wins, and the records
// are sorted and rid of such pairs before the next look-up.
class MessageParamsTable {
public:
    MessageParamsTable();
    MessageParamsTable(const MessageParamsTable&) = delete;
    MessageParamsTable& operator=(const MessageParamsTable&) = delete;

    // A received text left at the start of value by the reader (see
    // MessageReader::OnTextUTF8); a long one is taken over and value is left empty.
    void AddText(std::string_view name, Blob& value, std::size_t characters);
    // A value under a received name.
    void Add(std::string_view name, MessageEntry value);
    // A value under a name given wide.
    void Set(const wchar_t* name, MessageEntry value);

    // The record of the name, or -1.
    std::ptrdiff_t Find(const wchar_t* name);
    // The count of records, and each one's name and value in order of name; a packed
    // text becomes a value of its own the first time it is asked for.
    std::size_t Count();
    std::wstring NameAt(std::size_t index);
    MessageEntry& ValueAt(std::size_t index);
    // A record's text in UTF-8 with a zero byte after it, and its length in bytes;
    // NULL for a block. A packed text's bytes move when the table grows.
    const char* TextUTF8At(std::size_t index, std::size_t* length);

private:
    struct Record {
        CuULong nameOffset;
        CuULong nameLength;
        CuULong valueOffset;
        CuULong valueLength;
        CuULong characters;
        CuULong value; // the index in values, or kPacked
    };
    static constexpr CuULong kPacked = 0xFFFFFFFF;

    Record* records() const { return static_cast<Record*>(recordBlock.GetPointer()); }
    std::size_t recordCount() const { return recordBlock.GetLength() / sizeof(Record); }
    std::string_view nameOf(const Record& record) const;
    CuULong pack(std::string_view bytes);
    void append(const Record& record);
    void settle();

    Blob packed;
    Blob recordBlock;
    std::vector<MessageEntry> values;
    // The records from the first on that are sorted and of distinct names.
    std::size_t settled;
};

} // namespace Util
