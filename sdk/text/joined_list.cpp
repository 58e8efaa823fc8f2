// The ";"-joined lists that the clients send and receive: entries taken from words and
// from list files, one a line, and the pieces of a returned list printed one a line.
#include "text/joined_list.h"

#include "core/formatted_output.h"
#include "io/buffered_file.h"

void CuJoinedListAppend(std::wstring& list, const wchar_t* entry)
{
    if (!list.empty())
        list += L';';
    list += entry;
}

void CuJoinedListPrint(const wchar_t* list)
{
    std::wstring text = list;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L';', start);
        if (end == std::wstring::npos)
            end = text.size();
        if (end > start)
            CuPrintf(L"%ls\n", text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

namespace Util {

void ReadListFile(const wchar_t* name, const std::function<void(const std::wstring& line)>& perLine)
{
    BufferedFile file(name, L"r", TypeDefault, 0);
    std::wstring line;
    while (file.ReadLine(line, nullptr))
        perLine(line);
}

} // namespace Util
