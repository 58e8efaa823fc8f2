// Checksum digits, the client hash and the cache path of a Pixloc, each against python3's
// zlib over the same bytes (UTF-32BE for the path, low bytes for the client hash), with
// non-ASCII text and the reference values the server's own paths show.
#include "text/checksums.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/hex_bytes.h"
#include "support/python_reference.h"

namespace {

// Built once and shared by the script and the test, so the i-th python line belongs to the i-th
// text; it holds an embedded zero, a character above U+FFFF and a long run of é.
const std::vector<std::wstring>& texts()
{
    static const std::vector<std::wstring> all
        = { L"", L"abc", L"a", L"vl://media/sample?w=100&h=50", L"caf\u00e9", L"\u0100\u0141", L"\u20ac 5",
              L"\U0001F600 smile", std::wstring(L"x\0y", 3), L"\u00ff\u0101",
              L"http://127.0.0.1:8080/MediaGenerator?src=read:/Library/Images/a%20b.jpg&fmt=RGB-24",
              std::wstring(3000, L'\u00e9') };
    return all;
}

// One python3 line per text: the cache path, then the client hash.
std::vector<std::string> pythonAnswers()
{
    std::string script = "import zlib\nfor points in [";
    for (const std::wstring& text : texts()) {
        script += "[";
        // Each text goes to python as its code points in decimal, so the zero and the characters
        // above U+FFFF arrive exactly, with no quoting.
        for (wchar_t c : text)
            script += std::to_string(static_cast<unsigned>(c)) + ",";
        script += "],";
    }
    // The path uses the zero-padded decimal CRC-32 and Adler-32 of the UTF-32BE bytes; the client
    // hash takes each code point's low byte up to the first zero, then unpadded CRC-32 hex
    // followed by eight-digit Adler-32 hex, so the empty text gives 0 and 00000001, that is
    // 000000001.
    script += R"(]:
    text = ''.join(map(chr, points))
    utf32 = text.encode('utf-32-be')
    crc = f'{zlib.crc32(utf32):010d}'
    adler = f'{zlib.adler32(utf32):010d}'
    low = bytes(p & 0xFF for p in points).split(b'\0')[0]
    print(f'/{crc[:3]}/{crc[3:6]}/{crc}_{adler}_0 {zlib.crc32(low):x}{zlib.adler32(low):08x}')
)";
    std::istringstream lines(fixture::runPython(script));
    std::vector<std::string> answers;
    for (std::string line; std::getline(lines, line);)
        answers.push_back(line);
    return answers;
}

// Each character is cut to its low byte, which keeps the ASCII digits, letters, slashes and
// underscores that both hashes produce.
std::string narrowed(const std::wstring& s) { return std::string(s.begin(), s.end()); }

} // namespace

TEST(Checksums, PixlocPathAndClientHashMatchPython)
{
    std::vector<std::string> answers = pythonAnswers();
    ASSERT_EQ(answers.size(), texts().size());
    for (std::size_t i = 0; i < texts().size(); ++i) {
        std::wstring path = texts()[i];
        // Both hashes replace the string's contents, so each one gets its own copy of the shared
        // text.
        CuPixlocHash(path);
        std::wstring client = texts()[i];
        CuClientHash(client);
        EXPECT_EQ(narrowed(path) + " " + narrowed(client), answers[i]) << "text " << i;
        // Three slashes, two underscores, 3+3+10+10 digits and the closing 0 make 32 characters.
        EXPECT_EQ(path.size(), 32u) << i;
    }
}

TEST(Checksums, ReferenceValues)
{
    const std::pair<std::wstring, std::wstring> paths[]
        = { { L"abc", L"/012/610/0126109511_0096600359_0" }, { L"", L"/000/000/0000000000_0000000001_0" } };
    for (auto [text, expected] : paths) {
        CuPixlocHash(text);
        EXPECT_EQ(text, expected);
    }
    const std::pair<std::wstring, std::wstring> clients[]
        = { { L"abc", L"352441c2024d0127" }, { L"", L"000000001" } };
    for (auto [text, expected] : clients) {
        CuClientHash(text);
        EXPECT_EQ(text, expected);
    }
}

TEST(Checksums, Digits)
{
    // The digits and the rest, as python3 writes them for CRC-32 and Adler-32.
    const std::string data[] = { "abc", "", std::string(1000, '\xff'), "The quick brown fox" };
    // Twelve is more than the ten digits of any 32-bit checksum, so the expected digits start with
    // zeros and the rest is 0.
    const CuULong digitCounts[] = { 0, 1, 5, 9, 10, 12 };
    std::string script = "import zlib\nfor h in [";
    for (const std::string& bytes : data)
        script += "'" + fixture::toHex(bytes) + "',";
    script += "]:\n    for n in [";
    for (CuULong n : digitCounts)
        script += std::to_string(n) + ",";
    script += R"(]:
        for c in (zlib.crc32(bytes.fromhex(h)), zlib.adler32(bytes.fromhex(h))):
            print((str(c % 10**n).zfill(n) if n else '') + ' ' + str(c // 10**n))
)";
    std::istringstream expected(fixture::runPython(script));
    for (const std::string& bytes : data) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        CuULong length = static_cast<CuULong>(bytes.size());
        for (CuULong n : digitCounts) {
            // Expected lines are consumed in order, so data, then count, then CRC before Adler
            // must nest exactly as the script's loops do.
            for (auto hash : { CuCRCHash, CuAdlerHash }) {
                // The two spare slots show the terminator at out[n] and that nothing is written
                // past it.
                std::wstring out(n + 2, L'#');
                CuULong rest = hash(out.data(), n, p, length);
                std::string line;
                std::getline(expected, line);
                EXPECT_EQ(narrowed(out.substr(0, n)) + " " + std::to_string(rest), line)
                    << bytes.size() << " " << n;
                EXPECT_EQ(out[n], L'\0');
                EXPECT_EQ(out[n + 1], L'#'); // nothing after the terminator
            }
        }
    }

    wchar_t five[6];
    // CRC-32 of abc is 891568578: its last five digits are 68578 and the rest returned is 8915.
    EXPECT_EQ(CuCRCHash(five, 5, reinterpret_cast<const unsigned char*>("abc"), 3), 8915u);
    EXPECT_STREQ(five, L"68578");
}
