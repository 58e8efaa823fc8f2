// Entry names decoded from UTF-8 and checked by encoding them back.
#include "io/internal/entry_name.h"

#include <cstring>

#include "core/system_path.h"
#include "core/text_conversion.h"

bool CuDirDecodeEntryName(const char* bytes, wchar_t* name)
{
    CuStrCpy16(name, bytes, static_cast<CuLong>(kEntryNameChars), 0);
    // An encoding longer than the name's own bytes cannot be the same bytes.
    char encoded[kEntryNameChars];
    return name[0] != 0 && CuPathCpySystem(encoded, name, sizeof encoded) >= 0
        && std::strcmp(encoded, bytes) == 0;
}
