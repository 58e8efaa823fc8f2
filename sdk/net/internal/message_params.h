// The parameters of a received or built message by name, and what the getters of the
// message classes make of each value.
#pragma once

#include <map>
#include <string>

#include "net/message_entry.h"
#include "platform/long32.h"

namespace Util {

using MessageParams = std::map<std::wstring, MessageEntry>;

// NULL when the parameter is missing or not a text.
const wchar_t* FindParamText(const MessageParams& params, const wchar_t* name);
// The number converters give their default when the parameter is missing or not a
// text; a text without a number gives 0.
CuLong ParamAsInt(const MessageParams& params, const wchar_t* name, CuLong defaultValue);
double ParamAsDouble(const MessageParams& params, const wchar_t* name, double defaultValue);
bool ParamAsFlag(const MessageParams& params, const wchar_t* name, bool defaultValue);
// A missing parameter gives NULL and length 0; a text gives NULL and leaves length.
const unsigned char* ParamAsBlock(const MessageParams& params, const wchar_t* name, CuLong& length);
// Takes the bytes out, as MessageEntry::ReleaseBlock; missing: NULL and length 0.
unsigned char* TakeParamBlock(MessageParams& params, const wchar_t* name, CuLong& length);

} // namespace Util
