// A file on disk, or one of the three standard streams, as a byte stream: opened under
// the open-time locks, its text encoding taken from its byte-order mark on request.
#pragma once

#include <string>

#include "io/stream.h"
#include "platform/long32.h"

namespace Util {

// Names that stand for the standard streams, compared exactly, case included.
extern const wchar_t* const StdInName;
extern const wchar_t* const StdOutName;
extern const wchar_t* const StdErrName;

// Copies share the descriptor; the last holder closes it and so releases its lock.
// Every failure throws FileException, naming the file.
class File : public Stream {
public:
    enum StdFile { StdIn = 0, StdOut = 1, StdErr = 2 };

    // The types that type 0 stands for when opening for writing and for appending;
    // every open reads them anew.
    static CuLong sDefaultWriteType;
    static CuLong sDefaultAppendType;

    // Only the first character of mode counts: 'r' reads under the shared lock, 'a'
    // appends and anything else writes, emptying the file, both under the exclusive
    // lock. Type 1 (and 0 for reading) takes the type from the byte-order mark, which
    // reading then skips; types 5 to 7 refuse a mark of another type. The names
    // "stdin", "stdout" and "stderr" give those streams as Ascii, whatever the type,
    // except that type 1 takes standard input's type from its mark like a file's.
    File(const wchar_t* name, const wchar_t* mode, CuLong type);
    explicit File(StdFile which);
    File(const File& other) = default;
    // Shares the other's descriptor; the last holder of the old one closes it.
    File& operator=(const File& other);
    ~File() override;

    // Writes of a file opened by name always go to its end. The first write into an
    // empty file of type 5, 6 or 7 puts the type's byte-order mark first.
    CuLong BlockWrite(const void* block, CuLong n) override;
    CuLong BlockRead(void* block, CuLong n) override;
    // 1 on success.
    CuLong Seek(CuLong offset, CuLong origin) override;
    CuLong Tell() override;
    // Cuts the file at the current position; 0.
    CuLong Truncate() const;
    // Keeps the position.
    CuLong GetLength() const;

private:
    // What detection read from a descriptor that cannot seek back (a pipe), handed
    // out before the descriptor's own bytes.
    struct LeadBytes {
        unsigned char bytes[3];
        CuLong count;
        CuLong next;
    };

    void openForReading(CuLong type);
    void openForAppending(CuLong type);
    void openForWriting(CuLong type);
    // The type that the file's first bytes announce, 4 when they have no mark; a mark
    // stays consumed, other bytes are put back.
    CuLong detectType();
    void writeBOM();
    // Frees what the last holder of a share owns.
    static void releaseShare(int fd, CuLong owns, LeadBytes* lead);

    std::wstring name;
    int fd;
    CuLong owns;
    CuLong bomSeen;
    LeadBytes* lead;
};

} // namespace Util
