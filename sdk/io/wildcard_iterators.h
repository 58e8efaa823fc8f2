// Iterators over the entries of one directory whose names match a wildcard pattern
// ('*' and '?' only, case counts): file_iterator visits what is not a directory,
// directory_iterator the subdirectories. Nothing is sorted and nothing is descended into.
#pragma once

#include <memory>

namespace fwalk {

struct _fi_shared_search;

// The two iterators differ only in the entries they want. A pattern "dir/x*" visits
// "dir/..." paths, "/x*" visits "/...", and a pattern without '/' lists "." and gives
// "./..." paths. A pattern of more than 255 characters is refused: the iterator is then
// at its end. An entry whose full path would pass 255 characters is passed over. Copies
// share one search, so advancing one moves the others' search on too; each keeps its own
// texts. Not thread-safe.
template <bool WantDirectories> class wildcard_iterator {
public:
    // At its end.
    wildcard_iterator();
    // Stands on the first wanted entry, or at its end when there is none or the
    // directory does not open.
    explicit wildcard_iterator(const wchar_t* pattern);
    wildcard_iterator(const wildcard_iterator& other);
    wildcard_iterator& operator=(const wildcard_iterator& other);
    ~wildcard_iterator();

    // The next wanted entry or the end; nothing happens at the end.
    void next();
    // The iterator as it stood; this one moves on.
    wildcard_iterator operator++(int);

    // The entry's full path, empty at the end.
    const wchar_t* path() const { return _path.get(); }
    // The entry's name within path(); empty at the end.
    const wchar_t* name() const { return _name; }
    // The pattern's directory part, empty when the pattern has no separator.
    const wchar_t* root() const { return _root.get(); }
    bool at_end() const { return _path[0] == 0; }

private:
    void copyTexts(const wildcard_iterator& other);
    // The entry found is wanted, and its full path fits.
    bool wanted() const;
    // Copies the entry found into the path.
    void take();
    void finish();
    static void drop(_fi_shared_search* shared);

    std::unique_ptr<wchar_t[]> _root;
    std::unique_ptr<wchar_t[]> _path;
    wchar_t* _name;
    _fi_shared_search* _shared;
};

using file_iterator = wildcard_iterator<false>;
using directory_iterator = wildcard_iterator<true>;

} // namespace fwalk
