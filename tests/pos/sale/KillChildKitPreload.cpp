// Preloaded into the kill tests' children and their isql-fb runs (LD_PRELOAD): the embedded
// Firebird engine looks for the ICU libraries by trying every version it knows, some two hundred
// names, each a failed dlopen that maps the linker's cache again, twice in every process. Here a
// name of an ICU library that no library folder holds fails at once, on a path that does not
// exist (so dlerror() tells why, as it would); the installed version loads as before.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace {

using DlopenFn = void* (*)(const char*, int);

DlopenFn RealDlopen()
{
    static const DlopenFn real = reinterpret_cast<DlopenFn>(dlsym(RTLD_NEXT, "dlopen"));
    return real;
}

bool IsIcuName(const char* name)
{
    return std::strncmp(name, "libicu", 6) == 0 && std::strstr(name, ".so") != nullptr;
}

// The ICU libraries the library folders hold, by file name; empty when none was found (then
// every name goes to the linker as it is).
const std::set<std::string>& InstalledIcu()
{
    static std::set<std::string> names;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string dirs = "/usr/local/lib:/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib64:/usr/lib64:/lib:/usr/lib";
        if (const char* extra = std::getenv("LD_LIBRARY_PATH"); extra && *extra)
            dirs = std::string(extra) + ':' + dirs;
        std::size_t from = 0;
        while (from <= dirs.size()) {
            const std::size_t to = std::min(dirs.find(':', from), dirs.size());
            const std::string dir = dirs.substr(from, to - from);
            from = to + 1;
            if (dir.empty())
                continue;
            if (DIR* d = ::opendir(dir.c_str())) {
                while (const dirent* e = ::readdir(d))
                    if (IsIcuName(e->d_name))
                        names.insert(e->d_name);
                ::closedir(d);
            }
        }
    });
    return names;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void* dlopen(const char* file, int mode)
{
    if (file && !std::strchr(file, '/') && IsIcuName(file)) {
        const auto& installed = InstalledIcu();
        if (!installed.empty() && !installed.count(file))
            return RealDlopen()((std::string("/nonexistent/") + file).c_str(), mode);
    }
    return RealDlopen()(file, mode);
}
