// The benchmark's link: a TUN device in each of two network namespaces and every packet carried
// from one to the other after half a round-trip time, or dropped at the loss rate (the kernel
// here has no netem). Prints "ready" once both devices ("link0") exist; reads lines
// "RTT_MS LOSS_PCT" on standard input and answers each with "link RTT_MS LOSS_PCT" once it
// holds for the packets that follow; prints "syn NS" (steady clock, ns) for each TCP SYN that
// comes from the first namespace, so the benchmark sees when the program's connection starts.
// Ends at the end of its input.
//
//   link_relay /proc/PID_A/ns/net /proc/PID_B/ns/net
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void fail(const std::string &what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// A TUN device named link0 in the network namespace of `nsPath`, which the process then stays in.
int openTun(const char *nsPath)
{
    const int ns = open(nsPath, O_RDONLY | O_CLOEXEC);
    if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
        fail(std::string("entering ") + nsPath);
    }
    close(ns);
    const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail("/dev/net/tun");
    }
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "link0", IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &request) != 0) {
        fail("TUNSETIFF");
    }
    return fd;
}

bool isTcpSyn(const std::vector<std::uint8_t> &packet)
{
    std::size_t tcp = 0;
    if (packet.size() >= 20 && packet[0] >> 4 == 4 && packet[9] == 6) {
        tcp = (packet[0] & 0x0fU) * 4U;
    } else if (packet.size() >= 40 && packet[0] >> 4 == 6 && packet[6] == 6) {
        tcp = 40;
    } else {
        return false;
    }
    if (packet.size() < tcp + 14) {
        return false;
    }
    const std::uint8_t flags = packet[tcp + 13];
    return (flags & 0x02U) != 0 && (flags & 0x10U) == 0;
}

struct Packet {
    std::vector<std::uint8_t> bytes;
    Clock::time_point due;
};

// One way of the link. The delay is the same for every packet, so the queue stays in order.
struct Direction {
    int from;
    int to;
    bool reportSyn;
    std::deque<Packet> queue;
};

class Link {
public:
    void set(double rttMs, double lossPct)
    {
        oneWay_ = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(rttMs / 2.0));
        loss_ = lossPct / 100.0;
    }

    void take(Direction &direction)
    {
        for (;;) {
            const ssize_t n = read(direction.from, buffer_.data(), buffer_.size());
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    return;
                }
                fail("reading a packet");
            }
            std::vector<std::uint8_t> bytes(buffer_.begin(), buffer_.begin() + n);
            const auto now = Clock::now();
            if (direction.reportSyn && isTcpSyn(bytes)) {
                std::printf("syn %lld\n",
                            static_cast<long long>(
                                std::chrono::nanoseconds(now.time_since_epoch()).count()));
                std::fflush(stdout);
            }
            if (loss_ > 0 && chance_(random_) < loss_) {
                continue;
            }
            direction.queue.push_back({std::move(bytes), now + oneWay_});
        }
    }

    // Writes what is due; returns when the next packet is due (or max()).
    static Clock::time_point send(Direction &direction)
    {
        const auto now = Clock::now();
        while (!direction.queue.empty() && direction.queue.front().due <= now) {
            const Packet &packet = direction.queue.front();
            // A full device queue drops the packet, as a full link would.
            (void)!write(direction.to, packet.bytes.data(), packet.bytes.size());
            direction.queue.pop_front();
        }
        return direction.queue.empty() ? Clock::time_point::max() : direction.queue.front().due;
    }

private:
    Clock::duration oneWay_{};
    double loss_ = 0;
    std::array<std::uint8_t, 65536> buffer_{};
    std::mt19937 random_{25};
    std::uniform_real_distribution<double> chance_{0.0, 1.0};
};

// Applies each whole "RTT_MS LOSS_PCT" line; false at the end of input.
bool readControl(Link &link, std::string &pending)
{
    std::array<char, 256> chunk{};
    const ssize_t n = read(STDIN_FILENO, chunk.data(), chunk.size());
    if (n == 0) {
        return false;
    }
    if (n < 0) {
        return errno == EINTR || errno == EAGAIN;
    }
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::istringstream line(pending.substr(0, end));
        pending.erase(0, end + 1);
        double rtt = 0;
        double loss = 0;
        if (!(line >> rtt >> loss) || rtt < 0 || loss < 0 || loss > 100) {
            throw std::runtime_error("expected RTT_MS LOSS_PCT");
        }
        link.set(rtt, loss);
        std::printf("link %g %g\n", rtt, loss);
        std::fflush(stdout);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    try {
        if (argc != 3) {
            std::cerr << "usage: link_relay NETNS_A NETNS_B\n";
            return 2;
        }
        Direction aToB{openTun(argv[1]), -1, true, {}};
        Direction bToA{openTun(argv[2]), aToB.from, false, {}};
        aToB.to = bToA.from;
        std::printf("ready\n");
        std::fflush(stdout);

        Link link;
        std::string pending;
        for (;;) {
            const auto next = std::min(Link::send(aToB), Link::send(bToA));
            timespec timeout{};
            if (next != Clock::time_point::max()) {
                const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::max(next - Clock::now(), Clock::duration::zero()));
                timeout.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
                timeout.tv_nsec = static_cast<long>(wait.count() % 1000000000);
            }
            std::array<pollfd, 3> fds{
                {{STDIN_FILENO, POLLIN, 0}, {aToB.from, POLLIN, 0}, {bToA.from, POLLIN, 0}}};
            if (ppoll(fds.data(), fds.size(), next == Clock::time_point::max() ? nullptr : &timeout,
                      nullptr) < 0 &&
                errno != EINTR) {
                fail("poll");
            }
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0 && !readControl(link, pending)) {
                return 0;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                link.take(aToB);
            }
            if ((fds[2].revents & POLLIN) != 0) {
                link.take(bToA);
            }
        }
    } catch (const std::exception &e) {
        std::cerr << "link_relay: " << e.what() << '\n';
        return 1;
    }
}
