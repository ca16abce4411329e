/*
 * Lists a directory's regular files with their SHA-1, either on a background thread the
 * constructor starts or, with one thread, inside take() on the caller's. The background thread
 * alone fills m_files and m_error, and take() reads them only after joining it, so no lock is
 * needed. A failure is held until take() rethrows it.
 */
#include "sources.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "encode.h"
#include "parallel.h"
#include "target.h"

namespace plraw_convert {

namespace fs = std::filesystem;

namespace {

// The regular files of the directory with their SHA-1, sorted by name. Up to `threads` files are
// hashed at once, the largest first: the largest data file, hashed by one thread alone, sets the
// time.
std::vector<SourceFile> sourceFiles(const std::string& directory, int threads) {
    std::vector<SourceFile> files;
    std::vector<std::string> paths;
    std::vector<uintmax_t> sizes;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (stopRequested()) throw Stopped{};
        std::error_code ec;
        if (!entry.is_regular_file(ec)) continue;
        SourceFile f;
        f.name = entry.path().filename().string();
        files.push_back(std::move(f));
        paths.push_back(entry.path().string());
        const uintmax_t size = entry.file_size(ec);
        // An unreadable size counts as 0, which only moves the file to the end of the hashing
        // order.
        sizes.push_back(ec ? 0 : size);
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts indices, so files, paths, sizes and errors stay parallel: sizes 5, 90, 20 give the
    // order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return sizes[a] > sizes[b]; });
    std::vector<std::string> errors(files.size());
    parallelFor(order.size(), threads, [&](size_t k) {
        const size_t i = order[k];
        if (!stopRequested()) sha1OfFile(paths[i], files[i].sha1, errors[i]);
    });
    if (stopRequested()) throw Stopped{};
    // Has to precede the sort by name, which ends the index match between files and errors.
    for (size_t i = 0; i < files.size(); ++i)
        if (!errors[i].empty()) throw std::runtime_error(files[i].name + ": " + errors[i]);
    std::sort(files.begin(), files.end(),
              [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
    return files;
}

}  // namespace

SourceHashing::SourceHashing(const std::string& directory, int threads, bool wanted)
    : m_directory(directory), m_wanted(wanted && threads <= 1) {
    if (!wanted || threads <= 1) return;
    m_thread = std::thread([this, directory, threads] {
        try {
            m_files = sourceFiles(directory, threads);
        } catch (...) {
            m_error = std::current_exception();
        }
    });
}

SourceHashing::~SourceHashing() {
    // Destroying a joinable std::thread terminates the process, so a run abandoned before take()
    // waits here.
    if (m_thread.joinable()) m_thread.join();
}

std::vector<SourceFile> SourceHashing::take() {
    if (m_wanted) {
        // A second call then returns the empty m_files instead of hashing again.
        m_wanted = false;
        return sourceFiles(m_directory, 1);
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_error) std::rethrow_exception(m_error);
    return std::move(m_files);
}

}  // namespace plraw_convert
