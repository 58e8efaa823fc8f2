// Linux stand-in for an open that refuses descriptors' links: openat2, which glibc 2.36
// does not wrap, with RESOLVE_NO_MAGICLINKS.
#include "platform/descriptor_links.h"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

int CuPlatformOpenatRefusingDescriptorLinks(int directory, const char* path, int flags)
{
    open_how how {};
    how.flags = static_cast<unsigned>(flags);
    how.resolve = RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(syscall(SYS_openat2, directory, path, &how, sizeof how));
}
