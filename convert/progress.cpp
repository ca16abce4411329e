/*
 * Draws the scan progress bar and prints messages around it. When the bar is enabled, a background
 * thread wakes about every 200 ms and redraws from two atomic counters, which callers raise
 * without taking the mutex. The mutex covers terminal output and the stop and drawn flags, so a
 * message and a redraw cannot interleave.
 */
#include "progress.h"

#include <cstdio>
#include <utility>

#include "text.h"

namespace plraw_convert {

namespace {

// Rounds to whole seconds before choosing the form: 59.6 gives "1:00" and 3725 gives "1:02:05".
std::string duration(double seconds) {
    const long long s = static_cast<long long>(seconds + 0.5);
    char buffer[32];
    if (s >= 3600)
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", s / 60, s % 60);
    return buffer;
}

}  // namespace

Progress::Progress(bool enabled) : m_enabled(enabled), m_start(std::chrono::steady_clock::now()) {
    if (m_enabled) m_thread = std::thread([this] { loop(); });
}

Progress::Progress(std::function<void(const std::string&)> sink)
    : m_enabled(false), m_sink(std::move(sink)), m_start(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    if (!m_enabled) return;
    {
        // The lock must end with this block: the thread needs the mutex to leave its wait, so
        // joining while holding it would deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    draw(true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// The sink runs with the mutex held, so it must not call message() on the same object.
void Progress::message(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink) {
        m_sink(line);
        return;
    }
    if (m_enabled && m_drawn) std::fputs("\r\033[K", stderr);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (m_enabled && m_drawn) draw(false);
    std::fflush(stderr);
}

void Progress::loop() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        // The wait releases the mutex, which lets message() print between redraws.
        m_wake.wait_for(lock, std::chrono::milliseconds(200));
        if (!m_stop) draw(false);
    }
}

// Called with the mutex held.
void Progress::draw(bool final) {
    const uint64_t total = m_total;
    // Running draws cap the count at the total; the final one shows the count as it is.
    const uint64_t done = final ? m_done.load() : std::min(m_done.load(), total);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    const double rate = elapsed > 0 ? done / elapsed : 0.0;
    constexpr int kWidth = 30;
    // With 50 of 200 scans done, 30 * 0.25 = 7.5 is cut to 7 filled cells.
    const int filled = total > 0 ? static_cast<int>(kWidth * std::min(1.0, double(done) / total))
                                 : (final ? kWidth : 0);
    std::string line = "\r[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(kWidth - filled), '.');
    line += "] ";
    appendInt(line, static_cast<long long>(done));
    line += '/';
    appendInt(line, static_cast<long long>(total));
    line += " scans  ";
    appendInt(line, static_cast<long long>(rate + 0.5));
    line += " scans/s  ";
    if (final)
        line += duration(elapsed) + " total";
    else if (rate > 0 && total >= done)
        line += duration((total - done) / rate) + " left";
    line += "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

}  // namespace plraw_convert
