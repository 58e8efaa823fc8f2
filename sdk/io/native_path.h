// Paths between the Unix form and the platform's native form, which here are the same.
#pragma once

// The source unchanged (NULL counts as the empty text): in a new buffer when destination
// is NULL (release with CuFree), else copied into destination, which must hold it and is
// returned. NULL when the buffer cannot be allocated.
wchar_t* CuUnixToNativePath(const wchar_t* source, wchar_t* destination);
wchar_t* CuNativeToUnixPath(const wchar_t* source, wchar_t* destination);
