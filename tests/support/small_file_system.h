// A file system of a few pages for saves that must meet a full disk: a tmpfs mounted on a folder
// in a mount namespace of the test process's own, so that it is gone with the process and no
// other program sees it. Mounting needs root (CAP_SYS_ADMIN); without it Reason() says why.
#pragma once

#include <cstddef>
#include <string>

namespace tessun::test {

class SmallFileSystem {
public:
    // Mounts a tmpfs of that size on folder, which must exist. Call it from the thread that does
    // the writing and starts the programs that should see it (the test's main thread).
    explicit SmallFileSystem(std::string folder, size_t bytes = 64 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    // Why the file system could not be mounted.
    const std::string& Reason() const { return reason_; }
    // Fills the space that is left with one file of that name in the folder; true when a write of
    // one more byte fails for want of space.
    bool Fill(const std::string& name = "filler");

private:
    std::string folder_;
    bool mounted_ = false;
    std::string reason_;
};

}  // namespace tessun::test
