// Reading one message whose file parameters are saved, as their bytes arrive, to files
// under a directory that the caller names; text and block parameters stay in memory.
#pragma once

#include <map>
#include <string>

#include "net/message_entry.h"
#include "platform/long32.h"

namespace Util {

class StreamBuffer;

// Keys: a text or block parameter's name; for a file parameter its name, ':' and its
// file name as the line gave it, so it never takes the place of a text or block. A
// later value of a key replaces the earlier one. Files saved stay on disk, also when
// the reading fails; they are the caller's. A file is written beside its name and takes
// it when its bytes end or stop, so the name holds the old file until then; it keeps the
// permission bits of the file it replaces when that was the saving user's own.
class MessageSink {
public:
    using Params = std::map<std::wstring, MessageEntry>;

    // Reads one message; the sink exists only when it was read completely. The format's
    // failures are those of Message. A file name is the peer's choice: the file lands
    // inside the save directory (made when missing) or is refused with BaseException
    // "Illegal path: %ls" before anything is written: a name that climbs out or names
    // the directory itself, a link or a non-directory on the way, a link or anything
    // but a regular file at the end. Without a save directory (NULL or empty) a file
    // parameter throws MessageException; so does a file whose bytes cannot all be
    // written or that fails to close.
    MessageSink(StreamBuffer* in, const wchar_t* saveDirectory);
    MessageSink(const MessageSink&) = delete;
    MessageSink& operator=(const MessageSink&) = delete;
    virtual ~MessageSink();

    const wchar_t* GetCommand() const { return command.c_str(); }
    CuULong GetCommandMajorVersion() const { return commandMajor; }
    CuULong GetCommandMinorVersion() const { return commandMinor; }

    // In key order; a file value's path comes from its entry's GetFilePath.
    Params::const_iterator Begin() const { return params.begin(); }
    Params::const_iterator End() const { return params.end(); }
    Params::const_iterator Find(const wchar_t* key) const { return params.find(key); }

    // As those of Message, by key. A file value is not a text: GetParam gives NULL and
    // the number converters their defaults.
    const wchar_t* GetParam(const wchar_t* key) const;
    CuLong GetParamAsInt(const wchar_t* key, CuLong defaultValue) const;
    double GetParamAsDouble(const wchar_t* key, double defaultValue) const;
    bool GetParamAsFlag(const wchar_t* key, bool defaultValue) const;
    const unsigned char* GetParamAsBlock(const wchar_t* key, CuLong& length) const;
    unsigned char* GetParamAsBlockPtr(const wchar_t* key, CuLong& length);

private:
    std::wstring command;
    CuULong commandMajor;
    CuULong commandMinor;
    Params params;
    std::wstring saveDirectory;
};

} // namespace Util
