// The wildcard iterators: the pattern's directory part and path prefix in fixed buffers,
// and one shared search record per search, counted by the iterators that share it.
#include "io/wildcard_iterators.h"

#include <cwchar>
#include <string>

#include "io/internal/wildcard_find.h"
#include "platform/long32.h"

namespace fwalk {

// The one search that every copy of an iterator shares; refs counts those iterators, and drop
// frees the record, closing any open search, when the last one lets go.
struct _fi_shared_search {
    _fi_priv_data* handle = nullptr; // NULL: never started, or ended
    _fi_find_data data = {};
    CuLong refs = 1;
};

// Both buffers are zero-filled, so path()[0] is 0 and at_end() holds; the record's null handle
// makes next() do nothing.
template <bool WantDirectories>
wildcard_iterator<WantDirectories>::wildcard_iterator()
    : _root(new wchar_t[_fi_buffer_chars]())
    , _path(new wchar_t[_fi_buffer_chars]())
    , _name(_path.get())
    , _shared(new _fi_shared_search)
{
}

template <bool WantDirectories>
wildcard_iterator<WantDirectories>::wildcard_iterator(const wchar_t* pattern)
    : wildcard_iterator()
{
    _fi_split split(pattern);
    // A pattern that does not fit leaves the iterator at its end with an empty root.
    if (!split.fits)
        return;
    std::wmemcpy(_root.get(), pattern, split.directoryLength);
    _root[split.directoryLength] = 0;
    // The root is followed by no further separator. The prefix fits: the pattern does.
    bool isRoot = split.directoryLength == 1 && _fi_IsSeparator(pattern[0]);
    // For "dir/x*" the root "dir" gives the prefix "dir" plus the separator, for "/x*" just "/",
    // and for "x*" "." plus the separator.
    std::wstring prefix = split.directoryLength == 0 ? std::wstring(L".") + _fi_sep
        : isRoot                                     ? std::wstring(_root.get())
                                                     : std::wstring(_root.get()) + _fi_sep;
    // A null handle leaves the path empty, so the iterator stays at its end.
    _shared->handle = _fi_FindFirstFile(pattern, &_shared->data);
    if (_shared->handle == nullptr)
        return;
    // The prefix stays in the path; _name points just past it, so take() only overwrites the
    // entry's name. With a prefix of 4 characters, _name is _path + 4.
    std::wmemcpy(_path.get(), prefix.c_str(), prefix.size() + 1);
    _name = _path.get() + prefix.size();
    if (wanted())
        take();
    else
        next();
}

// The buffers are not zeroed here, because copyTexts fills both from other.
template <bool WantDirectories>
wildcard_iterator<WantDirectories>::wildcard_iterator(const wildcard_iterator& other)
    : _root(new wchar_t[_fi_buffer_chars])
    , _path(new wchar_t[_fi_buffer_chars])
    , _name(_path.get())
    , _shared(other._shared)
{
    ++_shared->refs;
    copyTexts(other);
}

template <bool WantDirectories>
wildcard_iterator<WantDirectories>& wildcard_iterator<WantDirectories>::operator=(
    const wildcard_iterator& other)
{
    if (this == &other)
        return *this;
    // Counting first keeps the shared record alive when both iterators already share it, because
    // drop then cannot reach zero.
    ++other._shared->refs;
    drop(_shared);
    _shared = other._shared;
    copyTexts(other);
    return *this;
}

template <bool WantDirectories> wildcard_iterator<WantDirectories>::~wildcard_iterator() { drop(_shared); }

template <bool WantDirectories> void wildcard_iterator<WantDirectories>::next()
{
    if (_shared->handle == nullptr)
        return;
    for (;;) {
        // finish() closes the search for every copy, but only this iterator's texts are cleared;
        // the others keep their entry and can no longer advance.
        if (_fi_FindNextFile(_shared->handle, &_shared->data) == 0) {
            finish();
            return;
        }
        if (wanted()) {
            take();
            return;
        }
    }
}

template <bool WantDirectories>
wildcard_iterator<WantDirectories> wildcard_iterator<WantDirectories>::operator++(int)
{
    // The copy shares the search, so it stands on the old entry but advances from wherever the
    // search has got to since.
    wildcard_iterator before(*this);
    next();
    return before;
}

template <bool WantDirectories>
void wildcard_iterator<WantDirectories>::copyTexts(const wildcard_iterator& other)
{
    std::wcscpy(_root.get(), other._root.get());
    std::wcscpy(_path.get(), other._path.get());
    // The name keeps the same offset in this iterator's own buffer, rather than pointing into
    // other's.
    _name = _path.get() + (other._name - other._path.get());
}

template <bool WantDirectories> bool wildcard_iterator<WantDirectories>::wanted() const
{
    const _fi_find_data& found = _shared->data;
    // Cutting the name could make it another entry's path.
    if (static_cast<std::size_t>(_name - _path.get()) + std::wcslen(found.name) >= _fi_buffer_chars)
        return false;
    if (!WantDirectories)
        return found.isDir == 0;
    // "." and ".." are never given as directories.
    return found.isDir != 0 && std::wcscmp(found.name, L".") != 0 && std::wcscmp(found.name, L"..") != 0;
}

template <bool WantDirectories> void wildcard_iterator<WantDirectories>::take()
{
    std::wcscpy(_name, _shared->data.name);
}

template <bool WantDirectories> void wildcard_iterator<WantDirectories>::finish()
{
    _fi_FindClose(_shared->handle);
    // Nulling the handle keeps drop from closing the search a second time.
    _shared->handle = nullptr;
    _path[0] = 0;
    _name = _path.get();
}

template <bool WantDirectories> void wildcard_iterator<WantDirectories>::drop(_fi_shared_search* shared)
{
    if (--shared->refs > 0)
        return;
    if (shared->handle != nullptr)
        _fi_FindClose(shared->handle);
    delete shared;
}

// The members are defined here, so only these two forms can be used.
template class wildcard_iterator<false>;
template class wildcard_iterator<true>;

} // namespace fwalk
