// Arbitrary bytes into the decoders of the text layer: the first byte chooses Base64
// (even) or a zlib stream (odd). Nothing may be written past a capacity, the 8-bit and
// wide Base64 decoders must agree, and whatever decodes must come back unchanged from
// being encoded and decoded again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/exceptions.h"
#include "text/base64.h"
#include "text/flate.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// The second byte is the output's capacity; the rest is the text. The output buffer has
// exactly that capacity, so the address sanitizer sees any write past it.
void base64(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return;
    CuLong capacity = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text = text.c_str(); // up to the first NUL, as the decoder reads it
    std::unique_ptr<unsigned char[]> out(new unsigned char[capacity]);
    CuLong length = capacity;
    short result = CuBase64Decode(text.c_str(), out.get(), &length);

    std::wstring wide;
    for (unsigned char c : text)
        wide.push_back(c);
    std::unique_ptr<unsigned char[]> wideOut(new unsigned char[capacity]);
    CuLong wideLength = capacity;
    check(CuBase64DecodeC16(wide.c_str(), wideOut.get(), &wideLength) == result);
    check(wideLength == length);
    if (result != 0) {
        check(length == capacity);
        return;
    }
    std::string bytes(reinterpret_cast<const char*>(out.get()), length);
    check(std::string(reinterpret_cast<const char*>(wideOut.get()), length) == bytes);

    std::string encoded(CuBase64EncodedLength(length), '\0');
    CuBase64Encode(out.get(), length, encoded.data());
    std::string again(length, '\0');
    CuLong againLength = length;
    check(CuBase64Decode(encoded.c_str(), reinterpret_cast<unsigned char*>(again.data()), &againLength) == 0);
    check(againLength == length && again == bytes);
}

void flate(const std::uint8_t* data, std::size_t size)
{
    CuULong length = static_cast<CuULong>(size);
    Util::SharedArray<char> expanded;
    try {
        expanded = CuFlateDecode(reinterpret_cast<const char*>(data), &length);
    } catch (const Util::BaseException&) {
        check(length == size);
        return;
    }
    std::string bytes(expanded.Get(), length);
    CuULong streamLength = length;
    Util::SharedArray<char> stream = CuFlateEncode(bytes.data(), &streamLength);
    CuULong againLength = streamLength;
    Util::SharedArray<char> again = CuFlateDecode(stream.Get(), &againLength);
    check(std::string(again.Get(), againLength) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        base64(data + 1, size - 1);
    else
        flate(data + 1, size - 1);
    return 0;
}
