#include "tests/support/small_file_system.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tessun::test {
namespace {

std::string Failed(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// The process's own mount namespace, in which nothing mounted reaches the system's; made once.
const std::string& OwnMountNamespace() {
    static const std::string reason = []() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0) return Failed("unshare(CLONE_NEWNS) (needs root or CAP_SYS_ADMIN)", errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return Failed("making the mounts private", errno);
        return {};
    }();
    return reason;
}

// Writes chunks of the size until a write fails; the errno of that write.
int WriteUntilFailure(int fd, size_t chunk) {
    const std::string bytes(chunk, 'f');
    for (;;) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
    }
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::string folder, size_t bytes) : folder_(std::move(folder)) {
    reason_ = OwnMountNamespace();
    if (!reason_.empty()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tessun-test", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        reason_ = Failed("mounting a tmpfs", errno);
        return;
    }
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallFileSystem::Fill(const std::string& name) {
    if (!mounted_) return false;
    const std::string path = folder_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Whole pages first, then the bytes left in the last page.
    const bool full = WriteUntilFailure(fd, 4096) == ENOSPC && WriteUntilFailure(fd, 1) == ENOSPC;
    ::close(fd);
    return full;
}

}  // namespace tessun::test
