// Arbitrary bytes through an in-memory stream into the streaming reader, whose save
// directory holds links and files planted to lead it astray: every input must end in a
// message or in one of the library's exceptions, and nothing beside the save directory
// may ever be created, changed or removed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

#include "core/exceptions.h"
#include "io/mem_stream.h"
#include "io/stream_buffer.h"
#include "net/message_sink.h"

namespace fs = std::filesystem;

namespace {

const char kSecret[] = "keep me";

// root/save: the save directory, with a link to root/outside, a link and a second hard
// link to the file in it, a dangling link into it, a plain file and a FIFO. Removed at
// exit.
struct Playground {
    Playground()
    {
        char pattern[] = "/tmp/kit_sink_fuzz.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        root = pattern;
        save = root / "save";
        outside = root / "outside";
        fs::create_directories(save);
        fs::create_directories(outside);
        std::ofstream(outside / "secret") << kSecret;
        fs::create_directory_symlink(outside, save / "link");
        fs::create_symlink(outside / "secret", save / "secret");
        fs::create_hard_link(outside / "secret", save / "hard");
        fs::create_symlink(outside / "created", save / "dangling");
        std::ofstream(save / "plain") << "p";
        mkfifo((save / "fifo").c_str(), 0600);
    }
    ~Playground()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Only save and outside at the top, only the untouched secret outside.
    bool untouchedBesideSave() const
    {
        std::size_t top = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
            (void)entry;
            ++top;
        }
        std::size_t inOutside = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(outside)) {
            (void)entry;
            ++inOutside;
        }
        std::ifstream secret(outside / "secret");
        std::string text((std::istreambuf_iterator<char>(secret)), {});
        return top == 2 && inOutside == 1 && text == kSecret;
    }

    fs::path root;
    fs::path save;
    fs::path outside;
};

Playground sPlayground;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Util::MemStream stream(data, static_cast<CuULong>(size), Util::MemStream::ModeRead, Util::TypeUTF8);
    Util::StreamBuffer in(stream, 0);
    try {
        Util::MessageSink sink(&in, sPlayground.save.wstring().c_str());
    } catch (const Util::BaseException&) {
    }
    if (!sPlayground.untouchedBesideSave())
        __builtin_trap();
    return 0;
}
