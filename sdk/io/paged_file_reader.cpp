// The paged file reader: a table of page slots, buffers recycled through the free list,
// and the iterators that lock the page they stand on.
#include "io/paged_file_reader.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/owned_buffer.h"
#include "core/system_path.h"

namespace fwalk {

// Closes first, so opening an open reader starts a new opening; every failure below returns with
// the reader closed.
void mapfile::open(const wchar_t* path)
{
    close();
    Util::CuOwned<char> bytes(CuPathDupSystem(path));
    if (bytes == nullptr)
        return;
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    int fd = ::open(bytes.get(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd == -1)
        return;
    struct stat status;
    // A length of 2^31 or more does not fit the 32-bit length.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > INT32_MAX
        || (_file = fdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        return;
    }
    _length = static_cast<CuLong>(status.st_size);
    // One slot per page, rounded up: 4097 bytes need 2 slots, 4096 bytes one, an empty file none.
    std::size_t slots = (static_cast<std::size_t>(_length) + kPageBytes - 1) / kPageBytes;
    try {
        // The slots start as NULL: no page is read until an iterator locks it. If allocation
        // throws, close releases the file before the exception goes on, its loop running over an
        // empty table.
        _pages = new wchar_t*[slots]();
    } catch (...) {
        close();
        throw;
    }
    _pagesEnd = _pages + slots;
}

void mapfile::close()
{
    // Counted before the early return, so even closing a closed reader makes every existing
    // iterator stop holding its page.
    ++_opening;
    if (_file == nullptr)
        return;
    // Frees every loaded buffer, held or not; iterators of this opening then see by _opening that
    // they hold nothing.
    for (wchar_t** slot = _pages; slot != _pagesEnd; ++slot)
        delete[] * slot;
    delete[] _pages;
    _pages = nullptr;
    _pagesEnd = nullptr;
    _length = 0;
    std::fclose(_file);
    _file = nullptr;
    _free.clear();
}

mapfile_iterator mapfile::begin() const { return mapfile_iterator(_pages, this, 0); }

mapfile_iterator mapfile::end() const
{
    // Example: 5000 bytes end at slot 1, offset 904; 4096 bytes end at slot 1, offset 0, which is
    // past a one-slot table and so is ignored by lock.
    return mapfile_iterator(_pages + _length / kPageBytes, this, _length % kPageBytes);
}

// The lock count lives in element 0 of the buffer: an empty slot is loaded with the count 1, and a
// count rising from 0 takes the page off the free list so its buffer cannot be reused while held.
void mapfile::lock(wchar_t** slot) const
{
    if (_pages == nullptr || slot >= _pagesEnd)
        return;
    if (*slot == nullptr) {
        load(slot);
        return;
    }
    if ((*slot)[0]++ == 0)
        _free.remove(slot);
}

void mapfile::unlock(wchar_t** slot) const
{
    if (_pages == nullptr || slot >= _pagesEnd)
        return;
    // The last lock released puts the page at the back of the free list; its buffer stays loaded
    // until load takes it.
    if (--(*slot)[0] == 0)
        _free.push_back(slot);
}

std::size_t mapfile::page_buffers() const
{
    return static_cast<std::size_t>(
        std::count_if(_pages, _pagesEnd, [](wchar_t* page) { return page != nullptr; }));
}

// Takes the buffer of the page released longest ago, whose page must then be read again,
// or a new one when every loaded page is held.
void mapfile::load(wchar_t** slot) const
{
    wchar_t* page;
    if (_free.empty()) {
        page = new wchar_t[kBufferElements];
    } else {
        wchar_t** recycled = _free.front();
        _free.pop_front();
        // The slot that lost its buffer becomes NULL, so locking it later reads its page again.
        page = *recycled;
        *recycled = nullptr;
    }
    *slot = page;
    // The new page starts with one lock, the caller's.
    page[0] = 1;
    CuLong start = static_cast<CuLong>(slot - _pages) * kPageBytes;
    // Clamped to 0..4096: the last page of a 5000-byte file wants 904 bytes, and a slot past a
    // shortened length wants none.
    std::size_t wanted = static_cast<std::size_t>(std::clamp(_length - start, 0, kPageBytes));
    std::size_t got = 0;
    // A failed seek reads nothing, so the data then ends at this page's start.
    if (std::fseek(_file, start, SEEK_SET) == 0)
        got = std::fread(page + kDataElement, 1, wanted, _file);
    // What the buffer held before is no data of this page.
    if (got < wanted)
        _length = start + static_cast<CuLong>(got);
}

mapfile_iterator::mapfile_iterator(wchar_t** slot, const mapfile* owner, CuLong offset)
    : _slot(slot)
    , _owner(owner)
    , _offset(offset)
    , _opening(owner->_opening)
{
    // Locks even for begin() of a closed reader, whose NULL table makes lock do nothing.
    _owner->lock(_slot);
}

mapfile_iterator::mapfile_iterator(const mapfile_iterator& other)
    : _slot(other._slot)
    , _owner(other._owner)
    , _offset(other._offset)
    , _opening(other._opening)
{
    // A copy of an iterator from an earlier opening takes no lock, just as the original holds
    // none.
    if (holdsPage())
        _owner->lock(_slot);
}

mapfile_iterator& mapfile_iterator::operator=(const mapfile_iterator& other)
{
    // The new page is held first: assigning an iterator to itself keeps its page.
    if (other.holdsPage())
        other._owner->lock(other._slot);
    if (holdsPage() && _slot != nullptr)
        _owner->unlock(_slot);
    _slot = other._slot;
    _owner = other._owner;
    _offset = other._offset;
    _opening = other._opening;
    return *this;
}

mapfile_iterator::~mapfile_iterator()
{
    if (holdsPage())
        _owner->unlock(_slot);
}

mapfile_iterator& mapfile_iterator::operator++()
{
    // An iterator of no reader only counts its offset. Crossing a page's last byte (offset 4095)
    // moves to offset 0 of the next slot, locking it before this page is released.
    if (_owner != nullptr && _offset == mapfile::kPageBytes - 1) {
        if (holdsPage()) {
            _owner->lock(_slot + 1);
            _owner->unlock(_slot);
        }
        ++_slot;
        _offset = 0;
    } else {
        ++_offset;
    }
    return *this;
}

mapfile_iterator& mapfile_iterator::operator--()
{
    if (_owner != nullptr && _offset == 0) {
        if (holdsPage()) {
            _owner->lock(_slot - 1);
            _owner->unlock(_slot);
        }
        --_slot;
        _offset = mapfile::kPageBytes - 1;
    } else {
        --_offset;
    }
    return *this;
}

mapfile_iterator mapfile_iterator::operator++(int)
{
    mapfile_iterator before(*this);
    ++*this;
    return before;
}

mapfile_iterator mapfile_iterator::operator--(int)
{
    mapfile_iterator before(*this);
    --*this;
    return before;
}

unsigned char mapfile_iterator::operator*() const
{
    // The page's bytes start at element 4 of the wide buffer; _offset counts bytes, not elements.
    return reinterpret_cast<const unsigned char*>(*_slot + mapfile::kDataElement)[_offset];
}

bool mapfile_iterator::holdsPage() const { return _owner != nullptr && _opening == _owner->_opening; }

CuLong mapfile_iterator::position() const
{
    // Slot index times 4096 plus offset: slot 2, offset 10 is 8202.
    return static_cast<CuLong>(_slot - _owner->_pages) * mapfile::kPageBytes + _offset;
}

void mapfile_iterator::moveTo(CuLong position)
{
    // Found from the table start: position 5000 is slot 1, offset 904.
    wchar_t** slot = _owner->_pages + position / mapfile::kPageBytes;
    _owner->lock(slot);
    _owner->unlock(_slot);
    _slot = slot;
    _offset = position % mapfile::kPageBytes;
}

mapfile_iterator operator+(const mapfile_iterator& it, CuLong n)
{
    mapfile_iterator result(it);
    // An iterator of an earlier opening, or of no reader, is returned unmoved.
    if (result.holdsPage())
        result.moveTo(result.position() + n);
    return result;
}

// Subtracting is adding the negated count.
mapfile_iterator operator-(const mapfile_iterator& it, CuLong n) { return it + -n; }

} // namespace fwalk
