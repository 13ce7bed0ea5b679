// Reading a process's CPU time, memory and threads' context switches from /proc.
#include "process_stats.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The number after "<name>:" in a /proc status file, or -1.
long long statusField(const std::string &status, const std::string &name)
{
    const auto at = status.find(name + ":");
    if (at == std::string::npos) {
        return -1;
    }
    return std::stoll(status.substr(at + name.size() + 1));
}

long long threadSwitches(const std::filesystem::path &statusFile)
{
    const std::string status = readFile(statusFile);
    return statusField(status, "voluntary_ctxt_switches") +
           statusField(status, "nonvoluntary_ctxt_switches");
}

// utime and stime are fields 14 and 15 of /proc/PID/stat; the command name (field 2) may
// hold spaces and parentheses, so counting starts after its closing parenthesis.
long long cpuTicks(const std::string &stat)
{
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) {
        values.push_back(value);
    }
    constexpr std::size_t utimeIndex = 14 - 3;
    if (values.size() <= utimeIndex + 1) {
        throw std::runtime_error("unexpected /proc stat line");
    }
    return std::stoll(values[utimeIndex]) + std::stoll(values[utimeIndex + 1]);
}

} // namespace

ProcessSample sampleProcess(pid_t pid)
{
    const std::filesystem::path proc = "/proc/" + std::to_string(pid);
    ProcessSample sample;
    sample.cpuTicks = cpuTicks(readFile(proc / "stat"));
    sample.rssKiB = statusField(readFile(proc / "status"), "VmRSS");
    for (const auto &task : std::filesystem::directory_iterator(proc / "task")) {
        try {
            sample.switches[static_cast<pid_t>(std::stol(task.path().filename().string()))] =
                threadSwitches(task.path() / "status");
        } catch (const std::runtime_error &) {
            // The thread ended while the list was read.
        }
    }
    return sample;
}

long long wakeupsBetween(const ProcessSample &before, const ProcessSample &after)
{
    long long total = 0;
    for (const auto &[tid, count] : after.switches) {
        const auto earlier = before.switches.find(tid);
        total += earlier == before.switches.end() ? count : count - earlier->second;
    }
    return total;
}

} // namespace bench
