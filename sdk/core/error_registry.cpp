// The registry of error tables and the lookup that turns a code into its text.
#include "core/error_registry.h"

#include <new>
#include <vector>

#include "core/formatted_output.h"

namespace {

// The texts are part of what callers print and match: kept exactly as they are.
ZrSDK_ErrorListEntry standard_errors[] = {
    { 0x00, L"No Error" },
    { 0x01, L"Insufficient Memory" },
    { 0x02, L"File Not Found" },
    { 0x03, L"Can't Open File" },
    { 0x04, L"File Too Short" },
    { 0x05, L"Disk Full" },
    { 0x06, L"File Mangled" },
    { 0x07, L"File Type Wrong" },
    { 0x08, L"Format Unsupported" },
    { 0x09, L"Filename not specified" },
    { 0x0a, L"No format found for file" },
    { 0x0b, L"Frames Different Size" },
    { 0x0c, L"Color Map Too Big" },
    { 0x0d, L"Parameter Bad" },
    { 0x0e, L"Parameter Missing" },
    { 0x0f, L"Wrong Raster Type" },
    { 0x10, L"Object Not Found" },
    { 0x11, L"Command Not Found" },
    { 0x12, L"File is not PIFF" },
    { 0x13, L"PIFF hunk not found" },
    { 0x14, L"File function not supported" },
    { 0x15, L"No media for function" },
    { 0x16, L"Objects are different types" },
    { 0x17, L"Objects are different dimensions" },
    { 0x18, L"Objects have different palettes" },
    { 0x19, L"Objects have different contents" },
    { 0x1a, L"Object already 'got' by someone" },
    { 0x1b, L"Selection doesn't match object" },
    { 0x1c, L"No such gun in this raster" },
    { 0x1d, L"Interface not available" },
    { 0x1e, L"A newer interface is already present" },
    { 0x1f, L"Cannot use tubes" },
    { 0x20, L"Cannot be used in tubes" },
    { 0x21, L"Tube not found" },
    { 0x22, L"Parameters clash" },
    { 0x23, L"File Already Exists" },
    { 0x24, L"Parameter exceeds maximum size" },
    { 0x25, L"A name string was too long" },
    { 0x26, L"Too many parameters defined for this command" },
    { 0x27, L"Format unsupported - adjustment layer found" },
    { 0x29, L"No appropriate file system was found" },
    { 0x2a, L"You cannot use '..' in file paths" },
    { 0x2b, L"Object was the wrong type" },
    { 0x2c, L"Segment out of bounds" },
    { 0x2d, L"String not ascii" },
    { 0x2e, L"Bad cast" },
    { 0x2f, L"Parameter name is missing" },
    { 0x30, L"unknown exception" },
    { 0x31, L"Structure size for parameter smaller than expected" },
    { 0x32, L"An attempt was made to write to or change a read-only filesystem" },
    { 0x33, L"A reference was made to an undefined filesystem" },
    { 0x34, L"The attempted operation does not allow mixing RGB and CMYK image colorspaces" },
    { 0x35, L"The attempted operation is not supported on CMYK images" },
    { 0x36, L"The Color Management Plugin is not installed" },
    { 0x37, L"An attempt was made to set a value or attribute with no open node" },
    { 0x38, L"An XML document node found with no name" },
    { 0x39, L"The XML node or attribute name is not legal." },
    { 0x3a, L"The requested XML node does not exist." },
    { 0x3b, L"The XML document could not be parsed." },
    { 0x3c, L"The XML document does is invalid." },
    { 0, nullptr },
};

// Slot i holds the table of class i + 1; a NULL slot is a free class.
std::vector<ZrSDK_ErrorListEntry*> sErrorLists;

// The number of values the 16-bit class field can take. Class 0 is the standard table, so
// registered tables use classes 1 to 0xffff.
constexpr CuULong kClassCount = 0x10000;
constexpr int kUnknownTextSize = 128;
// This is the one buffer behind every "Unknown error" text. Each such lookup overwrites what the
// previous one returned.
wchar_t sUnknownText[kUnknownTextSize];

// The class is read unsigned, so -1 is class ffff code ffff.
CuULong classOf(CuLong code) { return static_cast<CuULong>(code) >> 16; }
// The low half of a code selects a row. For example, 0x00030005 gives row 5.
CuULong rowOf(CuLong code) { return static_cast<CuULong>(code) & 0xFFFFu; }

// Slot i belongs to class i + 1, so slot 0 gives base 0x10000 and slot 2 gives base 0x30000.
CuLong classBase(std::size_t slot) { return static_cast<CuLong>(static_cast<CuULong>(slot + 1) << 16); }

const wchar_t* unknownText(CuLong code)
{
    // For example, code 0x00020007 is written as "Unknown error - Class: 2 Code:7".
    CuSPrintf(sUnknownText, kUnknownTextSize, L"Unknown error - Class: %x Code:%x",
        static_cast<unsigned>(classOf(code)), static_cast<unsigned>(rowOf(code)));
    return sUnknownText;
}

} // namespace

// One pass over the slots does two things: it returns the existing class of a table that is
// already registered, and it remembers the lowest free slot. A free slot left by a removed table
// is therefore reused before the vector grows.
CuLong CuErrListAdd(ZrSDK_ErrorListEntry* table)
{
    if (table == nullptr)
        return -1;
    // Here freeSlot equal to size() means that no free slot has been found yet.
    std::size_t freeSlot = sErrorLists.size();
    for (std::size_t slot = 0; slot < sErrorLists.size(); ++slot) {
        if (sErrorLists[slot] == table)
            return classBase(slot);
        // The test on freeSlot keeps the first free slot found rather than the last one. The scan
        // still runs to the end, so a later duplicate of the table is still found.
        if (sErrorLists[slot] == nullptr && freeSlot == sErrorLists.size())
            freeSlot = slot;
    }
    if (freeSlot < sErrorLists.size()) {
        sErrorLists[freeSlot] = table;
        return classBase(freeSlot);
    }
    // Class 0 is the standard table, so 65535 slots use up the 16 class bits.
    if (sErrorLists.size() >= kClassCount - 1)
        return -1;
    // push_back can throw std::bad_alloc. That exception is turned into -1 here, so it never
    // passes out of this function.
    try {
        sErrorLists.push_back(table);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    // The new slot has index size() - 1, so its class is size(). For example, a third slot gives
    // 0x30000.
    return classBase(sErrorLists.size() - 1);
}

// Only the slot is cleared and the vector never shrinks, so the tables registered later keep their
// classes. An unknown or NULL table leaves every slot as it is and still gives 0.
CuLong CuErrListRemove(ZrSDK_ErrorListEntry* table)
{
    for (ZrSDK_ErrorListEntry*& slot : sErrorLists) {
        if (slot == table) {
            slot = nullptr;
            break;
        }
    }
    return 0;
}

const wchar_t* errToString(CuLong code, ZrSDK_ErrorListEntry* table)
{
    if (table != nullptr) {
        // The scan stops at the row whose text is NULL, so that row never matches. The first
        // matching row wins.
        for (const ZrSDK_ErrorListEntry* row = table; row->text != nullptr; ++row) {
            // Only the low halves are compared, so a table row may hold either a bare row number
            // or a full code. For example, row code 0x00010003 and row code 3 both match code
            // 0x00050003.
            if (rowOf(row->code) == rowOf(code))
                return row->text;
        }
    }
    return unknownText(code);
}

const wchar_t* CuErrToString(CuLong code)
{
    // The shift is unsigned, so code -1 gives class 0xffff.
    CuULong errorClass = classOf(code);
    if (errorClass == 0)
        return errToString(code, standard_errors);
    // Class c in the range 1 to size() reads slot c - 1. A cleared slot is NULL and falls through
    // to the formatted text. Classes above size() never index the vector.
    if (errorClass <= sErrorLists.size())
        return errToString(code, sErrorLists[errorClass - 1]);
    return unknownText(code);
}
