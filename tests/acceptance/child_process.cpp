/*
 * Runs a program by fork and exec with its output in a file, and follows it by polling. Start
 * records the process id; the other methods rest on Reap, which collects the exit status once and
 * keeps it in status_ for later calls.
 */
#include "tests/acceptance/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace tessun::acceptance {

ExecArrays::ExecArrays(const std::vector<std::string>& argv, const Environment& env) : argText_(argv) {
    for (const auto& [name, value] : env) envText_.push_back(name + "=" + value);
    for (auto& a : argText_) args_.push_back(a.data());
    args_.push_back(nullptr);
    // Pointers are taken only once envText_ is full: growing it could move the strings and leave
    // earlier pointers dangling.
    for (auto& e : envText_) envp_.push_back(e.data());
    envp_.push_back(nullptr);
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& outputPath, int keepFd) {
    ExecArrays arrays(argv, env);

    const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
        // Clears close-on-exec, which would otherwise close keepFd at execve.
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        ::setpgid(0, 0);  // its own group: a terminal's signals reach the test, not the program
        ::execve(arrays.Argv()[0], arrays.Argv(), arrays.Envp());
        ::_exit(127);
    }
    ::close(out);
    status_.reset();
    // True means only that the fork worked; a failed execve shows later as exit status 127.
    return pid_ > 0;
}

bool ChildProcess::Reap(bool block) {
    // The system may reuse a reaped id, so waitpid is not called again once status_ is set.
    if (pid_ <= 0 || status_) return status_.has_value();
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, block ? 0 : WNOHANG);
    if (done != pid_) return false;
    // A child ended by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

bool ChildProcess::Running() { return pid_ > 0 && !Reap(false); }

std::optional<int> ChildProcess::WaitExit(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Reap(false)) {
        // Tested after Reap, so a timeout of 0 still polls once.
        if (pid_ <= 0 || std::chrono::steady_clock::now() >= end) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
}

void ChildProcess::Stop() {
    if (!Running()) return;
    ::kill(pid_, SIGTERM);
    if (WaitExit(3000)) return;
    ::kill(pid_, SIGKILL);
    Reap(true);
}

}  // namespace tessun::acceptance
