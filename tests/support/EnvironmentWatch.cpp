// Preloaded into the program by a test: each variable the process adds to its environment is
// told on standard error with the other threads running then (by name), since glibc's setenv may
// free the table a thread reading the environment holds.
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::string otherThreads()
{
    std::string names;
    const std::string self = std::to_string(::syscall(SYS_gettid));
    DIR *tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return "?";
    while (const dirent *e = ::readdir(tasks)) {
        if (e->d_name[0] == '.' || self == e->d_name)
            continue;
        char comm[64] = {};
        const std::string path = std::string("/proc/self/task/") + e->d_name + "/comm";
        if (FILE *f = std::fopen(path.c_str(), "r")) {
            if (std::fgets(comm, sizeof comm, f))
                comm[std::strcspn(comm, "\n")] = '\0';
            std::fclose(f);
        }
        names += names.empty() ? "" : ",";
        names += comm;
    }
    ::closedir(tasks);
    return names;
}

} // namespace

extern "C" int setenv(const char *name, const char *value, int overwrite)
{
    using Setenv = int (*)(const char *, const char *, int);
    static const auto real = reinterpret_cast<Setenv>(::dlsym(RTLD_NEXT, "setenv"));
    if (!std::getenv(name))
        std::fprintf(stderr, "environment: %s added beside [%s]\n", name, otherThreads().c_str());
    return real(name, value, overwrite);
}
