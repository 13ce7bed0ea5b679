// Starts one program under the X server of $DISPLAY and times it from exec:
//   first_frame_ms  the first frame drawn into its mapped window
//   status_ms       (--status) the first frame, after the program's console record line
//                   ("ActivationData{...}"), that shows the status message
//   rss_kib         resident memory at the moment measured last (status, else first frame)
//   idle_ticks      CPU ticks (utime + stime, all threads) over the idle period after it
//   idle_wakeups    context switches of all its threads over that period
//   idle_frames     frames drawn over that period
//   exec_ns         the moment of exec on the steady clock, in ns (the link mode's relay reports
//                   the program's first packet on the same clock)
//   main_ms, app_ms, shown_ms, proxy_ms, tls_ms, sent_ms, last_byte_ms
//                   the moments the program's benchmark build traces on its standard output
//                   ("trace MOMENT NS", the steady clock; the first line of each): main
//                   entered, the application object made, the window shown, the proxy query
//                   answered, the connection up (TLS done), the request sent, the reply's last
//                   byte; NA when not traced
// and prints them as one line of name=value pairs. The program is ended afterwards.
//
// With --reply it starts a program without a window (bench/bare_get) and prints
//   reply_ms        the moment its line "reply ..." came, which it writes once it has the
//                   whole reply
//   exec_ns         as above, and the traced moments as above
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "frame_watcher.h"
#include "process_stats.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto startDeadline = std::chrono::seconds(30);
constexpr const char *recordLineStart = "ActivationData{";
constexpr const char *replyLineStart = "reply ";

struct Options {
    bool status = false;
    bool reply = false;
    bool verbose = false;
    std::chrono::milliseconds idle{10000};
    std::vector<char *> command;
};

Options parse(int argc, char *argv[])
{
    Options options;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string arg = argv[i];
        if (arg == "--status") {
            options.status = true;
        } else if (arg == "--reply") {
            options.reply = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--idle" && i + 1 < argc) {
            options.idle =
                std::chrono::milliseconds(static_cast<long long>(std::stod(argv[++i]) * 1000.0));
        } else {
            throw std::runtime_error("unknown argument " + arg);
        }
    }
    for (++i; i < argc; ++i) {
        options.command.push_back(argv[i]);
    }
    if (options.command.empty()) {
        throw std::runtime_error("usage: bench_probe [--status | --reply] [--idle SECONDS] "
                                 "[--verbose] -- PROGRAM [ARGS...]");
    }
    options.command.push_back(nullptr);
    return options;
}

// The child's standard output goes to `out`; its other streams are inherited.
pid_t launch(const std::vector<char *> &command, int out)
{
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        dup2(out, STDOUT_FILENO);
        execv(command[0], command.data());
        std::perror("execv");
        _exit(127);
    }
    return pid;
}

void end(pid_t pid)
{
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

double millisecondsSince(Clock::time_point start, Clock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at - start).count();
}

// A line may arrive in pieces; only whether its start has been seen matters. Each line that is
// waited for is written whole in one write.
class ConsoleReader {
public:
    explicit ConsoleReader(int fd) : fd_(fd) {}

    // False at end of file.
    bool read()
    {
        std::array<char, 4096> chunk{};
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n <= 0) {
            return n < 0 && errno == EINTR;
        }
        text_.append(chunk.data(), static_cast<std::size_t>(n));
        return true;
    }

    [[nodiscard]] bool saw(const char *lineStart) const
    {
        return text_.find(lineStart) != std::string::npos;
    }

    // The first line "trace MOMENT NS": NS.
    [[nodiscard]] std::optional<long long> traced(const std::string &moment) const
    {
        const std::string lineStart = "trace " + moment + ' ';
        for (std::size_t at = 0; at < text_.size();) {
            if (text_.compare(at, lineStart.size(), lineStart) == 0) {
                return std::stoll(text_.substr(at + lineStart.size()));
            }
            const std::size_t end = text_.find('\n', at);
            if (end == std::string::npos) {
                break;
            }
            at = end + 1;
        }
        return std::nullopt;
    }

private:
    int fd_;
    std::string text_;
};

long long nanoseconds(Clock::time_point at)
{
    return static_cast<long long>(std::chrono::nanoseconds(at.time_since_epoch()).count());
}

// The traced moments as name=value pairs, ms from exec.
std::string tracedMoments(const ConsoleReader &console, Clock::time_point start)
{
    std::string pairs;
    for (const auto &[moment, name] :
         {std::pair{"main", "main_ms"}, std::pair{"app", "app_ms"}, std::pair{"shown", "shown_ms"},
          std::pair{"proxy", "proxy_ms"}, std::pair{"tls", "tls_ms"}, std::pair{"sent", "sent_ms"},
          std::pair{"reply", "last_byte_ms"}}) {
        const std::optional<long long> ns = console.traced(moment);
        std::array<char, 64> value{};
        if (ns) {
            std::snprintf(value.data(), value.size(), "%.1f",
                          static_cast<double>(*ns - nanoseconds(start)) / 1e6);
        } else {
            std::snprintf(value.data(), value.size(), "NA");
        }
        pairs += std::string(pairs.empty() ? "" : " ") + name + '=' + value.data();
    }
    return pairs;
}

struct Result {
    Clock::time_point start;
    std::optional<double> firstFrameMs;
    std::optional<double> statusMs;
    long long rssKiB = 0;
    long long idleTicks = 0;
    long long idleWakeups = 0;
    int idleFrames = 0;
    std::string traced;
};

// A program started with its standard output on a pipe: when, its pid, the pipe's read end.
struct Launched {
    Clock::time_point start;
    pid_t pid;
    int consoleFd;
};

Launched launchWithConsole(const Options &options)
{
    std::array<int, 2> pipeFds{};
    if (pipe(pipeFds.data()) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    const Clock::time_point start = Clock::now();
    const pid_t pid = launch(options.command, pipeFds[1]);
    close(pipeFds[1]);
    return {.start = start, .pid = pid, .consoleFd = pipeFds[0]};
}

Result measure(const Options &options, bench::FrameWatcher &watcher)
{
    const auto [start, pid, consoleFd] = launchWithConsole(options);
    ConsoleReader console(consoleFd);

    Result result;
    result.start = start;
    std::optional<bench::ProcessSample> idleStart;
    Clock::time_point idleEnd = start + startDeadline;
    bool consoleOpen = true;
    try {
        for (;;) {
            const auto now = Clock::now();
            if (now >= idleEnd) {
                break;
            }
            std::array<pollfd, 2> fds{{{watcher.fd(), POLLIN, 0}, {consoleFd, POLLIN, 0}}};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(idleEnd - now);
            const int ready = poll(fds.data(), consoleOpen ? 2 : 1, static_cast<int>(wait.count()));
            if (ready < 0 && errno != EINTR) {
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            }
            // The console first: a record line written before a frame is known before it.
            if (consoleOpen && (fds[1].revents & (POLLIN | POLLHUP)) != 0) {
                consoleOpen = console.read();
            }
            for (const xcb_window_t window : watcher.takeFrames()) {
                const auto at = Clock::now();
                if (options.verbose) {
                    std::cerr << "frame in 0x" << std::hex << window << std::dec << " at "
                              << millisecondsSince(start, at) << " ms\n";
                }
                if (idleStart) {
                    ++result.idleFrames;
                    continue;
                }
                if (!result.firstFrameMs) {
                    result.firstFrameMs = millisecondsSince(start, at);
                }
                if (options.status) {
                    if (!(console.saw(recordLineStart) && watcher.showsMessage(window))) {
                        continue;
                    }
                    result.statusMs = millisecondsSince(start, at);
                }
                // The moment measured last: memory now, then the idle period.
                idleStart = bench::sampleProcess(pid);
                result.rssKiB = idleStart->rssKiB;
                idleEnd = at + options.idle;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                throw std::runtime_error("the program ended early");
            }
        }
        if (!idleStart) {
            throw std::runtime_error(result.firstFrameMs ? "no status on screen in time"
                                                         : "no frame in time");
        }
        const bench::ProcessSample idleEndSample = bench::sampleProcess(pid);
        result.idleTicks = idleEndSample.cpuTicks - idleStart->cpuTicks;
        result.idleWakeups = bench::wakeupsBetween(*idleStart, idleEndSample);
    } catch (...) {
        end(pid);
        close(consoleFd);
        throw;
    }
    end(pid);
    result.traced = tracedMoments(console, start);
    close(consoleFd);
    return result;
}

struct Reply {
    Clock::time_point start;
    double replyMs = 0;
    std::string traced;
};

// --reply: from exec to the program's reply line.
Reply measureReply(const Options &options)
{
    const auto [start, pid, consoleFd] = launchWithConsole(options);
    ConsoleReader console(consoleFd);
    const Clock::time_point deadline = start + startDeadline;
    try {
        while (!console.saw(replyLineStart)) {
            const auto now = Clock::now();
            if (now >= deadline) {
                throw std::runtime_error("no reply in time");
            }
            pollfd fd{consoleFd, POLLIN, 0};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
            if (poll(&fd, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR) {
                throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
            }
            if ((fd.revents & (POLLIN | POLLHUP)) != 0 && !console.read()) {
                throw std::runtime_error("the program ended without a reply");
            }
        }
    } catch (...) {
        end(pid);
        close(consoleFd);
        throw;
    }
    const Reply reply{.start = start,
                      .replyMs = millisecondsSince(start, Clock::now()),
                      .traced = tracedMoments(console, start)};
    end(pid);
    close(consoleFd);
    return reply;
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        const Options options = parse(argc, argv);
        if (options.reply) {
            const Reply reply = measureReply(options);
            std::printf("reply_ms=%.1f exec_ns=%lld %s\n", reply.replyMs, nanoseconds(reply.start),
                        reply.traced.c_str());
            return 0;
        }
        bench::FrameWatcher watcher;
        const Result result = measure(options, watcher);
        std::printf("first_frame_ms=%.1f status_ms=%s rss_kib=%lld idle_ticks=%lld "
                    "idle_wakeups=%lld idle_frames=%d exec_ns=%lld %s\n",
                    *result.firstFrameMs,
                    result.statusMs ? std::to_string(*result.statusMs).c_str() : "NA",
                    result.rssKiB, result.idleTicks, result.idleWakeups, result.idleFrames,
                    nanoseconds(result.start), result.traced.c_str());
        return 0;
    } catch (const std::exception &e) {
        std::cerr << "bench_probe: " << e.what() << '\n';
        return 1;
    }
}
