// Progress of the converters on standard error: scans done / total, rate and time left, redrawn
// in place. Drawn only when enabled (standard error is a terminal and --quiet was not given);
// messages go through it so that they do not break the bar.
#ifndef PLRAW_CONVERT_PROGRESS_H
#define PLRAW_CONVERT_PROGRESS_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plraw_convert {

class Progress {
  public:
    explicit Progress(bool enabled);
    // Without a bar; every message goes to `sink` instead of standard error (the Python export).
    explicit Progress(std::function<void(const std::string&)> sink);
    ~Progress();  // draws the final state and ends the line
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void addTotal(uint64_t scans) { m_total += scans; }
    void addDone(uint64_t scans) { m_done += scans; }
    // A line on standard error ("plraw: ..."), printed above the bar.
    void message(const std::string& line);

  private:
    void loop();
    void draw(bool final);

    const bool m_enabled;
    std::function<void(const std::string&)> m_sink;
    std::atomic<uint64_t> m_total{0};
    std::atomic<uint64_t> m_done{0};
    std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_drawn = false;
    std::thread m_thread;
};

}  // namespace plraw_convert

#endif
