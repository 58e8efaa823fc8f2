// What the getters of the message classes make of each value.
#include "net/internal/message_params.h"

#include <cwchar>

#include "net/internal/message_format.h"

namespace Util {

// Gives null when the name is absent; otherwise it gives whatever the entry's GetString returns.
const wchar_t* FindParamText(const MessageParams& params, const wchar_t* name)
{
    auto entry = params.find(name);
    return entry == params.end() ? nullptr : entry->second.GetString();
}

CuLong ParamAsInt(const MessageParams& params, const wchar_t* name, CuLong defaultValue)
{
    const wchar_t* text = FindParamText(params, name);
    return text == nullptr ? defaultValue : MessageTextToInt(text);
}

double ParamAsDouble(const MessageParams& params, const wchar_t* name, double defaultValue)
{
    const wchar_t* text = FindParamText(params, name);
    // Only a missing name uses the default; text that is not a number gives 0.0.
    return text == nullptr ? defaultValue : std::wcstod(text, nullptr);
}

bool ParamAsFlag(const MessageParams& params, const wchar_t* name, bool defaultValue)
{
    const wchar_t* text = FindParamText(params, name);
    // Any nonzero integer is true, so "0x1" is true, while "yes" parses as 0 and is false.
    return text == nullptr ? defaultValue : MessageTextToInt(text) != 0;
}

const unsigned char* ParamAsBlock(const MessageParams& params, const wchar_t* name, CuLong& length)
{
    auto entry = params.find(name);
    if (entry == params.end()) {
        // A missing name reports length 0 along with null.
        length = 0;
        return nullptr;
    }
    return entry->second.GetBlock(length);
}

unsigned char* TakeParamBlock(MessageParams& params, const wchar_t* name, CuLong& length)
{
    auto entry = params.find(name);
    if (entry == params.end()) {
        length = 0;
        return nullptr;
    }
    // Unlike ParamAsBlock, this works on the mutable params and hands over what ReleaseBlock
    // releases; the entry stays in the map.
    return entry->second.ReleaseBlock(length);
}

} // namespace Util
