// The tessun program: it only chooses, by its arguments, the program that this start becomes
// (exec: the same process, the same arguments): tessun-service for --help, --version,
// --list-meters and --headless, tessun-window for every start with a window. It links no
// library beside the C library, so that the hand-over costs the start almost nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

bool NamesModeWithoutWindow(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        for (const char* name : {"-h", "--help", "-v", "--version", "--list-meters", "--headless"})
            if (std::strcmp(argv[i], name) == 0) return true;
    }
    return false;
}

// Beside this program in the build folder, else where the install puts it.
bool ProgramPath(const char* name, char* path, size_t size) {
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return false;
    self[length] = '\0';
    char* slash = std::strrchr(self, '/');
    if (!slash) return false;
    *slash = '\0';
    if (std::snprintf(path, size, "%s/%s", self, name) >= static_cast<int>(size)) return false;
    if (::access(path, X_OK) == 0) return true;
    return std::snprintf(path, size, "%s/%s/%s", self, TESSUN_PROGRAMS_FROM_BIN, name) < static_cast<int>(size);
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = NamesModeWithoutWindow(argc, argv) ? "tessun-service" : "tessun-window";
    char path[4096];
    if (ProgramPath(name, path, sizeof path)) ::execv(path, argv);
    std::fprintf(stderr, "tessun: cannot start %s: %s\n", name, std::strerror(errno));
    return 1;
}
