// The parameters of one message by name, kept compactly.
#include "net/internal/message_params_table.h"

#include <algorithm>
#include <atomic>

#include "core/exceptions.h"
#include "core/memory.h"
#include "net/internal/message_utf8.h"
#include "net/internal/published_form.h"

namespace Util {

namespace {

    const CuULong kPackedBlock = 65536;
    const CuULong kRecordBlock = 4096;
    // The records added by name are merged into the sorted part when they are more than
    // this many and more than this share of it: each merge moves the whole table, once
    // for every share that was added.
    const std::size_t kFewAdded = 64;
    const std::size_t kAddedShare = 8;

} // namespace

MessageParamsTable::MessageParamsTable()
    : packed(kPackedBlock)
    , recordBlock(kRecordBlock)
    , settled(0)
    , added(ByName { this })
{
}

MessageParamsTable::~MessageParamsTable()
{
    Record* first = records();
    for (std::size_t i = 0, count = recordCount(); i < count; ++i) {
        if (first[i].valueOffset != kOwnValue)
            CuFree(first[i].wide);
    }
}

std::string_view MessageParamsTable::nameOf(const Record& record) const
{
    return std::string_view(
        static_cast<const char*>(packed.GetPointer()) + record.nameOffset, record.nameLength);
}

std::string_view MessageParamsTable::packedTextOf(const Record& record) const
{
    return std::string_view(
        static_cast<const char*>(packed.GetPointer()) + record.valueOffset, record.valueLength);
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

// A packed text's count of characters is not kept: the few taken out count theirs again.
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
    record.wide = nullptr;
    append(record);
}

void MessageParamsTable::Add(std::string_view name, MessageEntry value)
{
    Record record {};
    record.nameOffset = pack(name);
    record.nameLength = static_cast<CuULong>(name.size());
    record.valueOffset = kOwnValue;
    record.index = values.size();
    values.push_back(std::move(value));
    try {
        append(record);
    } catch (...) {
        values.pop_back();
        throw;
    }
}

// Writers send their parameters in order of name, so the records received are mostly in
// order already and the sort only checks them. Neither sort throws: without the memory
// for a buffer they work in place.
void MessageParamsTable::Settle() noexcept
{
    std::size_t count = recordCount();
    added.clear();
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
            if (first[i].valueOffset == kOwnValue)
                values[first[i].index] = MessageEntry();
            else
                CuFree(first[i].wide);
            continue;
        }
        first[kept++] = first[i];
    }
    recordBlock.SetLength(static_cast<CuULong>(kept * sizeof(Record)));
    settled = kept;
}

void MessageParamsTable::Set(const wchar_t* name, MessageEntry value)
{
    std::string bytes;
    AppendMessageNameUTF8(bytes, name);
    std::ptrdiff_t found = find(bytes);
    if (found >= 0) {
        replace(records()[found], std::move(value));
        return;
    }
    Add(bytes, std::move(value));
    std::size_t count = recordCount();
    try {
        added.insert(count - 1);
    } catch (...) {
        recordBlock.SetLength(static_cast<CuULong>((count - 1) * sizeof(Record)));
        values.pop_back();
        throw;
    }
    if (added.size() > std::max(kFewAdded, settled / kAddedShare))
        Settle();
}

// A packed text gives its place to a value of its own, whose slot the next value of the
// name takes.
void MessageParamsTable::replace(Record& record, MessageEntry value)
{
    if (record.valueOffset == kOwnValue) {
        values[record.index] = std::move(value);
        return;
    }
    values.push_back(std::move(value));
    CuFree(record.wide);
    record.valueOffset = kOwnValue;
    record.index = values.size() - 1;
}

std::ptrdiff_t MessageParamsTable::Find(const wchar_t* name) const
{
    std::string bytes;
    AppendMessageNameUTF8(bytes, name);
    return find(bytes);
}

std::ptrdiff_t MessageParamsTable::find(std::string_view name) const
{
    Record* first = records();
    Record* last = first + settled;
    Record* found = std::lower_bound(first, last, name,
        [this](const Record& record, std::string_view key) { return nameOf(record) < key; });
    if (found != last && nameOf(*found) == name)
        return found - first;
    auto inAdded = added.find(name);
    return inAdded == added.end() ? -1 : static_cast<std::ptrdiff_t>(*inAdded);
}

std::wstring MessageParamsTable::NameAt(std::size_t index) const
{
    std::wstring name;
    WidenMessageUTF8(nameOf(records()[index]), name);
    return name;
}

const wchar_t* MessageParamsTable::TextAt(std::size_t index) const
{
    Record& record = records()[index];
    if (record.valueOffset == kOwnValue)
        return values[record.index].GetString();
    std::atomic_ref<wchar_t*> slot(record.wide);
    wchar_t* wide = slot.load(std::memory_order_acquire);
    return wide != nullptr ? wide : PublishForm(slot, WidenedMessageText(packedTextOf(record)));
}

const char* MessageParamsTable::TextUTF8At(std::size_t index, std::size_t* length) const
{
    const Record& record = records()[index];
    if (record.valueOffset == kOwnValue)
        return values[record.index].GetStringUTF8(length);
    *length = record.valueLength;
    return static_cast<const char*>(packed.GetPointer()) + record.valueOffset;
}

const unsigned char* MessageParamsTable::BlockAt(std::size_t index, CuLong& length) const
{
    const Record& record = records()[index];
    return record.valueOffset == kOwnValue ? values[record.index].GetBlock(length) : nullptr;
}

unsigned char* MessageParamsTable::TakeBlockAt(std::size_t index, CuLong& length)
{
    const Record& record = records()[index];
    return record.valueOffset == kOwnValue ? values[record.index].ReleaseBlock(length) : nullptr;
}

// The empty text left behind is the packed value's own zero byte.
CuOwned<char> MessageParamsTable::TakeTextUTF8At(std::size_t index, std::size_t& length)
{
    Record& record = records()[index];
    if (record.valueOffset == kOwnValue)
        return values[record.index].ReleaseStringUTF8(length);
    std::string_view text = packedTextOf(record);
    MessageEntry taken(text, CountMessageUTF8(text));
    CuOwned<char> bytes = taken.ReleaseStringUTF8(length);
    record.valueOffset += record.valueLength;
    record.valueLength = 0;
    CuFree(record.wide);
    record.wide = nullptr;
    return bytes;
}

} // namespace Util
