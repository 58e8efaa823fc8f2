// Native paths on this platform are Unix paths: both conversions copy.
#include "io/native_path.h"

#include <cwchar>

#include "core/text_conversion.h"

namespace {

wchar_t* copyPath(const wchar_t* source, wchar_t* destination)
{
    if (source == nullptr)
        source = L"";
    return destination == nullptr ? CuStrDup(source) : std::wcscpy(destination, source);
}

} // namespace

wchar_t* CuUnixToNativePath(const wchar_t* source, wchar_t* destination)
{
    return copyPath(source, destination);
}

wchar_t* CuNativeToUnixPath(const wchar_t* source, wchar_t* destination)
{
    return copyPath(source, destination);
}
