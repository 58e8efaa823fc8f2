// How an HTTP response's body is delimited, from the headers of that response alone, and
// the reading of the body by its framing: a length, chunks, or the end of the connection.
#pragma once

#include <functional>

#include "net/buffered_socket.h"
#include "platform/long32.h"

namespace Util {

class HttpBodyFraming {
public:
    // Takes note of one header line of the response.
    void Note(const wchar_t* name, const wchar_t* value);

    // The final transfer coding is chunked: any length is ignored.
    bool Chunked() const { return chunked; }
    // A "Content-Length" that is not a decimal number of at most 2147483647.
    bool MalformedLength() const { return !chunked && malformedLength; }
    // The announced length; -1 without one, and for a chunked body.
    CuLong Length() const { return chunked ? -1 : length; }

private:
    bool chunked = false;
    bool malformedLength = false;
    CuLong length = -1;
};

// Room for the next bytes of a body in the receiver's own buffer: at most max, at least
// one, its size in size. May throw.
using HttpBodyRoom = std::function<unsigned char*(CuLong max, CuLong& size)>;

// Hands each piece of the body to deliver, straight from the connection's buffer, or,
// given a room, read into it (straight from the socket once the buffer is empty: no
// copy through the buffer) and delivered where it lies. For a length, exactly that many
// bytes; for chunks, their data without the framing. True when the whole body arrived:
// all announced bytes, the last chunk, or the end of a body without either. Socket
// failures throw, and so does a body longer than 2147483647 bytes, before the piece
// that passes that length is delivered.
bool ReadHttpBody(BufferedSocket& in, const HttpBodyFraming& framing,
    const std::function<void(const unsigned char* data, CuLong length)>& deliver, const HttpBodyRoom& room);

} // namespace Util
