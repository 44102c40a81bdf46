// A program an acceptance test starts: its own environment, its output in a file, and ended
// by its own process id when the test is done with it.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessun::acceptance {

using Environment = std::map<std::string, std::string>;

// The null-terminated argument and environment arrays that exec and spawn take, valid while
// this lives.
class ExecArrays {
public:
    ExecArrays(const std::vector<std::string>& argv, const Environment& env);
    char* const* Argv() { return args_.data(); }
    char* const* Envp() { return envp_.data(); }

private:
    std::vector<std::string> argText_;
    std::vector<std::string> envText_;
    std::vector<char*> args_;
    std::vector<char*> envp_;
};

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess() { Stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (a path) with exactly env; standard output and error go to outputPath.
    // keepFd stays open in the child under its own number (Xvfb's -displayfd).
    bool Start(const std::vector<std::string>& argv, const Environment& env, const std::string& outputPath,
               int keepFd = -1);
    bool Running();
    // The process's id while it runs, else -1.
    pid_t Pid() { return Running() ? pid_ : -1; }
    // The exit status once the process ended within timeoutMs; a signal counts as 128 + number.
    std::optional<int> WaitExit(int timeoutMs);
    // SIGTERM, then SIGKILL if it has not ended within a few seconds.
    void Stop();

private:
    bool Reap(bool block);

    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace tessun::acceptance
