// The frame that the clients of the media generator share: the entry that widens the
// command line and the refusals of the words it could not, the program name, the parse
// with its usage texts and the guarded work.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "text/option_form.h"

// A client's own entry, given the command line decoded from UTF-8.
typedef int (*ClientWideMain)(int count, wchar_t** words);

// Decodes every word as UTF-8 (a malformed word becomes the empty text), runs the
// client's entry and returns its result. 1 when the words cannot be held.
int CuClientMain(int count, char** words, ClientWideMain wideMain);

// The command-line bytes of a word that reached the client's entry as the empty text
// because they are not UTF-8; NULL for any other text.
const char* CuClientUndecodedWord(const wchar_t* word);

// The first character of the n bytes that the library's decoding does not take though
// they are UTF-8 text: U+FFFF or one above it. 0 when they hold none, or are not UTF-8
// text for another reason.
char32_t CuClientFirstUncarried(const char* bytes, std::size_t n);

// A word as a refusal quotes it: shown as CuShownText shows it, whole up to 100
// characters, else its first and last 40 around "...", so that a report of any word has
// room for its reason.
std::wstring CuClientQuoted(const wchar_t* word);

// Why bytes that did not decode are refused, naming them as the noun, then given (the
// empty text, or " given with -I"): 'The IP Address "127.0.0.1\xFF" given with -I is not
// UTF-8 text', each byte that is not printable ASCII, and the backslash, as \xHH. Bytes
// that are UTF-8 but for a character the decoding does not take "hold" the first of them
// instead: '... holds U+1F600, which ' followed by cannot. They are quoted as a word is,
// counted in characters; bytes that are not UTF-8 are counted in bytes, and cut only
// between the characters that they hold whole.
std::wstring CuClientUndecodedRefusal(
    const wchar_t* noun, const char* bytes, const wchar_t* given, const wchar_t* cannot);

// The last path component ('/' or '\' separate) of the first call's text, without its
// extension. Kept until exit; later calls return the same name.
const wchar_t* progName(const wchar_t* path);

namespace Util {

// Defaults, parse and guarded work of one client run. The client builds its option form
// over port, host and help, then hands it to Parse and its work to Run.
class ClientFrame {
public:
    static constexpr const wchar_t* kDefaultIPAddress = L"127.0.0.1";
    static constexpr int kDefaultPort = 9878;

    ClientFrame(int count, wchar_t** words, const wchar_t* description);
    ClientFrame(const ClientFrame&) = delete;
    ClientFrame& operator=(const ClientFrame&) = delete;
    ~ClientFrame();

    // The program name, for the usage line.
    const wchar_t* Name() const { return name; }

    // Parses the words with the form. Ends the process when the form was not built
    // (status 1), on a bad command line (1; a port outside 1 to 65535 is a bad value)
    // and when help was asked for (0); returns only when the work is to run. A value word
    // that the entry could not decode is converted by nothing, for Run to refuse, also
    // when help was asked for: it is as bad a value as one the parse refused.
    void Parse(arg_form* form);
    // The usage listing on standard error, the description on standard output.
    void ShowUsage() const;
    // Runs the work, which returns the exit status; a failure that leaves it is reported
    // as "<name> failed because <text>" and gives 1. The first word that the entry could
    // not decode and the parse was given as a value (of an option, also where a later
    // value took its place, or of a positional entry) is refused so first, naming it and
    // its option. Releases the form; returns the status, 1 when standard output could
    // not be written (reported on standard error).
    int Run(const std::function<int()>& work);

    int port;
    wchar_t* host;
    int help;

private:
    // Throws for the first value word that the parse was given undecoded.
    void refuseUndecodedValue() const;
    [[noreturn]] void finish(int status);
    // Flushes standard output: the status, or 1 when that output is lost.
    int outputChecked(int status) const;

    int count;
    wchar_t** words;
    const wchar_t* description;
    const wchar_t* name;
    arg_form* form;
};

} // namespace Util
