// Arbitrary text into the Pixloc parser and the date parser: every input must end in a
// result or in the library's BaseException, and a Pixloc that parsed must be made of its
// pieces. The bytes are the characters, except that 01 followed by a byte b is U+0100 + b:
// so characters beyond Latin-1, whose low bytes the date parser reads, are reached too.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/exceptions.h"
#include "inet/pixloc_parser.h"
#include "text/date_parse.h"

namespace {

std::wstring textOf(const std::uint8_t* data, std::size_t size)
{
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x01 && i + 1 < size)
            text += static_cast<wchar_t>(0x100 + data[++i]);
        else
            text += static_cast<wchar_t>(data[i]);
    }
    return text;
}

std::wstring infoOf(const Util::SimplePixlocParser& parser, const wchar_t* key)
{
    const wchar_t* value = parser.GetPixlocInfo(key);
    if (value == nullptr)
        __builtin_trap();
    return value;
}

void checkParameters(const Util::SimplePixlocParser& parser)
{
    for (const std::wstring& name : parser.GetParamNames())
        if (parser.GetParam(name.c_str()) == nullptr)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The parsers take NUL-terminated text: it ends at the first zero character.
    std::wstring input = textOf(data, size);
    const wchar_t* text = input.c_str();

    CuDateParse(text);

    try {
        Util::SimplePixlocParser parser(text);
        std::wstring joined = Util::_UrlPathStart + infoOf(parser, Util::KeyHostname)
            + infoOf(parser, Util::KeyImageServerRoot) + L"/" + infoOf(parser, Util::KeyRelativeUrl);
        if (joined != text || infoOf(parser, Util::KeyURL) != text)
            __builtin_trap();
        checkParameters(parser);
    } catch (const Util::BaseException&) {
    }

    // The same text as a relative part reaches the parameters without a valid prefix.
    Util::SimplePixlocParser byHand;
    byHand.SetPixlocInfo(Util::KeyRelativeUrl, text);
    try {
        byHand.ParsePixloc();
    } catch (const Util::BaseException&) {
    }
    checkParameters(byHand);
    return 0;
}
