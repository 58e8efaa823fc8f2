// Checks on the caller's text that goes into a protocol line: what would end the line
// early and let the text add lines of its own.
#pragma once

// True when a character goes on the wire as CR or LF. The connections carry one byte per
// character, the low one, so U+010A counts as LF too.
bool CuHasLineEnd(const wchar_t* text);
