// Opening a name while refusing the links that lead to open descriptors (/proc/self/fd/N,
// and /dev/stdout through it), which only the kernel can tell from other links. Nothing
// else lives here.
#pragma once

// Opens path from directory as openat does with flags (without O_CREAT), except that a
// walk passing a link to a descriptor fails with ELOOP, as a walk through too many links
// does; ENOSYS where the kernel cannot tell such links.
int CuPlatformOpenatRefusingDescriptorLinks(int directory, const char* path, int flags);
