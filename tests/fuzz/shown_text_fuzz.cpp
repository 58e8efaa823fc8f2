// Arbitrary bytes shown as data on a terminal, and arbitrary wide characters shown in a
// report: what comes out holds nothing that a terminal acts on or that ends a line (but
// the line ends of lines), and the escapes of data give back exactly the bytes that came.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/shown_text.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

int hexValue(char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; }

void checkData(const std::string& data, bool lineFeedsEnd)
{
    char* written = nullptr;
    std::size_t size = 0;
    std::FILE* stream = open_memstream(&written, &size);
    require(stream != nullptr);
    CuShownWrite(stream, data.data(), data.size(), lineFeedsEnd);
    std::fclose(stream);
    std::string out(written, size);
    std::free(written);

    const unsigned char* s = reinterpret_cast<const unsigned char*>(out.data());
    std::string back;
    for (std::size_t i = 0; i < out.size();) {
        char32_t c = 0;
        std::size_t length = CuShownCharacterAt(s + i, out.size() - i, c);
        require(length != 0);
        if (c == U'\\') {
            // Every backslash begins an escape: the backslash itself is escaped.
            require(i + 4 <= out.size() && out[i + 1] == 'x');
            int high = hexValue(out[i + 2]);
            int low = hexValue(out[i + 3]);
            require(high >= 0 && low >= 0);
            back += static_cast<char>(high << 4 | low);
            i += 4;
            continue;
        }
        require(CuShownAsItIs(c) || (lineFeedsEnd && c == U'\n'));
        back.append(out, i, length);
        i += length;
    }
    require(back == data);
}

void checkReport(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t unit = static_cast<std::uint32_t>(data[i])
            | static_cast<std::uint32_t>(data[i + 1]) << 8 | static_cast<std::uint32_t>(data[i + 2]) << 16
            | static_cast<std::uint32_t>(data[i + 3] & 0x7F) << 24;
        text += static_cast<wchar_t>(unit);
    }
    // What a report prints goes out in the wide output's encoding, which stops at U+FFFF;
    // a backslash there begins an escape.
    for (wchar_t c : CuShownText(text)) {
        std::uint32_t code = static_cast<std::uint32_t>(c);
        require(code == U'\\' || (code <= 0xFFFF && CuShownAsItIs(code)));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    checkData(bytes, (data[0] & 1) != 0);
    checkReport(data + 1, size - 1);
    return 0;
}
