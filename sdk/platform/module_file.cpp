// Linux only: the loader's link map names shared libraries, but not the main program.
#include "platform/module_file.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

int CuPlatformModuleFilePath(const void* address, char* buffer, std::size_t size)
{
    Dl_info info;
    link_map* module = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr)
        return -1;
    if (module->l_name[0] == '\0') {
        // glibc reports argv[0] for the main program, which need not be a path at all.
        ssize_t length = readlink("/proc/self/exe", buffer, size);
        if (length < 0 || static_cast<std::size_t>(length) >= size)
            return -1;
        buffer[length] = '\0';
        return static_cast<int>(length);
    }
    std::size_t length = std::strlen(info.dli_fname);
    if (length >= size)
        return -1;
    std::memcpy(buffer, info.dli_fname, length + 1);
    return static_cast<int>(length);
}
