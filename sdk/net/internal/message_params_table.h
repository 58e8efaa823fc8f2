// The parameters of one message by name, kept compactly: the names and the short texts
// packed in one block, a table of records in order of name over it, and values of their
// own for blocks, long texts and whatever was given wide.
#pragma once

#include <cstddef>
#include <set>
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
// code points do, a name that is the beginning of another first. The records are a part
// sorted by name, of distinct names, followed by those added since:
// - a reception appends its values as they arrive, the later of two with one name
//   winning, and settling sorts them into the sorted part and rids them of such pairs;
// - a value set by name takes the place of the one it replaces, and a new name is added
//   to an index in order of name, which is merged into the sorted part once it holds a
//   fair share of the table. A look-up thus costs about the logarithm of the count
//   however adders and look-ups take turns.
// The const members only read, but for the wide form of a packed text, which is
// published once; they may be called from several threads at once.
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
    // Settles what was received; a reception ends with it, whether or not it completes,
    // before anything else uses the table.
    void Settle() noexcept;
    // The value of a name given wide, in place of the one it had.
    void Set(const wchar_t* name, MessageEntry value);

    // The record of the name, or -1.
    std::ptrdiff_t Find(const wchar_t* name) const;
    // Calls visit with the index of each record in order of name.
    template <class Visit> void VisitInOrder(Visit visit) const;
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

    // Orders indices of records by their names, and finds a name among them.
    struct ByName {
        using is_transparent = void;
        bool operator()(std::size_t a, std::size_t b) const { return table->nameAt(a) < table->nameAt(b); }
        bool operator()(std::size_t a, std::string_view b) const { return table->nameAt(a) < b; }
        bool operator()(std::string_view a, std::size_t b) const { return a < table->nameAt(b); }
        const MessageParamsTable* table;
    };

    Record* records() const { return static_cast<Record*>(recordBlock.GetPointer()); }
    std::size_t recordCount() const { return recordBlock.GetLength() / sizeof(Record); }
    std::string_view nameOf(const Record& record) const;
    std::string_view nameAt(std::size_t index) const { return nameOf(records()[index]); }
    std::string_view packedTextOf(const Record& record) const;
    std::ptrdiff_t find(std::string_view name) const;
    CuULong pack(std::string_view bytes);
    void append(const Record& record);
    void replace(Record& record, MessageEntry value);

    Blob packed;
    Blob recordBlock;
    std::vector<MessageEntry> values;
    // The records from the first on that are sorted and of distinct names.
    std::size_t settled;
    // Outside a reception, the records after the sorted part, each of a name of its own.
    std::set<std::size_t, ByName> added;
};

template <class Visit> void MessageParamsTable::VisitInOrder(Visit visit) const
{
    std::size_t next = 0;
    auto nextAdded = added.begin();
    while (next < settled || nextAdded != added.end()) {
        if (nextAdded == added.end() || (next < settled && nameAt(next) < nameAt(*nextAdded)))
            visit(next++);
        else
            visit(*nextAdded++);
    }
}

} // namespace Util
