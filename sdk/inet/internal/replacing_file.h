// A local file written under a temporary name in its own directory and renamed over its
// real name only when complete, so that a failed transfer never destroys the old copy.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace Util {

class ReplacingFile {
public:
    // Creates the temporary file; fails with "Error:Unable to open local file %ls".
    explicit ReplacingFile(const wchar_t* path);
    // Removes the temporary file unless it has replaced the real one.
    ~ReplacingFile();
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Each fails with "Error:Unable to write local file %ls".
    void Write(const void* bytes, std::size_t n);
    void Close();
    // Closes when still open, then puts the file in the real one's place.
    void Replace();

private:
    [[noreturn]] void writeFailed() const;

    std::wstring path;
    std::wstring temporary;
    FILE* file;
    bool replaced;
};

} // namespace Util
