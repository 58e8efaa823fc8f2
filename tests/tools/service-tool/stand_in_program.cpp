// Stands in for a program that service-tool starts: it reports what it was started with as one
// JSON object on standard output and ends with the status the build gives it.
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

// Bytes outside printable ASCII become \u00XX, so the reader gets every byte back as Latin-1.
std::string jsonString(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p != '\0'; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string jsonList(char* const* words)
{
    std::string out = "[";
    for (char* const* word = words; *word != nullptr; ++word) {
        if (word != words)
            out += ", ";
        out += jsonString(*word);
    }
    return out + "]";
}

std::string jsonTriple(unsigned real, unsigned effective, unsigned saved)
{
    return "[" + std::to_string(real) + ", " + std::to_string(effective) + ", " + std::to_string(saved) + "]";
}

} // namespace

int main(int, char** argv)
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    getresuid(&ruid, &euid, &suid);
    getresgid(&rgid, &egid, &sgid);
    std::string report = "{\"argv\": " + jsonList(argv) + ", \"env\": " + jsonList(environ)
        + ", \"uid\": " + jsonTriple(ruid, euid, suid) + ", \"gid\": " + jsonTriple(rgid, egid, sgid) + "}\n";
    fwrite(report.data(), 1, report.size(), stdout);
    return STAND_IN_STATUS;
}
