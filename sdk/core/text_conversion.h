// Conversions at the boundary between the library's wide text (UTF-32 code points)
// and 8-bit text: UTF-8 in its one- to three-byte forms, narrowing by low byte,
// widening byte by byte. Malformed UTF-8 (see CuUTF8ToWide) never fails a call: it
// gives the empty text.
#pragma once

#include <cstddef>
#include <string>

#include "platform/long32.h"

// New owned buffers (release with CuFree); NULL only when the allocation fails.
// A NULL source gives the empty text.
char* CuStrDup(const char* s, CuLong n = 0);
wchar_t* CuStrDup(const wchar_t* s, CuLong n = 0);
char* CuStrDup8(const wchar_t* s);
char* CuStrDupUTF8(const wchar_t* s);
// flag clear: decode UTF-8; flag set: one character per byte (Latin-1).
wchar_t* CuStrDup16(const char* s, char flag);

// Into the caller's storage of max units (max - 1 characters and the terminator).
char* CuStrCpy8(char* dst, const wchar_t* s, CuLong max, char flag);
const char* CuStrCpy8(std::string& out, const wchar_t* s, char flag);
wchar_t* CuStrCpy16(wchar_t* dst, const char* s, CuLong max, char flag);
// max counts source bytes here (the byte at max is never read; a character cut by it
// is malformed); note the order of the last two arguments.
const wchar_t* CuStrCpy16(std::wstring& out, const char* s, char flag, CuLong max);

// What CuUTF8ToWide gives for bytes that form no character; U+FFFF itself therefore
// never decodes.
const wchar_t kUTF8NoCharacter = 0xFFFF;
// Written in place of a character beyond U+FFFF, which no three-byte form holds.
const wchar_t kReplacementCharacter = 0xFFFD;

// One character: writes its one to three UTF-8 bytes (no terminator), returns the count.
int CuWideToUTF8(unsigned char* out, wchar_t c);
// Checks the n bytes at s, none of them zero, by the rules of CuUTF8ToWide and counts
// their characters; false when they are malformed. Well-formed bytes decode to
// characters that encode back to exactly these bytes.
bool CuUTF8CountCharacters(const char* s, std::size_t n, std::size_t* count);
// The length of the form this byte leads: 1 to 3, or 0 for a byte that cannot start a
// character (a continuation byte, F0 to FF, or the terminator).
int CuUTF8FormLength(unsigned char lead);
// Decodes one character of n bytes; 0xFFFF when the bytes do not form one: a byte
// that is not a continuation byte where one must be, an overlong form, a surrogate
// (U+D800 to U+DFFF) or U+FFFF itself.
wchar_t CuUTF8ToWide(const unsigned char* seq, CuLong n);
