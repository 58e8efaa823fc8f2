// Reading one message whose file parameters go to disk as their bytes arrive.
#include "net/message_sink.h"

#include <algorithm>
#include <vector>

#include "core/exceptions.h"
#include "core/memory.h"
#include "io/filename.h"
#include "io/stream_buffer.h"
#include "net/internal/message_params.h"
#include "net/internal/message_receiver.h"
#include "net/internal/saved_file.h"

namespace Util {

namespace {

    // File data moves in pieces of at most this many bytes.
    const CuLong kPieceSize = 65536;

    // Text and block values as a message keeps them; a file parameter is saved under
    // the save directory and kept as the path of its file.
    class SinkReceiver : public MessageReceiver {
    public:
        SinkReceiver(std::wstring& command, CuULong& major, CuULong& minor, MessageParams& params,
            const std::wstring& saveDirectory)
            : MessageReceiver(command, major, minor, params)
            , saveDirectory(saveDirectory)
        {
        }

    protected:
        void OnBlock(
            const std::wstring& name, CuLong length, const wchar_t* fileName, StreamBuffer& in) override
        {
            if (fileName == nullptr)
                MessageReceiver::OnBlock(name, length, nullptr, in);
            else
                receiveFile(name, length, fileName, in);
        }

    private:
        void receiveFile(const std::wstring& name, CuLong length, const wchar_t* fileName, StreamBuffer& in)
        {
            // A name that climbs above its own start is refused before anything else.
            Filename(fileName, false);
            if (saveDirectory.empty())
                throw MessageException(L"No file param path supplied to save incoming file to");
            SavedFile file(saveDirectory, fileName);
            std::vector<unsigned char> piece(static_cast<std::size_t>(std::min(length, kPieceSize)));
            for (CuLong got = 0; got < length;) {
                CuLong more = readPiece(in, piece.data(), std::min(length - got, kPieceSize));
                if (more < 1)
                    throw BaseException(L"Message read failed at byte %d of %d.", static_cast<int>(got),
                        static_cast<int>(length));
                file.Write(piece.data(), static_cast<std::size_t>(more));
                got += more;
            }
            file.Close();
            MessageEntry value(file.GetPath().c_str(), true);
            // An empty file is kept as a file value without a path.
            if (length < 1) {
                CuLong pathSize;
                CuFree(value.ReleaseBlock(pathSize));
            }
            params.insert_or_assign(name + L":" + fileName, std::move(value));
        }

        // A failure of the stream inside raw data arrives as a BaseException with its text.
        static CuLong readPiece(StreamBuffer& in, unsigned char* piece, CuLong n)
        {
            try {
                return in.Read(piece, n);
            } catch (const BaseException& e) {
                throw BaseException(L"%ls", e.what());
            }
        }

        const std::wstring& saveDirectory;
    };

} // namespace

MessageSink::MessageSink(StreamBuffer* in, const wchar_t* saveDirectory)
    : commandMajor(0)
    , commandMinor(0)
    , saveDirectory(saveDirectory == nullptr ? L"" : saveDirectory)
{
    SinkReceiver receiver(command, commandMajor, commandMinor, params, this->saveDirectory);
    receiver.ReadMessage(*in);
}

MessageSink::~MessageSink() = default;

const wchar_t* MessageSink::GetParam(const wchar_t* key) const { return FindParamText(params, key); }

CuLong MessageSink::GetParamAsInt(const wchar_t* key, CuLong defaultValue) const
{
    return ParamAsInt(params, key, defaultValue);
}

double MessageSink::GetParamAsDouble(const wchar_t* key, double defaultValue) const
{
    return ParamAsDouble(params, key, defaultValue);
}

bool MessageSink::GetParamAsFlag(const wchar_t* key, bool defaultValue) const
{
    return ParamAsFlag(params, key, defaultValue);
}

const unsigned char* MessageSink::GetParamAsBlock(const wchar_t* key, CuLong& length) const
{
    return ParamAsBlock(params, key, length);
}

unsigned char* MessageSink::GetParamAsBlockPtr(const wchar_t* key, CuLong& length)
{
    return TakeParamBlock(params, key, length);
}

} // namespace Util
