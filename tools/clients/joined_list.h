// The ";"-joined lists that the clients send and receive: entries taken from words and
// from list files, one a line, and the pieces of a returned list printed one a line.
#pragma once

#include <cstddef>
#include <string>

// Appends ";" when the list already holds something, then the entry.
void CuJoinedListAppend(std::wstring& list, const wchar_t* entry);

// Prints every non-empty piece between ";" separators of a list held as the n bytes of
// UTF-8 text, each followed by "\n", as data (Util::DataOutput): byte for byte through a
// pipe, each piece on one line on a terminal.
void CuJoinedListPrintUTF8(const char* list, std::size_t n);

namespace Util {

// A list that a client sends, built from its command-line words and a list file. A word
// or line that would not reach the server as it was given is refused (one holding ";"
// would reach it as two), and so is a list that was asked for and came out empty: the
// server takes an empty list for "all".
class JoinedList {
public:
    // Makes the entry of one word or line.
    typedef std::wstring (*EntryOf)(const wchar_t* text);

    // noun names an entry in the refusals ("Pixloc"); without entryOf a word or line
    // is its own entry.
    JoinedList(const wchar_t* noun, EntryOf entryOf);
    JoinedList(const JoinedList&) = delete;
    JoinedList& operator=(const JoinedList&) = delete;

    // For the form's word collector: appends the words' entries. Nothing may leave the
    // parser, so the first word that cannot be sent is kept for Complete to refuse.
    void AddWords(int count, wchar_t** words);
    // Throws BaseException for a word refused above; then, when a file is named, appends
    // its lines (encoding from the byte-order mark, else UTF-8; "stdin" read the same
    // way) and throws for the first line that cannot be sent, naming its number, and for
    // UTF-16 text of an odd number of bytes; then throws when words or a file were given
    // and no entry came of them. The file's name is shown as CuShownText shows it, also
    // in the FileException thrown when the file cannot be opened or read.
    void Complete(const wchar_t* file);

    const std::wstring& Text() const { return text; }

private:
    void append(const wchar_t* item);
    void readFile(const wchar_t* name);

    const wchar_t* noun;
    EntryOf entryOf;
    std::wstring text;
    std::wstring refusal;
    bool asked;
};

} // namespace Util
