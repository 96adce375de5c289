/* Preloaded into every test process (kel_add_gtest sets LD_PRELOAD), and so into the children,
 * isql-fb and the loopback Firebird server they start.
 *
 * The Firebird 3 engine finds the system's ICU by trying several hundred versioned library names
 * ("libicuuc.so.4_19", "libicuuc.so.419", ...) with dlopen until one loads, once in every process
 * that starts the engine. Each name that does not exist costs the dynamic loader a mapping and
 * unmapping of its cache and a dozen failed opens: 1.5-2 s per process on a virtual machine where
 * those calls are slow, as much as the rest of a short test. Here a bare "libicu*" name that no
 * standard library folder (nor LD_LIBRARY_PATH) holds fails at once, through dlopen of a path
 * that cannot exist, so that dlerror() says so as before; every other call goes to dlopen as it
 * is. The engine then loads the same ICU as without this library. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char icu_names[16384];   /* "|name|name|...": the libicu* files present */
static int icu_found;           /* 0: no libicuuc seen, the names are not checked at all */
static int icu_overflow;        /* 1: too many names to list, the names are not checked at all */
static pthread_once_t icu_once = PTHREAD_ONCE_INIT;

static void add_folder(const char* dir, size_t len)
{
    char path[4096];
    if (len == 0 || len >= sizeof path)
        return;
    memcpy(path, dir, len);
    path[len] = 0;
    DIR* d = opendir(path);
    if (!d)
        return;
    size_t used = strlen(icu_names);
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (strncmp(e->d_name, "libicu", 6) != 0)
            continue;
        const size_t n = strlen(e->d_name);
        if (used + n + 2 >= sizeof icu_names) {
            icu_overflow = 1;
            break;
        }
        icu_names[used++] = '|';
        memcpy(icu_names + used, e->d_name, n);
        used += n;
        icu_names[used] = '|';
        icu_names[used + 1] = 0;
        ++used;
        if (strncmp(e->d_name, "libicuuc.so", 11) == 0)
            icu_found = 1;
    }
    closedir(d);
}

static void list_icu(void)
{
    icu_names[0] = 0;
    const char* env = getenv("LD_LIBRARY_PATH");
    while (env && *env) {
        const char* end = strchr(env, ':');
        const size_t len = end ? (size_t)(end - env) : strlen(env);
        add_folder(env, len);
        env = end ? end + 1 : NULL;
    }
    static const char* const folders[] = {"/usr/lib/x86_64-linux-gnu", "/lib/x86_64-linux-gnu", "/usr/local/lib",
                                          "/usr/lib64", "/lib64", "/usr/lib", "/lib", NULL};
    for (int i = 0; folders[i]; ++i)
        add_folder(folders[i], strlen(folders[i]));
}

void* dlopen(const char* file, int mode)
{
    static void* (*real_dlopen)(const char*, int);
    if (!real_dlopen) {
        void* next = dlsym(RTLD_NEXT, "dlopen");
        memcpy(&real_dlopen, &next, sizeof next);   /* a function pointer from dlsym, as POSIX allows */
    }
    if (file && strncmp(file, "libicu", 6) == 0 && !strchr(file, '/')) {
        pthread_once(&icu_once, list_icu);
        char key[512];
        if (icu_found && !icu_overflow && snprintf(key, sizeof key, "|%s|", file) < (int)sizeof key && !strstr(icu_names, key))
            return real_dlopen("/nonexistent/kel-test-icu-probe/libicu.so", mode);
    }
    return real_dlopen(file, mode);
}
