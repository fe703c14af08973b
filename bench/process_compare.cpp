// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-process comparisons, run by `make bench` after the micro-benchmarks:
//
//   corvinel_bench_process fetch RUNS CONVERSION
//       One conversion's four retrievals through our core (CONVERSION, see
//       conversion_main.cpp) against the curl command-line tool fetching the
//       same four addresses with the same trust, both against the loopback
//       stand-in of the service that this process serves.
//   corvinel_bench_process startup RUNS PROGRAM BARE
//       From exec to the window being mapped, PROGRAM against a bare Qt
//       window (BARE, see bare_window_main.cpp), on an Xvfb of our own.
//
// The two commands take turns (A B, then B A, ...) after one warm-up round.
// Wall time is taken around the process (to its exit, or to the map), CPU
// time and peak RSS come from the kernel's accounting of the ended process
// (wait4). Medians are printed, and ratios: that of the medians and the
// median of the ratios round by round, which holds when the machine's speed
// drifts.
#include "net/SystemStore.h"
#include "support/ServiceFixture.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace corvinel;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double peakRssMiB = 0;
};

[[noreturn]] void Fail(const std::string& message)
{
    throw std::runtime_error(message);
}

double Ms(const timeval& t)
{
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
}

// Standard output goes nowhere; standard error too when quiet.
pid_t Start(const std::vector<std::string>& command, bool quiet = false)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        Fail("cannot fork");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (quiet)
            ::dup2(null, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        ::_exit(127);
    }
    return pid;
}

// Waits for the process and fills CPU time and peak RSS; returns the status.
int Reap(pid_t pid, Sample& sample)
{
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            Fail("wait4 failed");
    }
    sample.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    sample.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
    return status;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

using Measure = std::function<Sample(int which)>;

void Compare(const std::string& title, const std::string& nameA, const std::string& nameB, int runs,
             const Measure& measure, bool withRss)
{
    measure(0);
    measure(1);
    std::vector<Sample> a, b;
    for (int round = 0; round < runs; ++round) {
        if (round % 2 == 0) {
            a.push_back(measure(0));
            b.push_back(measure(1));
        } else {
            b.push_back(measure(1));
            a.push_back(measure(0));
        }
    }
    std::printf("\n%s, %d runs each (medians)\n", title.c_str(), runs);
    std::printf("  %-14s %12s %12s %16s %16s\n", "", nameA.c_str(), nameB.c_str(), "ratio of medians",
                "median of ratios");
    const auto row = [&](const char* label, double Sample::*field, const char* format) {
        std::vector<double> va, vb, ratios;
        for (int i = 0; i < runs; ++i) {
            va.push_back(a[i].*field);
            vb.push_back(b[i].*field);
            ratios.push_back(a[i].*field / b[i].*field);
        }
        const double ma = Median(va), mb = Median(vb);
        char ca[32], cb[32];
        std::snprintf(ca, sizeof ca, format, ma);
        std::snprintf(cb, sizeof cb, format, mb);
        std::printf("  %-14s %12s %12s %16.2f %16.2f\n", label, ca, cb, ma / mb, Median(ratios));
    };
    row("wall (ms)", &Sample::wallMs, "%.1f");
    row("CPU (ms)", &Sample::cpuMs, "%.1f");
    if (withRss)
        row("peak RSS (MiB)", &Sample::peakRssMiB, "%.1f");
    std::fflush(stdout);
}

// --- fetch ---------------------------------------------------------------

std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int Fetch(int runs, const std::string& conversion)
{
    char folderPattern[] = "/tmp/corvinel-bench-XXXXXX";
    if (!::mkdtemp(folderPattern))
        Fail("cannot make a temporary folder");
    const std::string folder = folderPattern;
    test::ServiceFixture service(folder);
    service.serve();
    const Settings settings = service.settings();

    // curl trusts the same: the system store as our requests read it, the
    // public stand-in (our extra CA file) and the service CA (which we fetch).
    const SystemStore system = SystemStoreForRequests();
    const std::string extra = folder + "/extra.pem";
    {
        std::ofstream out(extra, std::ios::binary);
        if (!system.bundleFile.empty())
            out << ReadWhole(system.bundleFile);
        out << ReadWhole(settings.extraCaFile) << service.caBody;
    }
    std::vector<std::string> curl = {"curl", "--silent", "--show-error", "--fail", "--no-sessionid", "--cacert", extra};
    if (!system.hashedDir.empty())
        curl.insert(curl.end(), {"--capath", system.hashedDir});
    curl.insert(curl.end(), {settings.providerDocumentUrl, service.caCertUri(),
                             service.apiUri() + "/3/config/eip-service.json", service.apiUri() + "/3/cert"});
    const std::vector<std::string> ours = {conversion, settings.providerDocumentUrl, settings.extraCaFile};

    std::printf("\ncurl:");
    for (const std::string& word : curl)
        std::printf(" %s", word.c_str());
    std::printf("\n");
    const Measure measure = [&](int which) {
        Sample sample;
        const auto start = Clock::now();
        const pid_t pid = Start(which == 0 ? ours : curl);
        const int status = Reap(pid, sample);
        sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            Fail(std::string(which == 0 ? "our conversion" : "curl") + " failed");
        return sample;
    };
    Compare("One conversion's four retrievals over loopback TLS", "ours", "curl", runs, measure, false);
    std::filesystem::remove_all(folder);
    return 0;
}

// --- startup -------------------------------------------------------------

class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            Fail("cannot make a pipe");
        const std::string fd = std::to_string(fds[1]);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-dpi", "96",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            Fail("Xvfb did not start");
        m_display = ":" + number;
    }
    ~Xvfb()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
    const std::string& display() const { return m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

// Waits for the first top-level window to be mapped.
bool WaitForMap(xcb_connection_t* x, xcb_window_t root, Clock::time_point deadline)
{
    const int fd = xcb_get_file_descriptor(x);
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x)) {
            const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                                reinterpret_cast<xcb_map_notify_event_t*>(event)->event == root &&
                                !reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (mapped)
                return true;
        }
        if (xcb_connection_has_error(x))
            return false;
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
    return false;
}

int Startup(int runs, const std::string& program, const std::string& bare)
{
    Xvfb xvfb;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("WAYLAND_DISPLAY");
    xcb_connection_t* x = nullptr;
    for (int attempt = 0; attempt < 50; ++attempt) {
        x = xcb_connect(xvfb.display().c_str(), nullptr);
        if (!xcb_connection_has_error(x))
            break;
        xcb_disconnect(x);
        x = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!x)
        Fail("cannot connect to Xvfb on " + xvfb.display());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(x);

    const auto measureOf = [&](const std::vector<std::string>& a, const std::vector<std::string>& b) -> Measure {
        return [&, a, b](int which) {
            const std::vector<std::string>& command = which == 0 ? a : b;
            // Events of the previous window (unmap, destroy) are not this one's.
            while (xcb_generic_event_t* event = xcb_poll_for_event(x))
                std::free(event);
            Sample sample;
            const auto start = Clock::now();
            // Qt's warnings about the bare environment would drown the figures.
            const pid_t pid = Start(command, true);
            const bool mapped = WaitForMap(x, root, start + std::chrono::seconds(20));
            sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // Let the first paint happen, so the peak memory counts it.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(pid, SIGTERM);
            Reap(pid, sample);
            if (!mapped)
                Fail(command[0] + ": no window was mapped");
            return sample;
        };
    };
    Compare("Start-up: exec to window mapped", "program", "bare Qt", runs, measureOf({program}, {bare}), true);
    // The least any window that draws text pays: the first text starts the
    // system's font configuration, which the bare window never touches.
    Compare("Start-up of the bare window with one line of text", "text", "bare Qt", runs,
            measureOf({bare, "--text"}, {bare}), true);
    xcb_disconnect(x);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "fetch" && argc == 4)
            return Fetch(std::stoi(argv[2]), argv[3]);
        if (command == "startup" && argc == 5)
            return Startup(std::stoi(argv[2]), argv[3], argv[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvinel_bench_process: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: corvinel_bench_process fetch RUNS CONVERSION | startup RUNS PROGRAM BARE\n");
    return 2;
}
