// Shared pieces of the message tests: raw data that no text decoding survives, and the
// class and text of the exception that a step throws.
#pragma once

#include <filesystem>
#include <string>

#include "core/exceptions.h"
#include "support/hex_bytes.h"

namespace fixture {

// n bytes that cycle through every byte value, line ends, NUL and 0xFF included, in an
// order that is not a multiple of any piece size.
inline std::string rawBytes(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

struct Thrown {
    std::string kind; // the most derived library class, or "nothing"
    std::wstring text;
};

template <class F> Thrown thrown(F f)
{
    try {
        f();
    } catch (const Util::MessageException& e) {
        return { "MessageException", e.what() };
    } catch (const Util::SocketException& e) {
        return { "SocketException", e.what() };
    } catch (const Util::PipeException& e) {
        return { "PipeException", e.what() };
    } catch (const Util::FileException& e) {
        return { "FileException", e.what() };
    } catch (const Util::BaseException& e) {
        return { "BaseException", e.what() };
    }
    return { "nothing", L"" };
}

// tests/support, where this header and the peers' scripts are.
inline std::string supportDirectory() { return std::filesystem::path(__FILE__).parent_path().string(); }

inline std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

} // namespace fixture
