// Writing one message straight to a buffered stream while its caller produces it: the
// header at once, each parameter as it is added, and the data of a block or file
// parameter in as many pieces as the caller likes once its length is announced.
#pragma once

#include <string>
#include <vector>

#include "platform/long32.h"

namespace Util {

class StreamBuffer;

// Parameters go out in the order of the calls, and a name may come again. Nothing is
// kept but the header's fields and the count of announced bytes still to come, so a
// parameter may be far larger than memory.
//
// An announced length is a contract: until its bytes are all written, no parameter
// and no end line can follow, and the writer never writes more than announced. Once
// the stream below has failed, the message on it is incomplete: every further call
// throws and no end line is ever written. Failures throw BaseException; those of the
// stream pass through unchanged.
class MessageSource {
public:
    // Writes the header line at once; nothing is flushed before the end line. The
    // command is not empty and holds no white space: the reader splits the header there.
    MessageSource(StreamBuffer* buffer, const wchar_t* command, CuULong major, CuULong minor);
    MessageSource(const MessageSource&) = delete;
    MessageSource& operator=(const MessageSource&) = delete;
    // Ends the message when it is still open; never throws. Inside announced data it
    // writes nothing, so the message stays visibly incomplete.
    virtual ~MessageSource();

    // Writes the end line and flushes; a second call does nothing.
    void EndMessage();
    // Part of the announced data of the current parameter; count bytes, never more
    // than are still to come.
    void WriteParamData(const void* bytes, CuLong count);

    // Names are not empty and hold no ':', '@', CR or LF: the reader splits its lines
    // at them, and a line that is ":" alone ends the message.
    void AddParam(const wchar_t* name, const wchar_t* value);
    void AddParam(const std::wstring& name, const std::wstring& value);
    void AddIntParam(const wchar_t* name, CuLong value);
    void AddUIntParam(const wchar_t* name, CuULong value);
    // Six digits after the point.
    void AddDoubleParam(const wchar_t* name, double value);
    void AddFlagParam(const wchar_t* name, bool value);
    // The numbers joined by ','; no numbers give an empty value.
    void AddIntArrayParam(const wchar_t* name, const std::vector<CuLong>& values);
    // The line and the bytes; a length below 0 is refused.
    void AddBlockParam(const wchar_t* name, const void* bytes, CuLong length);
    // The same, then the caller's buffer (from CuMalloc) is freed; when the call
    // fails, the buffer stays the caller's.
    void AddBlockPtrParam(const wchar_t* name, void* bytes, CuLong length);
    // Only the line: exactly length bytes must follow through WriteParamData. A length
    // below 0 is refused; 0 leaves nothing to write.
    void AddBlockParamHeader(const wchar_t* name, CuLong length);
    // The same for a file parameter; the file name holds no ':', CR or LF.
    void AddFileParamHeader(const wchar_t* name, const wchar_t* fileName, CuLong length);

private:
    enum State : CuLong {
        kOpen = 0,
        kInsideData = 1,
        kEnded = 2,
        kStreamFailed = 3,
    };

    void checkState() const;
    void checkLength(CuLong length) const;
    // Runs a write on the stream; any failure of it leaves the writer in kStreamFailed.
    template <class Write> void guarded(Write write);
    void sendStringParam(const wchar_t* name, const wchar_t* value);
    void sendBlockParam(const wchar_t* name, const void* bytes, CuLong length);
    void sendBlockParamHeader(const wchar_t* name, CuLong length);
    void sendFileParamHeader(const wchar_t* name, const wchar_t* fileName, CuLong length);
    void announce(CuLong length);

    StreamBuffer* buffer;
    std::wstring command;
    CuULong commandMajor;
    CuULong commandMinor;
    CuLong state;
    CuLong remaining;
};

} // namespace Util
