// The ";"-joined lists that the clients send and receive: entries taken from words and
// from list files, one a line, and the pieces of a returned list printed one a line.
#pragma once

#include <functional>
#include <string>

// Appends ";" when the list already holds something, then the entry.
void CuJoinedListAppend(std::wstring& list, const wchar_t* entry);

// Prints every non-empty piece between ";" separators with "%ls\n".
void CuJoinedListPrint(const wchar_t* list);

namespace Util {

// Reads a text file line by line, the encoding taken from its byte-order mark (UTF-8
// without one); any line end, the last line also without one. Throws FileException
// when the file cannot be opened or read.
void ReadListFile(const wchar_t* name, const std::function<void(const std::wstring& line)>& perLine);

} // namespace Util
