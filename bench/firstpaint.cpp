// SPDX-License-Identifier: GPL-3.0-or-later
// Starts a program on an X display and reports when its window first shows a letter, then its
// memory and CPU time at given moments, then stops it. The letter is seen the way a person sees
// it: the window's middle is read back from the X server until it holds a large dark or coloured
// shape on light paper. So the game and the floor program are timed alike, and neither needs to
// help.
//
//   firstpaint [--sample MS]... [--stop MS] [--timeout MS] -- PROGRAM [ARGUMENT...]
//
// Prints "key value" lines on stdout, times in milliseconds on the monotonic clock since just
// before the exec: exec_monotonic_ns, mapped_ms, painted_ms (the read-back that first saw the
// letter, at the middle of its round trip), painted_after_ms (the one before, which did not),
// painted_cpu_ms (CPU time of the program's threads by then), one line
// "sample MS hwm_kb N rss_kb N cpu_ms N" per --sample, and "exit STATUS". The program's own
// output goes to stderr. Exits 1 when no letter came.
#include <xcb/xcb.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A pixel whose darkest channel is below this is ink: the game's red and navy and the floor's
// black are; the panel's grey (240) and the light and dark lines of its frame are not, and the
// frame lies outside the part that is read back anyway.
constexpr int InkLevel = 100;
// A 200-pixel letter covers thousands of pixels; the number in the corner is outside the part read.
constexpr int InkPixelsNeeded = 200;
// And the rest is light paper: a window that nothing has painted yet shows the black root.
constexpr int PaperLevel = 200;
constexpr int Margin = 20;
// Between read-backs: fine enough for milliseconds, light enough for the X server.
constexpr int64_t PollIntervalNs = 500'000;

// The monotonic clock (CLOCK_MONOTONIC on Linux), the one the bench and Qt's "%{time boot}" use.
int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void sleepUntil(int64_t deadlineNs)
{
    std::this_thread::sleep_until(
        std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
}

[[noreturn]] void die(const std::string &message)
{
    std::fprintf(stderr, "firstpaint: %s\n", message.c_str());
    std::exit(2);
}

struct Options
{
    std::vector<int> samplesMs;
    int stopMs = 4000;
    int timeoutMs = 20000;
    char **command = nullptr;
};

Options parse(int argc, char **argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            die("missing value after " + arg);
        const int value = std::atoi(argv[++i]);
        if (arg == "--sample")
            options.samplesMs.push_back(value);
        else if (arg == "--stop")
            options.stopMs = value;
        else if (arg == "--timeout")
            options.timeoutMs = value;
        else
            die("unknown option " + arg);
    }
    if (i >= argc)
        die("usage: firstpaint [--sample MS]... [--stop MS] [--timeout MS] -- PROGRAM [ARG...]");
    options.command = argv + i;
    std::sort(options.samplesMs.begin(), options.samplesMs.end());
    return options;
}

// VmHWM and VmRSS from /proc/PID/status, in kB.
std::pair<long, long> memoryKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    long hwm = -1, rss = -1;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::atol(line.c_str() + 6);
        else if (line.rfind("VmRSS:", 0) == 0)
            rss = std::atol(line.c_str() + 6);
    }
    return {hwm, rss};
}

// utime + stime from /proc/PID/stat (all threads, the ended ones too), in ms.
long cpuMs(pid_t pid)
{
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    // Fields 3 to 15 of proc(5): state ... utime stime.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n == 14)
            utime = std::atol(field.c_str());
        else if (n == 15)
            stime = std::atol(field.c_str());
    }
    return (utime + stime) * 1000 / sysconf(_SC_CLK_TCK);
}

// CPU time of all the program's threads so far, from the scheduler's own count in nanoseconds:
// steadier than utime and stime, which count whole clock ticks.
double threadsCpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *dir = opendir(tasks.c_str());
    if (!dir)
        return -1;
    double total = 0;
    while (const dirent *entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        long long runNs = 0;
        if (schedstat >> runNs)
            total += double(runNs) / 1e6;
    }
    closedir(dir);
    return total;
}

struct Ink
{
    int pixels = -1; // -1: the window could not be read
    int paper = 0;
    int area = 0;
    int64_t sentNs = 0;
    int64_t receivedNs = 0;
};

Ink readInk(xcb_connection_t *connection, xcb_window_t window, int width, int height)
{
    Ink ink;
    const int w = width - 2 * Margin, h = height - 2 * Margin;
    ink.sentNs = nowNs();
    const auto cookie = xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, Margin, Margin,
                                      uint16_t(w), uint16_t(h), ~0u);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection, cookie, nullptr), &std::free);
    ink.receivedNs = nowNs();
    if (!reply)
        return ink;
    const uint8_t *data = xcb_get_image_data(reply.get());
    const int length = xcb_get_image_data_length(reply.get());
    // Xvfb's 24-bit TrueColor: four bytes a pixel, blue first.
    if (length < w * h * 4)
        die("the window is not 24- or 32-bit TrueColor");
    ink.pixels = 0;
    ink.area = w * h;
    for (int i = 0; i < w * h; ++i) {
        const uint8_t *p = data + ptrdiff_t(4) * i;
        const uint8_t darkest = std::min({p[0], p[1], p[2]});
        ink.pixels += darkest < InkLevel;
        ink.paper += darkest >= PaperLevel;
    }
    return ink;
}

void drainEvents(xcb_connection_t *connection)
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
        std::free(event);
}

double msBetween(int64_t fromNs, int64_t toNs)
{
    return double(toNs - fromNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse(argc, argv);

    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        die("cannot connect to the X display");
    const int xfd = xcb_get_file_descriptor(connection);
    fcntl(xfd, F_SETFD, fcntl(xfd, F_GETFD) | FD_CLOEXEC);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t *error = xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        die("cannot watch the root window");
    }

    std::fflush(stdout);
    const int64_t startNs = nowNs();
    const pid_t pid = fork();
    if (pid < 0)
        die("fork failed");
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(options.command[0], options.command);
        std::fprintf(stderr, "firstpaint: cannot run %s: %s\n", options.command[0],
                     std::strerror(errno));
        _exit(127);
    }
    std::printf("exec_monotonic_ns %lld\n", static_cast<long long>(startNs));

    int status = 0;
    bool exited = false;
    auto checkChild = [&] {
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        return exited;
    };
    const int64_t timeoutNs = startNs + int64_t(options.timeoutMs) * 1'000'000;

    // The program's top-level window: the first one mapped on the root that is letter-sized.
    xcb_window_t window = XCB_NONE;
    int width = 0, height = 0;
    while (window == XCB_NONE) {
        if (checkChild() || nowNs() > timeoutNs)
            break;
        xcb_generic_event_t *event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                die("lost the X display");
            pollfd pfd {xfd, POLLIN, 0};
            poll(&pfd, 1, 5);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
                xcb_get_geometry_reply(connection, xcb_get_geometry(connection, map->window),
                                       nullptr),
                &std::free);
            if (!map->override_redirect && geometry && geometry->width >= 100
                && geometry->height >= 100) {
                window = map->window;
                width = geometry->width;
                height = geometry->height;
                std::printf("mapped_ms %.3f\nwindow_size %dx%d\n", msBetween(startNs, nowNs()),
                            width, height);
            }
        }
        std::free(event);
    }

    bool painted = false;
    int64_t lastMissNs = startNs;
    while (window != XCB_NONE && !checkChild() && nowNs() < timeoutNs) {
        const Ink ink = readInk(connection, window, width, height);
        if (ink.pixels >= InkPixelsNeeded && ink.paper >= ink.area / 2) {
            const double cpu = threadsCpuMs(pid);
            std::printf("painted_ms %.3f\npainted_after_ms %.3f\npainted_cpu_ms %.3f\n",
                        msBetween(startNs, (ink.sentNs + ink.receivedNs) / 2),
                        msBetween(startNs, lastMissNs), cpu);
            painted = true;
            break;
        }
        lastMissNs = (ink.sentNs + ink.receivedNs) / 2;
        drainEvents(connection);
        sleepUntil(ink.sentNs + PollIntervalNs);
    }
    if (!painted)
        std::printf("painted_ms none\n");

    for (const int sampleMs : options.samplesMs) {
        sleepUntil(startNs + int64_t(sampleMs) * 1'000'000);
        if (checkChild())
            break;
        const auto [hwm, rss] = memoryKb(pid);
        std::printf("sample %d hwm_kb %ld rss_kb %ld cpu_ms %ld\n", sampleMs, hwm, rss, cpuMs(pid));
        drainEvents(connection);
    }

    sleepUntil(startNs + int64_t(options.stopMs) * 1'000'000);
    if (!checkChild()) {
        kill(pid, SIGTERM);
        const int64_t killAt = nowNs() + 3'000'000'000;
        while (!checkChild() && nowNs() < killAt)
            sleepUntil(nowNs() + 10'000'000);
        if (!checkChild()) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
    if (WIFEXITED(status))
        std::printf("exit %d\n", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::printf("exit signal-%d\n", WTERMSIG(status));
    xcb_disconnect(connection);
    return painted ? 0 : 1;
}
