// Stands in for a program that service-tool starts: it reports what it was started with (words,
// environment, ids, groups, umask, descriptors, signals, working directory) as one JSON object on
// standard output and ends with the status the build gives it.
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

std::string jsonNumbers(const std::vector<long>& numbers)
{
    std::string out = "[";
    for (std::size_t i = 0; i < numbers.size(); ++i)
        out += (i > 0 ? ", " : "") + std::to_string(numbers[i]);
    return out + "]";
}

std::string jsonTriple(unsigned real, unsigned effective, unsigned saved)
{
    return jsonNumbers({ static_cast<long>(real), static_cast<long>(effective), static_cast<long>(saved) });
}

// The open descriptors, less the one that lists them.
std::vector<long> openDescriptors()
{
    std::vector<long> fds;
    DIR* listing = opendir("/proc/self/fd");
    if (listing == nullptr)
        return fds;
    for (dirent* entry; (entry = readdir(listing)) != nullptr;) {
        if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(listing))
            fds.push_back(std::atol(entry->d_name));
    }
    closedir(listing);
    return fds;
}

// What descriptors 0 to 2 are open on.
std::string standardTargets()
{
    std::string out = "[";
    for (int fd = 0; fd <= 2; ++fd) {
        char link[32];
        char target[PATH_MAX] = "";
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t length = readlink(link, target, sizeof target - 1);
        target[length > 0 ? length : 0] = '\0';
        out += (fd > 0 ? ", " : "") + jsonString(target);
    }
    return out + "]";
}

// The signals that are ignored and those that are blocked.
void signalState(std::vector<long>& ignored, std::vector<long>& blocked)
{
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            ignored.push_back(signal);
        if (sigismember(&mask, signal) == 1)
            blocked.push_back(signal);
    }
}

} // namespace

int main(int, char** argv)
{
    uid_t ruid, euid, suid;
    gid_t rgid, egid, sgid;
    getresuid(&ruid, &euid, &suid);
    getresgid(&rgid, &egid, &sgid);
    std::vector<gid_t> groupIds(static_cast<std::size_t>(NGROUPS_MAX));
    int groupCount = getgroups(NGROUPS_MAX, groupIds.data());
    std::vector<long> groups(groupIds.begin(), groupIds.begin() + (groupCount > 0 ? groupCount : 0));
    mode_t mask = umask(0);
    std::vector<long> ignored, blocked;
    signalState(ignored, blocked);
    char directory[PATH_MAX] = "";
    if (getcwd(directory, sizeof directory) == nullptr)
        directory[0] = '\0';
    std::string report = "{\"argv\": " + jsonList(argv) + ", \"env\": " + jsonList(environ)
        + ", \"uid\": " + jsonTriple(ruid, euid, suid) + ", \"gid\": " + jsonTriple(rgid, egid, sgid)
        + ", \"groups\": " + jsonNumbers(groups) + ", \"umask\": " + std::to_string(mask)
        + ", \"fds\": " + jsonNumbers(openDescriptors()) + ", \"standard\": " + standardTargets()
        + ", \"ignored\": " + jsonNumbers(ignored) + ", \"blocked\": " + jsonNumbers(blocked)
        + ", \"cwd\": " + jsonString(directory) + "}\n";
    fwrite(report.data(), 1, report.size(), stdout);
    return STAND_IN_STATUS;
}
