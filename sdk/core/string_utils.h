// Small operations on 8-bit and wide text: case conversion in place, prefix and suffix
// tests, joining with a separator. A NULL text counts as the empty text.
#pragma once

#include <string>
#include <vector>

// Case follows the process's locale, which the system never sets: only ASCII letters
// change. The string forms stop at the first NUL character. Each returns its argument.
char* CuStrToLower(char* s);
wchar_t* CuStrToLower(wchar_t* s);
char* CuStrToUpper(char* s);
wchar_t* CuStrToUpper(wchar_t* s);
std::string& CuStringToLower(std::string& s);
std::wstring& CuStringToLower(std::wstring& s);
std::string& CuStringToUpper(std::string& s);
std::wstring& CuStringToUpper(std::wstring& s);

// The pattern comes FIRST, the text to test second; 1 for a match, else 0. An empty
// pattern is a prefix only of the empty text, but a suffix of every text.
int CuStrStartsWith(const char* pattern, const char* text);
int CuStrStartsWith(const wchar_t* pattern, const wchar_t* text);
int CuStrStartsWithI(const char* pattern, const char* text);
int CuStrStartsWithI(const wchar_t* pattern, const wchar_t* text);
int CuStrEndsWith(const char* pattern, const char* text);
int CuStrEndsWith(const wchar_t* pattern, const wchar_t* text);
int CuStrEndsWithI(const char* pattern, const char* text);
int CuStrEndsWithI(const wchar_t* pattern, const wchar_t* text);

// out becomes the parts with the separator between neighbours; returns out's text.
const wchar_t* CuStrJoin(const std::vector<std::wstring>& parts, const wchar_t* separator, std::wstring& out);
