// A file read lazily in pages of 4096 bytes and walked byte by byte: a page is read when
// an iterator first stands on it, held while any iterator does, and kept loaded after
// that until its buffer is needed for another page.
#pragma once

#include <cstddef>
#include <cstdio>
#include <list>

#include "platform/long32.h"

namespace fwalk {

class mapfile;

// A position from 0 to the file's length; an iterator of a reader holds a lock on the
// page it stands on. Iterators compare by position and must stay within the file; they
// are not read once their reader is closed. An iterator of an earlier opening of its
// reader (closed or opened again since) holds no lock any more: moving, assigning or
// destroying it leaves the reader's pages alone.
class mapfile_iterator {
public:
    // An iterator of no reader.
    mapfile_iterator() = default;
    mapfile_iterator(const mapfile_iterator& other);
    mapfile_iterator& operator=(const mapfile_iterator& other);
    ~mapfile_iterator();

    mapfile_iterator& operator++();
    mapfile_iterator& operator--();
    mapfile_iterator operator++(int);
    mapfile_iterator operator--(int);

    // The file's byte at this position.
    unsigned char operator*() const;
    bool operator==(const mapfile_iterator& other) const
    {
        return _slot == other._slot && _offset == other._offset;
    }

private:
    friend class mapfile;
    friend mapfile_iterator operator+(const mapfile_iterator& it, CuLong n);
    friend mapfile_iterator operator-(const mapfile_iterator& it, CuLong n);

    // Takes the lock on the slot.
    mapfile_iterator(wchar_t** slot, const mapfile* owner, CuLong offset);
    CuLong position() const;
    // Belongs to its reader's current opening.
    bool holdsPage() const;
    // Moves to the slot and offset of a position of the reader: the new page is locked
    // before the old one is released, so the old page's buffer cannot serve the new one.
    void moveTo(CuLong position);

    wchar_t** _slot = nullptr;
    const mapfile* _owner = nullptr;
    CuLong _offset = 0;
    // The opening of the reader that the slot belongs to.
    std::size_t _opening = 0;
};

mapfile_iterator operator+(const mapfile_iterator& it, CuLong n);
mapfile_iterator operator-(const mapfile_iterator& it, CuLong n);

// Not thread-safe: a reader and its iterators belong to one thread. The file is assumed
// not to change while it is open; if a page reads short, the data ends there.
class mapfile {
public:
    // Closed.
    mapfile() = default;
    ~mapfile() { close(); }
    mapfile(const mapfile&) = delete;
    mapfile& operator=(const mapfile&) = delete;

    // Opens the path's regular file for reading, if it has fewer than 2^31 bytes; any
    // other path leaves the reader closed, its begin() equal to its end().
    void open(const wchar_t* path);
    void close();

    mapfile_iterator begin() const;
    mapfile_iterator end() const;

    // One lock more or less on a slot's page; a slot past the table holds no page.
    void lock(wchar_t** slot) const;
    void unlock(wchar_t** slot) const;

    // How many page buffers the reader has allocated.
    std::size_t page_buffers() const;

private:
    friend class mapfile_iterator;

    // A page buffer: the lock count in its first element, the page's bytes from the
    // fifth element on.
    static constexpr CuLong kPageBytes = 4096;
    static constexpr std::size_t kBufferElements = 4100;
    static constexpr std::size_t kDataElement = 4;

    void load(wchar_t** slot) const;

    std::FILE* _file = nullptr;
    // A page that reads short ends the data where its bytes ended.
    mutable CuLong _length = 0;
    wchar_t** _pages = nullptr;
    wchar_t** _pagesEnd = nullptr;
    // Loaded pages that no iterator holds, the one released longest ago first.
    mutable std::list<wchar_t**> _free;
    // Counts the opens and closes: the slots of an earlier opening are freed memory.
    std::size_t _opening = 0;
};

} // namespace fwalk
