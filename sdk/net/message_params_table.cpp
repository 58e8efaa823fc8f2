// The parameters of one message by name, kept compactly.
#include "net/internal/message_params_table.h"

#include <algorithm>

#include "core/exceptions.h"
#include "net/internal/message_utf8.h"

namespace Util {

namespace {

    const CuULong kPackedBlock = 65536;
    const CuULong kRecordBlock = 4096;

} // namespace

MessageParamsTable::MessageParamsTable()
    : packed(kPackedBlock)
    , recordBlock(kRecordBlock)
    , settled(0)
{
}

std::string_view MessageParamsTable::nameOf(const Record& record) const
{
    return std::string_view(
        static_cast<const char*>(packed.GetPointer()) + record.nameOffset, record.nameLength);
}

CuULong MessageParamsTable::pack(std::string_view bytes)
{
    CuULong offset = packed.GetLength();
    packed.Write(bytes.data(), offset, static_cast<CuULong>(bytes.size()));
    return offset;
}

void MessageParamsTable::append(const Record& record)
{
    recordBlock.Write(&record, recordBlock.GetLength(), sizeof record);
}

void MessageParamsTable::AddText(std::string_view name, Blob& value, std::size_t characters)
{
    std::size_t length = value.GetLength();
    if (length >= kTakenOverText) {
        Add(name, TakeMessageText(value, characters));
        return;
    }
    Record record {};
    record.nameOffset = pack(name);
    record.nameLength = static_cast<CuULong>(name.size());
    // The value's zero byte comes along.
    record.valueOffset
        = pack(std::string_view(length == 0 ? "" : static_cast<const char*>(value.GetPointer()), length + 1));
    record.valueLength = static_cast<CuULong>(length);
    record.characters = static_cast<CuULong>(characters);
    record.value = kPacked;
    append(record);
}

void MessageParamsTable::Add(std::string_view name, MessageEntry value)
{
    Record record {};
    record.nameOffset = pack(name);
    record.nameLength = static_cast<CuULong>(name.size());
    record.value = static_cast<CuULong>(values.size());
    values.push_back(std::move(value));
    try {
        append(record);
    } catch (...) {
        values.pop_back();
        throw;
    }
}

void MessageParamsTable::Set(const wchar_t* name, MessageEntry value)
{
    std::string bytes;
    AppendMessageNameUTF8(bytes, name);
    Add(bytes, std::move(value));
}

// Writers send their parameters in order of name, so the new records are mostly in
// order already and the merge only runs over them.
void MessageParamsTable::settle()
{
    std::size_t count = recordCount();
    if (settled == count)
        return;
    Record* first = records();
    auto byName = [this](const Record& a, const Record& b) { return nameOf(a) < nameOf(b); };
    if (!std::is_sorted(first + settled, first + count, byName))
        std::stable_sort(first + settled, first + count, byName);
    std::inplace_merge(first, first + settled, first + count, byName);
    // Both sorts keep the order of arrival among equal names: the last one stays.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i + 1 < count && nameOf(first[i]) == nameOf(first[i + 1])) {
            if (first[i].value != kPacked)
                values[first[i].value] = MessageEntry();
            continue;
        }
        first[kept++] = first[i];
    }
    recordBlock.SetLength(static_cast<CuULong>(kept * sizeof(Record)));
    settled = kept;
}

std::ptrdiff_t MessageParamsTable::Find(const wchar_t* name)
{
    settle();
    std::string bytes;
    AppendMessageNameUTF8(bytes, name);
    Record* first = records();
    Record* last = first + recordCount();
    Record* found = std::lower_bound(first, last, bytes,
        [this](const Record& record, const std::string& key) { return nameOf(record) < key; });
    if (found == last || nameOf(*found) != bytes)
        return -1;
    return found - first;
}

std::size_t MessageParamsTable::Count()
{
    settle();
    return recordCount();
}

std::wstring MessageParamsTable::NameAt(std::size_t index)
{
    std::wstring name;
    WidenMessageUTF8(nameOf(records()[index]), name);
    return name;
}

MessageEntry& MessageParamsTable::ValueAt(std::size_t index)
{
    Record& record = records()[index];
    if (record.value == kPacked) {
        values.emplace_back(
            std::string_view(
                static_cast<const char*>(packed.GetPointer()) + record.valueOffset, record.valueLength),
            record.characters);
        record.value = static_cast<CuULong>(values.size() - 1);
    }
    return values[record.value];
}

const char* MessageParamsTable::TextUTF8At(std::size_t index, std::size_t* length)
{
    const Record& record = records()[index];
    if (record.value != kPacked)
        return values[record.value].GetStringUTF8(length);
    *length = record.valueLength;
    return static_cast<const char*>(packed.GetPointer()) + record.valueOffset;
}

} // namespace Util
