// Helpers shared by the unit tests: the message of a refusal, synthetic points and functions, and
// a directory written and opened for one test.
#ifndef PLRAW_TESTS_SUPPORT_H
#define PLRAW_TESTS_SUPPORT_H

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <PellarinRaw.h>

#include "plraw/plrawimp/plrawdatacluster.h"
#include "synth/synth.h"

namespace plraw_test {

// True when the file system at `directory` folds case (Windows and macOS by default): a name that
// differs from a file's only in case then opens that file, and the opener's first try finds it.
inline bool foldsCase(const std::string& directory) {
    const std::filesystem::path probe = std::filesystem::u8path(directory) / "case-probe";
    if (FILE* f = std::fopen(probe.string().c_str(), "wb")) std::fclose(f);
    std::error_code ec;
    const bool folds =
        std::filesystem::exists(std::filesystem::u8path(directory) / "CASE-PROBE", ec);
    std::filesystem::remove(probe, ec);
    return folds;
}

// A file of this process's own holding `bytes`, open for reading and writing at its start; the
// caller closes it. Not std::tmpfile(): the Windows run-time makes those in the current drive's
// root under names that test processes running at once take from each other, and then returns
// null. Throws (a failure of the test) when the file cannot be made.
inline FILE* scratchFileWith(const std::vector<unsigned char>& bytes) {
    static plraw_synth::TempDir dir;
    static std::atomic<unsigned> next{0};
    const std::string path = dir.sub("scratch" + std::to_string(next++));
    FILE* f = std::fopen(path.c_str(), "w+b");
    if (f == nullptr) throw std::runtime_error("cannot make the scratch file " + path);
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fclose(f);
        throw std::runtime_error("cannot write the scratch file " + path);
    }
    std::rewind(f);
    return f;
}

// The message of the PellarinRawException that `call` throws, or "<no exception>".
inline std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Corlane::Lib::PellarinRaw::PellarinRawException& e) {
        return e.what();
    }
    return "<no exception>";
}

inline plraw_synth::Point point(double mass, double intensity) {
    plraw_synth::Point p;
    p.mass = mass;
    p.intensity = intensity;
    return p;
}

// A function of these scans' points, scan k at retention time firstTime + k * timeStep, with the
// acquisition mass range 50 to 3000.
inline plraw_synth::Function functionOf(uint32_t dataType,
                                        std::vector<std::vector<plraw_synth::Point>> scans,
                                        uint32_t functionType = 0,
                                        std::vector<std::pair<float, float>> segments = {},
                                        float firstTime = 0.1f, float timeStep = 0.1f) {
    plraw_synth::Function f;
    f.dataType = dataType;
    f.functionType = functionType;
    f.lowMass = 50.0f;
    f.highMass = 3000.0f;
    f.segments = std::move(segments);
    for (size_t k = 0; k < scans.size(); ++k) {
        plraw_synth::Scan s;
        s.retentionTime = firstTime + timeStep * static_cast<float>(k);
        s.points = std::move(scans[k]);
        f.scans.push_back(std::move(s));
    }
    return f;
}

// A directory of these functions in a temporary directory, opened by a Reader of its own.
template <typename Reader = Corlane::Lib::PellarinRaw::PellarinRawReader>
struct OpenedRun {
    explicit OpenedRun(std::vector<plraw_synth::Function> functions) {
        plraw_synth::Run run;
        run.functions = std::move(functions);
        plraw_synth::writeRun(dir.path(), run);
        reader = std::make_unique<Reader>(dir.path());
    }
    vessandor_plraw_version_1::PLRawDataClusterImp& cluster() {
        return *reader->getDataCluster()->implementation;
    }
    plraw_synth::TempDir dir;
    std::unique_ptr<Reader> reader;
};

}  // namespace plraw_test

#endif
