// The tessun-sim program: listening lines, one meter per endpoint, frames over both kinds of
// socket, and an orderly end on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "meterlink/frame.h"
#include "tests/sim/frame_client.h"

namespace tessun::simtest {
namespace {

// Runs the real program as a child process with its standard output on a pipe. ReadLine follows
// the output, Stop and Wait collect the exit status, and the destructor kills and reaps a child
// that is still running, so a failed assertion leaves no process behind.
class SimProcess {
public:
    explicit SimProcess(const std::vector<std::string>& args) {
        int out[2];
        if (pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            std::vector<char*> argv{const_cast<char*>(TESSUN_SIM_PATH)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(TESSUN_SIM_PATH, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process, and 127 cannot be mistaken for the program's own 0 or
            // 2.
            _exit(127);
        }
        // The parent must give up its copy of the write end, or read would never report end of
        // file after the child exits.
        close(out[1]);
        out_ = out[0];
    }
    ~SimProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
    }

    // The next line of standard output, waiting at most a few seconds.
    std::string ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            // A single read may bring several lines or part of one, so the rest stays in pending_
            // for the next call, and a line already there is returned without touching the pipe.
            const size_t newline = pending_.find('\n');
            if (newline != std::string::npos) {
                std::string line = pending_.substr(0, newline);
                pending_.erase(0, newline + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            // Waits 100 ms at a time so that the deadline above is checked again even when the
            // child prints nothing.
            if (poll(&p, 1, 100) <= 0) continue;
            char buffer[256];
            const ssize_t n = read(out_, buffer, sizeof buffer);
            // End of file or an error ends the wait early; the caller gets an empty string, the
            // same as after a time-out.
            if (n <= 0) break;
            pending_.append(buffer, static_cast<size_t>(n));
        }
        return {};
    }

    // The exit status after the signal, or -1 when it did not end within a few seconds.
    int Stop(int signal) {
        kill(pid_, signal);
        return Wait();
    }
    pid_t Pid() const { return pid_; }
    int Wait() {
        // Polls 500 times with 10 ms between, about five seconds, because a plain waitpid would
        // hang the test on a child that does not end.
        for (int k = 0; k < 500; ++k) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                // A reaped process id may be reused by the system, so it is forgotten here and the
                // destructor sends it no signal.
                pid_ = -1;
                // Death by a signal also counts as -1, so an expected 0 proves that the program
                // handled the signal and left by itself.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// A blocking client with a time-out: one request, one whole answer frame.
std::vector<uint8_t> AskOnce(const std::string& endpoint, const std::vector<uint8_t>& request) {
    int fd = -1;
    if (endpoint.rfind("tcp:", 0) == 0) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(std::stoi(endpoint.substr(endpoint.rfind(':') + 1))));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    } else {
        fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Drops the five characters of "unix:". Copying one byte less than the zeroed field holds
        // keeps the path terminated.
        std::strncpy(a.sun_path, endpoint.substr(5).c_str(), sizeof a.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    }
    timeval timeout{3, 0};
    // The limit holds for each recv; when it passes, recv fails, the loop ends and the answer
    // stays empty.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const auto frame = Frame(request);
    // Without MSG_NOSIGNAL, a peer that has already closed would raise SIGPIPE and end the whole
    // test program.
    send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    FrameAssembler assembler;
    std::vector<uint8_t> answer;
    uint8_t buffer[200];
    for (;;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        // A stream socket may split a frame over several reads, so the pieces are fed in until the
        // assembler reports a whole one.
        if (assembler.Feed(buffer, static_cast<size_t>(n))) {
            answer.assign(assembler.Payload(), assembler.Payload() + assembler.PayloadLength());
            break;
        }
    }
    close(fd);
    return answer;
}

struct Listening {
    std::string endpoint;
    std::string address;
};

// Splits a line into the word "listening", the endpoint as actually bound and the meter's address.
// On an empty line the check fails and the fields stay empty.
Listening ParseListening(const std::string& line) {
    std::istringstream in(line);
    std::string word;
    Listening l;
    in >> word >> l.endpoint >> l.address;
    EXPECT_EQ(word, "listening") << line;
    return l;
}

TEST(SimProgram, ListensOnEveryEndpointAndServesOneMeterEach) {
    // The process id in the folder name keeps test runs at the same time from sharing a socket
    // path.
    const auto folder = std::filesystem::temp_directory_path() / ("tessun-sim-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string unixPath = (folder / "meter.sock").string();
    SimProcess sim({"tcp:127.0.0.1:0", "unix:" + unixPath, "--history-days", "2", "--firmware", "01.0A", "--name",
                    "居間"});
    const Listening tcp = ParseListening(sim.ReadLine());
    const Listening local = ParseListening(sim.ReadLine());
    EXPECT_EQ(tcp.endpoint.rfind("tcp:127.0.0.1:", 0), 0u);
    EXPECT_NE(tcp.endpoint, "tcp:127.0.0.1:0") << "the picked port is reported";
    EXPECT_EQ(local.endpoint, "unix:" + unixPath);
    EXPECT_EQ(tcp.address.size(), 12u);
    EXPECT_NE(tcp.address, local.address);

    for (const Listening& l : {tcp, local}) {
        // An answer repeats the command byte, then carries a status, 0 for accepted, and then the
        // data; the data byte 0 here means normal mode.
        EXPECT_EQ(AskOnce(l.endpoint, {14}), (std::vector<uint8_t>{14, 0, 0})) << l.endpoint;
        // The version comes back minor byte first, so 01.0A reads 0x0A, 0x01.
        EXPECT_EQ(AskOnce(l.endpoint, {11}), (std::vector<uint8_t>{11, 0, 0x0A, 0x01})) << l.endpoint;
        // Reads 4 bytes at 0x7F00, with address and length sent low byte first. The answer repeats
        // both before the data, which is the name in UTF-16, low byte first: 居 is U+5C45 and 間 is
        // U+9593.
        const auto name = AskOnce(l.endpoint, {7, 0x00, 0x7F, 4, 0});
        EXPECT_EQ(name, (std::vector<uint8_t>{7, 0, 0x00, 0x7F, 4, 0, 0x45, 0x5C, 0x93, 0x95})) << l.endpoint;
        const auto header = AskOnce(l.endpoint, {7, 0, 0, 128, 0});
        ASSERT_EQ(header.size(), 134u);
        // The first 6 bytes are command, status, address and length, so memory offset 0x04 + 16
        // lies at index 26. Two days of 1440 minutes make 2880.
        EXPECT_EQ(header[6 + 0x04 + 16] | header[6 + 0x04 + 17] << 8, 2880) << "two days fill the minute ring";
    }
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
    EXPECT_FALSE(std::filesystem::exists(unixPath)) << "the socket file is removed";
    std::filesystem::remove_all(folder);
}

// The voluntary context switches of a process so far: each is one sleep that ended.
long Wakeups(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    }
    return -1;
}

// An idle simulator sleeps until a socket or its next timed event needs it: over half a second
// with nothing connected it wakes a few times at most, where stepping every 5 ms wakes about 100.
TEST(SimProgram, AnIdleSimulatorSleeps) {
    SimProcess sim({"tcp:127.0.0.1:0", "tcp:127.0.0.1:0"});
    const Listening first = ParseListening(sim.ReadLine());
    // Waits for the second meter's line too, so that start-up is over before any wake-up is
    // counted.
    ASSERT_FALSE(sim.ReadLine().empty());
    EXPECT_EQ(AskOnce(first.endpoint, {14}), (std::vector<uint8_t>{14, 0, 0})) << "it answers when asked";
    // Taken after the first exchange, so that answering it is not charged to the idle time.
    const long before = Wakeups(sim.Pid());
    ASSERT_GE(before, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(Wakeups(sim.Pid()) - before, 5);
    EXPECT_EQ(AskOnce(first.endpoint, {11}).size(), 4u) << "and still answers after sleeping";
    EXPECT_EQ(sim.Stop(SIGTERM), 0);
}

TEST(SimProgram, BadCommandLineExitsWithUsage) {
    SimProcess sim({"--history-days", "x", "tcp:127.0.0.1:0"});
    // Status 2 tells a refused command line from a failed start (127) and from a program that kept
    // running (-1).
    EXPECT_EQ(sim.Wait(), 2);
}

TEST(SimProgram, SigintEndsItToo) {
    SimProcess sim({"tcp:127.0.0.1:0"});
    // The signal may go out only once the program is up: before that, SIGINT would kill the child
    // by default and Stop would return -1.
    ASSERT_FALSE(sim.ReadLine().empty());
    EXPECT_EQ(sim.Stop(SIGINT), 0);
}

}  // namespace
}  // namespace tessun::simtest
