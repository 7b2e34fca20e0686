// Starts one program on the X server named by $DISPLAY and measures it from
// outside: the pixels its windows show (XGetImage), the drawing the server
// reports on them (the Damage extension) and the process's own counters in
// /proc. It never talks to the program in any other way, so the game and the
// bare window are measured by exactly the same means.
//
//   probe calibrate --program P --size WxH --out REF.ppm
//   probe title     --program P --size WxH --ref REF.ppm
//   probe game      --program P --size WxH --ref REF.ppm [--shot BANNER.ppm]
//
// Each measuring mode prints one line of key=value pairs on stdout. A
// harness failure (no display, a window that never shows, a banner that
// never comes) prints a message on stderr and exits non-zero.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The game's play window, where the banner is looked for.
constexpr int kPlayWidth = 592;
constexpr int kPlayHeight = 240;

struct Rgb {
    unsigned char r, g, b;
    bool operator==(const Rgb &) const = default;
};

// "ゐてて。" and "遅かった。" are drawn in these colours, the line under them
// in blue; no sprite uses any of the three exactly.
constexpr Rgb kPillowBannerColour{255, 0, 0};
constexpr Rgb kRivalBannerColour{200, 20, 0};
constexpr Rgb kSmallLineColour{0, 0, 255};
// Solid pixels needed before a banner counts as shown: the large line's
// strokes give thousands, the 12-point "Game Over." about twenty.
constexpr int kLargeLinePixels = 500;
constexpr int kSmallLinePixels = 10;

pid_t g_child = 0;

[[noreturn]] void fail(const std::string &message)
{
    if (g_child > 0)
        kill(g_child, SIGKILL);
    std::fprintf(stderr, "probe: %s\n", message.c_str());
    std::exit(1);
}

// Seconds on the monotonic clock.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleepFor(double seconds)
{
    if (seconds > 0)
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// ---------------------------------------------------------------- options

class Options
{
public:
    Options(int argc, char **argv)
    {
        for (int i = 2; i + 1 < argc; i += 2) {
            if (std::strncmp(argv[i], "--", 2) != 0)
                fail(std::string("unexpected argument ") + argv[i]);
            m_values[argv[i] + 2] = argv[i + 1];
        }
    }

    std::string text(const std::string &key, const std::string &fallback = {}) const
    {
        const auto it = m_values.find(key);
        if (it != m_values.end())
            return it->second;
        if (fallback.empty())
            fail("--" + key + " is needed");
        return fallback;
    }

    double number(const std::string &key, double fallback) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? fallback : std::stod(it->second);
    }

    std::pair<int, int> size(const std::string &key) const
    {
        const std::string value = text(key);
        int width = 0;
        int height = 0;
        if (std::sscanf(value.c_str(), "%dx%d", &width, &height) != 2)
            fail("--" + key + " takes WIDTHxHEIGHT");
        return {width, height};
    }

private:
    std::map<std::string, std::string> m_values;
};

// ----------------------------------------------------------------- images

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;

    bool operator==(const Image &) const = default;

    int count(Rgb colour) const
    {
        return int(std::count(pixels.begin(), pixels.end(), colour));
    }

    int distinctColours() const
    {
        std::vector<std::uint32_t> keys;
        keys.reserve(pixels.size());
        for (const Rgb &p : pixels)
            keys.push_back(std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b);
        std::sort(keys.begin(), keys.end());
        return int(std::unique(keys.begin(), keys.end()) - keys.begin());
    }
};

void writePpm(const Image &image, const std::string &path)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    out.write(reinterpret_cast<const char *>(image.pixels.data()), std::streamsize(image.pixels.size() * 3));
    if (!out)
        fail("cannot write " + path);
}

Image readPpm(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image image;
    int maximum = 0;
    in >> magic >> image.width >> image.height >> maximum;
    in.get();
    if (!in || magic != "P6" || maximum != 255)
        fail("not a reference picture: " + path);
    image.pixels.resize(std::size_t(image.width) * std::size_t(image.height));
    in.read(reinterpret_cast<char *>(image.pixels.data()), std::streamsize(image.pixels.size() * 3));
    if (!in)
        fail("short reference picture: " + path);
    return image;
}

// ------------------------------------------------------------- the process

pid_t launch(const std::string &program)
{
    const pid_t pid = fork();
    if (pid < 0)
        fail("fork failed");
    if (pid == 0) {
        // The program must not outlive the probe, however the probe ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    g_child = pid;
    return pid;
}

bool alive(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == 0;
}

// Ends the program and returns its peak resident set in KiB, as the kernel
// accounts it at exit (what /usr/bin/time -f %M prints).
long stop(pid_t pid)
{
    kill(pid, SIGTERM);
    rusage usage{};
    int status = 0;
    for (int i = 0; i < 500; ++i) {
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            g_child = 0;
            return usage.ru_maxrss;
        }
        sleepFor(0.01);
    }
    kill(pid, SIGKILL);
    wait4(pid, &status, 0, &usage);
    g_child = 0;
    return usage.ru_maxrss;
}

long statusField(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    fail("no " + field + " for the program");
}

// User plus system time of every thread, in seconds, at clock-tick
// resolution (sysconf(_SC_CLK_TCK), 10 ms on Debian).
double cpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        fail("unreadable /proc stat");
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> values;
    for (std::string value; fields >> value;)
        values.push_back(value);
    // After the name: state is field 3, utime 14 and stime 15.
    constexpr std::size_t kUtime = 14 - 3;
    if (values.size() <= kUtime + 1)
        fail("short /proc stat");
    const double ticks = std::stod(values[kUtime]) + std::stod(values[kUtime + 1]);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Time on a processor of the threads alive now, in seconds, at nanosecond
// resolution; threads that have exited are not counted.
double scheduledSeconds(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "schedstat");
        double nanoseconds = 0;
        if (in >> nanoseconds)
            total += nanoseconds * 1e-9;
    }
    return total;
}

// ------------------------------------------------------------- the server

int ignoreErrors(Display *, XErrorEvent *)
{
    // Windows come and go under the probe's feet; a failed request on one is
    // expected and shows as an empty answer.
    return 0;
}

// Stands for every watched window where one window is asked for.
constexpr Window kAnyWatched = ~Window(0);

struct Drawing {
    int reports = 0;
    long pixels = 0;
};

class Server
{
public:
    Server()
        : m_display(XOpenDisplay(nullptr))
    {
        if (!m_display)
            fail("cannot open the display");
        XSetErrorHandler(&ignoreErrors);
        m_root = DefaultRootWindow(m_display);
        int error = 0;
        if (!XDamageQueryExtension(m_display, &m_damageEvent, &error))
            fail("the X server has no Damage extension");
        int testEvent = 0;
        int major = 0;
        int minor = 0;
        if (!XTestQueryExtension(m_display, &testEvent, &error, &major, &minor))
            fail("the X server has no XTEST extension");
        m_pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        // New top-level windows are reported from here on.
        XSelectInput(m_display, m_root, SubstructureNotifyMask);
        XSync(m_display, False);
    }

    ~Server() { XCloseDisplay(m_display); }

    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Watches every new top-level window of one of these sizes: its drawing
    // is reported from its creation on, before it can show anything.
    void watchSizes(std::vector<std::pair<int, int>> sizes) { m_sizes = std::move(sizes); }

    // Handles the server's events for up to `seconds`; returns early, true,
    // once drawing on `window` (0: none, kAnyWatched: any watched window) has
    // been reported.
    bool wait(double seconds, Window window)
    {
        const double end = now() + seconds;
        for (;;) {
            if (handlePending(window))
                return true;
            const double left = end - now();
            if (left <= 0)
                return false;
            pollfd fd{ConnectionNumber(m_display), POLLIN, 0};
            poll(&fd, 1, std::max(1, int(std::ceil(left * 1000))));
        }
    }

    // The viewable top-level window of that size that the process owns.
    Window find(pid_t pid, int width, int height)
    {
        for (Window window : m_created) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(m_display, window, &attributes))
                continue;
            if (attributes.map_state == IsViewable && attributes.width == width
                && attributes.height == height && ownerOf(window) == pid)
                return window;
        }
        return 0;
    }

    std::optional<Image> grab(Window window)
    {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable)
            return std::nullopt;
        XImage *raw = XGetImage(m_display, window, 0, 0, unsigned(attributes.width),
                                unsigned(attributes.height), AllPlanes, ZPixmap);
        if (!raw)
            return std::nullopt;
        Image image;
        image.width = raw->width;
        image.height = raw->height;
        image.pixels.reserve(std::size_t(raw->width) * std::size_t(raw->height));
        const bool direct = raw->bits_per_pixel == 32 && raw->red_mask == 0xff0000
            && raw->green_mask == 0xff00 && raw->blue_mask == 0xff && raw->byte_order == LSBFirst;
        for (int y = 0; y < raw->height; ++y) {
            for (int x = 0; x < raw->width; ++x) {
                const unsigned long p = direct
                    ? reinterpret_cast<const std::uint32_t *>(raw->data + y * raw->bytes_per_line)[x]
                    : XGetPixel(raw, x, y);
                image.pixels.push_back(Rgb{(unsigned char)((p >> 16) & 0xff),
                                           (unsigned char)((p >> 8) & 0xff), (unsigned char)(p & 0xff)});
            }
        }
        XDestroyImage(raw);
        return image;
    }

    // A primary-button click in the middle of the window, then the pointer
    // is parked in the screen's corner, away from every window.
    void click(Window window)
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, m_root, attributes.width / 2, attributes.height / 2, &x, &y, &child);
        XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        XSync(m_display, False);
        sleepFor(0.05);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XSync(m_display, False);
        sleepFor(0.03);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XSync(m_display, False);
    }

    void parkPointer()
    {
        XTestFakeMotionEvent(m_display, -1, 0, 0, CurrentTime);
        XSync(m_display, False);
    }

    // Drawing reported on the window since the last reset.
    Drawing drawing(Window window) const
    {
        const auto it = m_drawing.find(window);
        return it == m_drawing.end() ? Drawing{} : it->second;
    }

    // Takes in every report of drawing the server has made so far.
    void catchUp()
    {
        XSync(m_display, False);
        handlePending(0);
    }

    // Forgets what was reported on the window up to now.
    void resetDrawing(Window window)
    {
        catchUp();
        m_drawing[window] = Drawing{};
    }

private:
    long windowProperty(Window window, Atom property, Atom type)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char *data = nullptr;
        long value = 0;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, type, &actualType, &format,
                               &items, &after, &data) == Success
            && data && items == 1 && format == 32)
            value = *reinterpret_cast<long *>(data);
        if (data)
            XFree(data);
        return value;
    }

    pid_t ownerOf(Window window) { return pid_t(windowProperty(window, m_pidAtom, XA_CARDINAL)); }

    bool handlePending(Window window)
    {
        bool drawn = false;
        while (XPending(m_display)) {
            XEvent event;
            XNextEvent(m_display, &event);
            if (event.type == CreateNotify && event.xcreatewindow.parent == m_root)
                created(event.xcreatewindow);
            if (event.type == m_damageEvent + XDamageNotify) {
                const auto &damage = reinterpret_cast<const XDamageNotifyEvent &>(event);
                Drawing &drawing = m_drawing[damage.drawable];
                ++drawing.reports;
                drawing.pixels += long(damage.area.width) * damage.area.height;
                drawn = drawn || damage.drawable == window
                    || (window == kAnyWatched
                        && std::find(m_created.begin(), m_created.end(), damage.drawable) != m_created.end());
            }
        }
        return drawn;
    }

    void created(const XCreateWindowEvent &event)
    {
        const bool watched = std::any_of(m_sizes.begin(), m_sizes.end(), [&](const auto &size) {
            return size.first == event.width && size.second == event.height;
        });
        if (!watched)
            return;
        m_created.push_back(event.window);
        XDamageCreate(m_display, event.window, XDamageReportRawRectangles);
    }

    Display *m_display;
    Window m_root = 0;
    int m_damageEvent = 0;
    Atom m_pidAtom = 0;
    std::vector<std::pair<int, int>> m_sizes;
    std::vector<Window> m_created;
    std::map<Window, Drawing> m_drawing;
};

// -------------------------------------------------------------- measuring

// A moment seen from outside: the event fell after `after` and before
// `before`, the times of the last look that did not see it and of the first
// that did.
struct Seen {
    Window window = 0;
    double viewable = 0; // the first look that found the window viewable
    double after = 0;
    double before = 0;
    std::optional<Image> image;

    double at() const { return (after + before) / 2; }
    double resolution() const { return before - after; }
};

// Looks at the process's window of that size every `pollSeconds`, and
// whenever the server reports drawing on it, until `shows` accepts its pixels.
template <typename Shows>
Seen watchUntil(Server &server, pid_t pid, std::pair<int, int> size, double since, double pollSeconds,
                double deadline, const std::string &what, Shows shows)
{
    Seen seen;
    seen.after = since;
    for (;;) {
        if (now() > deadline)
            fail("timed out waiting for " + what);
        if (!alive(pid))
            fail("the program exited while waiting for " + what);
        const double look = now();
        const Window window = server.find(pid, size.first, size.second);
        if (window && seen.viewable == 0)
            seen.viewable = look;
        if (window) {
            auto image = server.grab(window);
            if (image && shows(*image)) {
                seen.window = window;
                seen.before = now();
                seen.image = std::move(image);
                return seen;
            }
        }
        seen.after = look;
        server.wait(pollSeconds, window ? window : kAnyWatched);
    }
}

struct Run {
    Server server;
    pid_t pid = 0;
    double started = 0;
    std::pair<int, int> size;
    double poll = 0;
    double timeout = 0;

    explicit Run(const Options &options)
        : size(options.size("size"))
        , poll(options.number("poll-ms", 2) / 1000)
        , timeout(options.number("timeout-s", 30))
    {
        server.watchSizes({size, {kPlayWidth, kPlayHeight}});
        started = now();
        pid = launch(options.text("program"));
    }

    Seen firstPaint(const Image &reference)
    {
        return watchUntil(server, pid, size, started, poll, started + timeout, "the first window's picture",
                          [&](const Image &image) { return image == reference; });
    }
};

// The run's line, printed only once the run has completed.
std::ostringstream g_report;

void report(const char *key, const std::string &value)
{
    g_report << (g_report.tellp() > 0 ? " " : "") << key << '=' << value;
}

void printPair(const char *key, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    report(key, text);
}

void printCount(const char *key, long value)
{
    report(key, std::to_string(value));
}

int finishReport()
{
    std::printf("%s\n", g_report.str().c_str());
    return 0;
}

// Waits until the first window's picture has stood still for a second and
// keeps it as the picture a timed run waits for.
int calibrate(const Options &options)
{
    Run run(options);
    const double settle = options.number("settle-s", 1);
    std::optional<Image> last;
    double steadySince = 0;
    const double deadline = run.started + run.timeout;
    for (;;) {
        if (now() > deadline)
            fail("the window's picture never stood still");
        if (!alive(run.pid))
            fail("the program exited before showing its window");
        const Window window = run.server.find(run.pid, run.size.first, run.size.second);
        auto image = window ? run.server.grab(window) : std::nullopt;
        if (image && last && *image == *last) {
            if (now() - steadySince >= settle)
                break;
        } else {
            last = std::move(image);
            steadySince = now();
        }
        run.server.wait(0.05, 0);
    }
    writePpm(*last, options.text("out"));
    stop(run.pid);
    const auto dominant = [&] {
        std::map<std::uint32_t, int> counts;
        for (const Rgb &p : last->pixels)
            ++counts[std::uint32_t(p.r) << 16 | std::uint32_t(p.g) << 8 | p.b];
        return std::max_element(counts.begin(), counts.end(),
                                [](const auto &a, const auto &b) { return a.second < b.second; })->first;
    }();
    printCount("colours", last->distinctColours());
    report("dominant", std::to_string(dominant >> 16) + "," + std::to_string((dominant >> 8) & 0xff) + ","
               + std::to_string(dominant & 0xff));
    return finishReport();
}

// Resident memory now, by kind, and the part of it that is font files.
void reportMemory(pid_t pid, const std::string &when)
{
    for (const char *kind : {"RssAnon", "RssFile", "RssShmem"}) {
        std::string key = when + "_" + kind + "_kb";
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        printCount(key.c_str(), statusField(pid, kind));
    }
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    long fonts = 0;
    bool inFont = false;
    for (std::string line; std::getline(smaps, line);) {
        const bool header = !line.empty() && std::isxdigit(static_cast<unsigned char>(line[0]))
            && line.find(':') > line.find(' ');
        if (header) {
            const auto dot = line.rfind('.');
            const std::string extension = dot == std::string::npos ? "" : line.substr(dot);
            inFont = extension == ".ttf" || extension == ".otf" || extension == ".ttc" || extension == ".pcf";
        } else if (inFont && line.rfind("Rss:", 0) == 0) {
            fonts += std::stol(line.substr(4));
        }
    }
    printCount((when + "_font_kb").c_str(), fonts);
}

// Start-up and the peak memory with the first window showing; returns what
// the game mode goes on from.
Seen measureTitle(Run &run, const Options &options)
{
    const Seen painted = run.firstPaint(readPpm(options.text("ref")));
    printPair("startup_s", painted.at() - run.started);
    printPair("startup_res_s", painted.resolution());
    printPair("viewable_s", painted.viewable - run.started);
    run.server.wait(options.number("settle-s", 1), 0);
    printCount("title_hwm_kb", statusField(run.pid, "VmHWM"));
    reportMemory(run.pid, "title");
    return painted;
}

int title(const Options &options)
{
    Run run(options);
    report("kind", "title");
    measureTitle(run, options);
    printCount("maxrss_kb", stop(run.pid));
    return finishReport();
}

struct Banner {
    const char *name;
    double nominal; // seconds from the start of a game
};

std::optional<Banner> bannerIn(const Image &image)
{
    if (image.count(kSmallLineColour) < kSmallLinePixels)
        return std::nullopt;
    if (image.count(kPillowBannerColour) >= kLargeLinePixels)
        return Banner{"pillow", 13.7};
    if (image.count(kRivalBannerColour) >= kLargeLinePixels)
        return Banner{"rival", 11.8};
    return std::nullopt;
}

// Watches the frozen scene after the banner for the freeze time: CPU, the
// drawing reported on the play window and whether its pixels changed.
void measureFreeze(Run &run, const Seen &banner, const Options &options)
{
    const double grace = options.number("grace-s", 0);
    const double freeze = options.number("freeze-s", 5);
    run.server.resetDrawing(banner.window);
    run.server.wait(grace, 0);
    const Drawing tail = run.server.drawing(banner.window);
    const auto before = run.server.grab(banner.window);
    run.server.resetDrawing(banner.window);
    const double cpu0 = cpuSeconds(run.pid);
    const double scheduled0 = scheduledSeconds(run.pid);
    const double start = now();
    run.server.wait(freeze, 0);
    const double cpu1 = cpuSeconds(run.pid);
    const double scheduled1 = scheduledSeconds(run.pid);
    const double end = now();
    run.server.catchUp();
    const Drawing drawn = run.server.drawing(banner.window);
    const auto after = run.server.grab(banner.window);
    printCount("grace_reports", tail.reports);
    printPair("freeze_wall_s", end - start);
    printPair("freeze_cpu_s", cpu1 - cpu0);
    printPair("freeze_sched_s", scheduled1 - scheduled0);
    printCount("freeze_reports", drawn.reports);
    printCount("freeze_pixels", drawn.pixels);
    printCount("freeze_changed", (before && after && *before == *after) ? 0 : 1);
}

// Where the game's CPU time goes, from the nanosecond counters sampled at
// every look at the play window: the first half second after the click
// (building the play window, its first paint, the first ticks), the play in
// between as a rate, and the last half second with the banner's printing
// and painting, less what the play's rate accounts for.
void reportCpuBreakdown(const std::vector<std::pair<double, double>> &samples, double clicked,
                        double clickedCpu, const Seen &seen, double bannerCpu)
{
    constexpr double kEdge = 0.5;
    auto opening = samples.front();
    auto closing = samples.front();
    for (const auto &sample : samples) {
        if (sample.first <= clicked + kEdge)
            opening = sample;
        if (sample.first <= seen.after - kEdge)
            closing = sample;
    }
    const double span = closing.first - opening.first;
    const double rate = span > 0 ? (closing.second - opening.second) / span : 0;
    printPair("opening_cpu_s", opening.second - clickedCpu);
    printPair("play_cpu_pct", 100 * rate);
    printPair("banner_cpu_s", bannerCpu - closing.second - rate * (seen.before - closing.first));
}

int game(const Options &options)
{
    Run run(options);
    report("kind", "game");
    const Seen painted = measureTitle(run, options);

    run.server.click(painted.window);
    const double clicked = now();
    const double cpuClicked = cpuSeconds(run.pid);
    const double scheduledClicked = scheduledSeconds(run.pid);
    run.server.parkPointer();

    std::optional<Banner> banner;
    std::vector<std::pair<double, double>> samples;
    const auto shows = [&](const Image &image) {
        samples.emplace_back(now(), scheduledSeconds(run.pid));
        banner = bannerIn(image);
        return banner.has_value();
    };
    const Seen seen = watchUntil(run.server, run.pid, {kPlayWidth, kPlayHeight}, clicked,
                                 options.number("game-poll-ms", 10) / 1000,
                                 clicked + options.number("game-timeout-s", 60), "a banner", shows);
    const double cpuBanner = cpuSeconds(run.pid);
    const double scheduledBanner = scheduledSeconds(run.pid);
    const double wall = seen.at() - clicked;
    report("banner", banner->name);
    printPair("game_s", wall);
    printPair("play_viewable_s", seen.viewable - clicked);
    printPair("game_res_s", seen.resolution());
    printPair("clock_ratio", wall / banner->nominal);
    printPair("game_cpu_s", cpuBanner - cpuClicked);
    printPair("game_cpu_pct", 100 * (cpuBanner - cpuClicked) / wall);
    reportCpuBreakdown(samples, clicked, scheduledClicked, seen, scheduledBanner);
    run.server.catchUp();
    const Drawing played = run.server.drawing(seen.window);
    printCount("play_reports", played.reports);
    printCount("play_pixels", played.pixels);
    if (const std::string shot = options.text("shot", "-"); shot != "-")
        writePpm(*seen.image, shot);

    measureFreeze(run, seen, options);
    printCount("game_hwm_kb", statusField(run.pid, "VmHWM"));
    reportMemory(run.pid, "end");
    printCount("maxrss_kb", stop(run.pid));
    return finishReport();
}

} // namespace

int main(int argc, char **argv)
{
    signal(SIGTERM, [](int) {
        if (g_child > 0)
            kill(g_child, SIGKILL);
        _exit(1);
    });
    signal(SIGINT, [](int) {
        if (g_child > 0)
            kill(g_child, SIGKILL);
        _exit(1);
    });
    const std::string mode = argc > 1 ? argv[1] : "";
    const Options options(argc, argv);
    if (mode == "calibrate")
        return calibrate(options);
    if (mode == "title")
        return title(options);
    if (mode == "game")
        return game(options);
    std::fprintf(stderr, "usage: probe calibrate|title|game --option value ...\n");
    return 2;
}
