// service-tool: the set-user-ID launcher that starts, stops and restarts the server's services
// through the init script, passes a verb to the web server's control program and resets log files.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if !defined(SERVICE_TOOL_INIT_SCRIPT) || !defined(SERVICE_TOOL_APACHECTL)                                   \
    || !defined(SERVICE_TOOL_PRODUCT_GROUP)
#error "the build names the init script, the control program and the product group"
#endif

const char* kSystemStarterPath = SERVICE_TOOL_INIT_SCRIPT;

namespace {

const char kApachectlPath[] = SERVICE_TOOL_APACHECTL;
const char kProductGroup[] = SERVICE_TOOL_PRODUCT_GROUP;
const char kSystemMonitorService[] = "VistaloomSystemMonitor";
const char kMediaGeneratorService[] = "VistaloomMediaGenerator";
// "restart" goes before "start": every name that ends in "restart" also ends in "start".
const char* const kVerbs[] = { "restart", "start", "stop" };
const int kNotStarted = 255;

int endswith(const char* text, const char* suffix)
{
    size_t textLength = strlen(text);
    size_t suffixLength = strlen(suffix);
    if (suffixLength > textLength)
        return 0;
    const char* tail = text + textLength - suffixLength;
    for (size_t i = 0; i < suffixLength; ++i) {
        if (tolower(static_cast<unsigned char>(tail[i])) != tolower(static_cast<unsigned char>(suffix[i])))
            return 0;
    }
    return 1;
}

// One program file serves under several names, each ending in its verb.
const char* verbFromName(const char* name)
{
    for (const char* verb : kVerbs) {
        if (endswith(name, verb))
            return verb;
    }
    return nullptr;
}

// Empties a log file and makes it the product group's to write. This runs with the caller's own
// rights, never the launcher's: otherwise anyone could empty, re-group and chmod any file.
int clearLog(const char* name)
{
    gid_t gid = getgid();
    uid_t uid = getuid();
    if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
        fprintf(stderr, "Couldn't give up the launcher's rights for log file '%s'\n", name);
        return 1;
    }

    // No O_TRUNC: nothing is emptied before it is known to be a regular file. O_NONBLOCK keeps a
    // FIFO without a reader from holding the open.
    int fd = open(name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0664);
    struct stat info;
    bool cleared = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (cleared) {
        // The group and mode are a courtesy to the product group; the log is reset without them.
        // A group change can clear set-ID bits, so the mode is read again after it.
        const group* product = getgrnam(kProductGroup);
        if (product != nullptr && fchown(fd, static_cast<uid_t>(-1), product->gr_gid) == 0)
            fstat(fd, &info);
        fchmod(fd, (info.st_mode & 07777) | S_IRGRP | S_IWGRP);
        cleared = ftruncate(fd, 0) == 0;
    }
    if (fd >= 0)
        close(fd);
    if (!cleared) {
        fprintf(stderr, "Couldn't write to log file '%s'\n", name);
        return 1;
    }
    return 0;
}

bool isVerbCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The control programs read a leading '-' as an option, and options can change what they run;
// the init script may split a verb with blanks into several words.
bool verbAccepted(const char* verb)
{
    if (verb[0] == '-') {
        fprintf(stderr, "Refusing the verb '%s': a verb may not begin with '-'\n", verb);
        return false;
    }
    bool word = verb[0] != '\0';
    for (const char* c = verb; word && *c != '\0'; ++c)
        word = isVerbCharacter(*c);
    if (!word)
        fprintf(stderr, "Refusing the verb '%s': a verb is one word of letters, digits, '-' and '_'\n", verb);
    return word;
}

// Where the caller closed one of the standard descriptors, the next file opened would take its
// number and receive what is meant for that stream.
bool openStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && open("/dev/null", O_RDWR) != fd)
            return false;
    }
    return true;
}

// The started program runs as the launcher's owner: it gets a known state, as sudo gives it,
// and nothing of the caller's but the verb. An ignored signal, a blocked one or an open
// descriptor would otherwise pass through execve to it.
bool resetProcessState()
{
    umask(022);
    if (chdir("/") != 0 || close_range(3, ~0U, 0) != 0)
        return false;
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    // SIGKILL, SIGSTOP and the signals the C library keeps for itself refuse; nothing to reset there.
    for (int signal = 1; signal < NSIG; ++signal)
        sigaction(signal, &byDefault, nullptr);
    sigset_t none;
    sigemptyset(&none);
    if (sigprocmask(SIG_SETMASK, &none, nullptr) != 0)
        return false;
    // The caller's supplementary groups are dropped, so that the launcher's privilege hands
    // on none of them, and with ids other than the caller's nothing is started with groups
    // it could not drop. Run with the caller's own ids (the test variant, an installation
    // without the set-user-ID bit) it has no privilege to hand on: groups that an
    // unprivileged caller may not drop are the caller's own, and stay.
    gid_t group = getegid();
    bool callersOwnIds = getuid() == geteuid() && getgid() == group;
    if (getgroups(0, nullptr) != 0 && setgroups(0, nullptr) != 0 && !callersOwnIds)
        return false;
    return setresgid(group, group, group) == 0;
}

// Replaces the process with the program; returns only when nothing could be started.
int start(const char* path, const char* verb, const char* service)
{
    if (verb == nullptr || !verbAccepted(verb))
        return kNotStarted;
    // A plain setuid by an owner other than root moves only the effective id; the real and saved
    // ids would stay the caller's, for the started program to see and to switch back to.
    uid_t owner = geteuid();
    if (resetProcessState() && setresuid(owner, owner, owner) == 0) {
        const char* arguments[] = { path, verb, service, nullptr };
        char* const noEnvironment[] = { nullptr };
        execve(path, const_cast<char* const*>(arguments), noEnvironment);
    }
    fprintf(stderr, "Couldn't start '%s': %s\n", path, strerror(errno));
    return kNotStarted;
}

} // namespace

int main(int argc, char** argv)
{
    // Without a program name there is no verb to take from it.
    if (argc < 1 || argv[0] == nullptr)
        return kNotStarted;
    if (!openStandardDescriptors())
        return kNotStarted;
    const char* name = argv[0];
    const char* first = argc > 1 ? argv[1] : nullptr;
    const char* second = argc > 2 ? argv[2] : nullptr;

    if (first == nullptr)
        return start(kSystemStarterPath, verbFromName(name), kMediaGeneratorService);
    if (strcasecmp(first, "clearlog") == 0)
        return second != nullptr ? clearLog(second) : 0;
    if (strcasecmp(first, "apachectl") == 0) {
        return start(kApachectlPath, second != nullptr ? second : verbFromName(name), nullptr);
    }
    if (strcasecmp(first, "sysmon") == 0) {
        return start(
            kSystemStarterPath, second != nullptr ? second : verbFromName(name), kSystemMonitorService);
    }
    return start(kSystemStarterPath, first, kMediaGeneratorService);
}
