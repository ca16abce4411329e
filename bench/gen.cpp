// plraw_bench_gen DATADIR: writes the benchmark runs (see datasets.h) into DATADIR.
//
// The runs are large (the big run is about 1 GB), so they are written scan by scan: each scan's
// points are made, packed with synth's per-type encoder and appended to the data and index files,
// and only the statistics (a few bytes per scan) are held until the end. Everything is derived
// from fixed seeds, so two generations give identical bytes.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/datasets.h"
#include "synth/synth.h"

using plraw_bench::ManifestEntry;
using plraw_synth::Bytes;
using plraw_synth::Point;

namespace {

// ---- deterministic random numbers (splitmix64) -----------------------------------------------
class Rng {
  public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Log-uniform between lo and hi: intensities spread over decades as in real spectra.
    double logUniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform()); }

  private:
    uint64_t m_state;
};

// ---- what the scans look like ----------------------------------------------------------------
// A run's analytes: each elutes as a Gaussian in time around its apex and shows one peak per
// scan while it elutes.
struct Compound {
    double mass;
    double apex;   // minutes
    double sigma;  // minutes
    double height;
};

std::vector<Compound> makeCompounds(uint64_t seed, size_t count, double lowMass, double highMass,
                                    double runMinutes) {
    Rng rng(seed);
    std::vector<Compound> compounds(count);
    for (Compound& c : compounds) {
        c.mass = rng.uniform(lowMass + 5.0, highMass - 5.0);
        c.apex = rng.uniform(0.0, runMinutes);
        c.sigma = rng.uniform(0.03, 0.15);
        c.height = rng.logUniform(2e4, 5e7);
    }
    return compounds;
}

double elution(const Compound& c, double rt) {
    const double z = (rt - c.apex) / c.sigma;
    return z * z > 32.0 ? 0.0 : c.height * std::exp(-0.5 * z * z);
}

// Scanning data: the mass range is cut into bins that hold at most one peak each (so the masses
// rise strictly, as the decoder's plausibility test expects); a bin holds an eluting compound's
// peak, else a noise peak with some probability. A peak is a single point (centroid data) or
// `profilePoints` points `spacing` apart (continuum data).
struct ScanningShape {
    double lowMass;
    double highMass;
    unsigned bins;
    double noiseProbability;
    unsigned profilePoints;  // 1 for centroid data
    double spacing;          // between profile points
    bool accurateMass;       // fill the data type 12/13 extras
};

class ScanningSource {
  public:
    ScanningSource(const ScanningShape& shape, std::vector<Compound> compounds, uint64_t seed)
        : m_shape(shape), m_compounds(std::move(compounds)), m_seed(seed) {
        std::sort(m_compounds.begin(), m_compounds.end(),
                  [](const Compound& a, const Compound& b) { return a.apex < b.apex; });
    }

    void operator()(uint32_t scan, double rt, std::vector<Point>& points) {
        Rng rng(m_seed ^ (scan * 0x9E3779B97F4A7C15ull));
        const double binWidth = (m_shape.highMass - m_shape.lowMass) / m_shape.bins;
        const double halfProfile = 0.5 * m_shape.spacing * (m_shape.profilePoints - 1);
        m_binHeight.assign(m_shape.bins, 0.0);
        m_binCentre.assign(m_shape.bins, 0.0);
        for (const Compound& c : m_compounds) {
            if (c.apex - 6.0 * c.sigma > rt) break;
            const double h = elution(c, rt);
            if (h <= 0.0) continue;
            const unsigned bin = std::min<unsigned>(
                m_shape.bins - 1, static_cast<unsigned>((c.mass - m_shape.lowMass) / binWidth));
            if (h > m_binHeight[bin]) {
                m_binHeight[bin] = h;
                m_binCentre[bin] = c.mass;
            }
        }
        for (unsigned b = 0; b < m_shape.bins; ++b) {
            const double binLow = m_shape.lowMass + b * binWidth;
            double centre = m_binCentre[b];
            double height = m_binHeight[b];
            const double noise = rng.uniform();
            const double where = rng.uniform();
            if (height <= 0.0) {
                if (noise > m_shape.noiseProbability) continue;
                centre =
                    binLow + halfProfile + 0.01 + where * (binWidth - 2.0 * halfProfile - 0.02);
                height = rng.logUniform(200.0, 2e4);
            }
            // Keep the whole profile inside the bin.
            centre = std::min(std::max(centre, binLow + halfProfile + 0.01),
                              binLow + binWidth - halfProfile - 0.01);
            addPeak(rng, centre, height, points);
        }
    }

  private:
    void addPeak(Rng& rng, double centre, double height, std::vector<Point>& points) const {
        const unsigned n = m_shape.profilePoints;
        const double width = m_shape.spacing * 0.18 * n;
        for (unsigned j = 0; j < n; ++j) {
            Point p;
            p.mass = centre + (static_cast<double>(j) - 0.5 * (n - 1)) * m_shape.spacing;
            const double z = n == 1 ? 0.0 : (p.mass - centre) / width;
            p.intensity = height * std::exp(-0.5 * z * z) * rng.uniform(0.9, 1.1) + 5.0;
            if (m_shape.accurateMass) {
                p.flag = static_cast<uint8_t>(rng.next() & 3);
                p.accurateValue1 = rng.uniform(0.5, 4.0);
                p.accurateValue2 = std::round(rng.uniform(15000.0, 30000.0));
                p.accurateFlag = static_cast<uint8_t>(rng.next() & 1);
            }
            points.push_back(p);
        }
    }

    ScanningShape m_shape;
    std::vector<Compound> m_compounds;
    uint64_t m_seed;
    std::vector<double> m_binHeight;
    std::vector<double> m_binCentre;
};

// Channel data (data types 2, 11) and the position-scaled types 3 to 7: only intensities are
// stored. Channel k follows compound k % compounds over time, over a noise floor.
class IntensitySource {
  public:
    IntensitySource(unsigned points, std::vector<Compound> compounds, uint64_t seed)
        : m_points(points), m_compounds(std::move(compounds)), m_seed(seed) {}

    void operator()(uint32_t scan, double rt, std::vector<Point>& points) const {
        Rng rng(m_seed ^ (scan * 0x9E3779B97F4A7C15ull));
        for (unsigned k = 0; k < m_points; ++k) {
            Point p;
            p.mass = 0.0;
            p.intensity = elution(m_compounds[k % m_compounds.size()], rt) * 1e-2 +
                          rng.logUniform(50.0, 500.0);
            points.push_back(p);
        }
    }

  private:
    unsigned m_points;
    std::vector<Compound> m_compounds;
    uint64_t m_seed;
};

// ---- what a function is ----------------------------------------------------------------------
using PointSource = std::function<void(uint32_t scan, double rt, std::vector<Point>& points)>;

struct FunctionPlan {
    plraw_synth::Function function;  // descriptor and statistics fields; its scans stay empty
    uint32_t scans = 0;
    double firstRt = 0.0;  // minutes
    double rtStep = 0.0;
    PointSource points;
    bool calibrated = false;  // calibration, lock-mass and temperature statistics
    std::string calibration;  // "Cal Function" value text, empty for none
    // One value per statistics field of the function, for a scan.
    std::function<std::vector<double>(uint32_t scan)> statsValues;
};

constexpr double kCalTemperature = 24.5;

// Statistics of a calibrated function: lock mass and temperature correction on every scan, with
// the slow drifts a real instrument shows, plus a few ordinary readings.
void addCorrectionStatistics(FunctionPlan& plan, double c1) {
    plan.function.statsFields = {
        {52, 1, "Sampling Cone Voltage", 0},   {56, 1, "Source Temperature", 0},
        {62, 3, "Collision Energy", 0},        {101, 0, "Use LockMass Correction", 0},
        {102, 3, "LockMass Correction", 0},    {103, 0, "Use Temperature Correction", 0},
        {104, 3, "Temperature Correction", 0}, {105, 3, "Temperature Coefficient", 0}};
    plan.statsValues = [c1](uint32_t scan) {
        const double t = scan * 1e-3;
        return std::vector<double>{30.0,
                                   120.0,
                                   6.0,
                                   1.0,
                                   c1 + 2e-6 * std::sin(t),
                                   1.0,
                                   kCalTemperature + 0.4 * std::sin(0.7 * t),
                                   2.2};
    };
}

// Plain-form calibration of order 3 (data type 1) and square-root form of order 3 (TOF types).
constexpr double kPlainC1 = 0.99998;
constexpr const char* kPlainCalibration = "1.2E-3,0.99998,2.5E-8,-1.1E-11,0.0,0.0,0.0,T0";
constexpr double kRootC1 = 1.00001;
constexpr const char* kRootCalibration = "1.0E-4,1.00001,1.2E-7,-1.5E-10,0.0,0.0,0.0,T1";

void calibrate(FunctionPlan& plan, bool rootForm) {
    plan.calibrated = true;
    plan.calibration = rootForm ? kRootCalibration : kPlainCalibration;
    addCorrectionStatistics(plan, rootForm ? kRootC1 : kPlainC1);
}

// ---- the streaming writer --------------------------------------------------------------------
class OutFile {
  public:
    explicit OutFile(const std::string& path) : m_path(path) {
        m_file = std::fopen(path.c_str(), "wb");
        if (m_file == nullptr) throw std::runtime_error("cannot write " + path);
        std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
    }
    ~OutFile() {
        if (m_file != nullptr) std::fclose(m_file);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    void write(const Bytes& bytes) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
            throw std::runtime_error("write failed: " + m_path);
        m_size += bytes.size();
    }
    uint64_t size() const { return m_size; }
    void close() {
        const int rc = std::fclose(m_file);
        m_file = nullptr;
        if (rc != 0) throw std::runtime_error("write failed: " + m_path);
    }

  private:
    std::string m_path;
    FILE* m_file = nullptr;
    uint64_t m_size = 0;
};

ManifestEntry writeFunction(const std::string& dir, const std::string& runName, unsigned index,
                            FunctionPlan& plan) {
    const plraw_synth::Function& f = plan.function;
    OutFile data(dir + "/" + plraw_synth::functionFileName(index, "dat"));
    OutFile indexFile(dir + "/" + plraw_synth::functionFileName(index, "idx"));
    std::vector<std::vector<double>> stats;
    if (!f.statsFields.empty()) stats.reserve(plan.scans);

    ManifestEntry entry;
    entry.run = runName;
    entry.function = static_cast<int>(index);
    entry.dataType = f.dataType;
    entry.calibrated = plan.calibrated;
    entry.scans = plan.scans;

    plraw_synth::Scan scan;
    for (uint32_t s = 0; s < plan.scans; ++s) {
        const double rt = plan.firstRt + plan.rtStep * s;
        scan.points.clear();
        scan.retentionTime = static_cast<float>(rt);
        plan.points(s, rt, scan.points);
        uint32_t stored = 0;
        const Bytes records = plraw_synth::encodeScan(f, scan, stored);
        // Index values as synth's own writer derives them.
        float tic = 0.0f, bpi = 0.0f, bpm = 0.0f;
        for (const Point& p : scan.points) {
            tic += static_cast<float>(p.intensity);
            if (p.intensity > bpi) {
                bpi = static_cast<float>(p.intensity);
                bpm = static_cast<float>(p.mass);
            }
        }
        uint32_t high = 0;
        if (!f.continuum) high = 1u << 27;
        if (data.size() + records.size() > 0xFFFFFFFFull)
            throw std::runtime_error("data file beyond 4 GiB");
        indexFile.write(plraw_synth::encodeIndexRecord(static_cast<uint32_t>(data.size()), stored,
                                                       high, tic, scan.retentionTime, f.dataType,
                                                       bpi, bpm));
        data.write(records);
        entry.points += stored;
        if (!f.statsFields.empty()) stats.push_back(plan.statsValues(s));
    }
    entry.dataBytes = data.size();
    data.close();
    indexFile.close();
    if (!f.statsFields.empty()) {
        plraw_synth::writeFile(dir + "/" + plraw_synth::functionFileName(index, "sts"),
                               plraw_synth::encodeStatsFile(f.statsFields, stats));
    }
    return entry;
}

void writeRunStreaming(const std::string& dataDir, const std::string& runName,
                       std::vector<FunctionPlan>& plans, std::vector<ManifestEntry>& manifest) {
    const auto start = std::chrono::steady_clock::now();
    const std::string dir = dataDir + "/" + runName;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);

    plraw_synth::Run header;
    header.headerLines = {"Version: 4.1",
                          "Acquired Name: " + runName.substr(0, runName.find('.')),
                          "Acquired Date: 01-Jan-2027",
                          "Acquired Time: 09:30:00",
                          "Instrument: synthetic benchmark",
                          "Sample Description: plraw benchmark run",
                          "Cal Temperature: 24.5"};
    Bytes descriptors;
    for (const FunctionPlan& plan : plans) {
        const Bytes d = plraw_synth::encodeDescriptor(plan.function, false);
        descriptors.insert(descriptors.end(), d.begin(), d.end());
        header.calibrations.push_back(plan.calibration);
    }
    plraw_synth::writeFile(dir + "/_functns.inf", descriptors);
    plraw_synth::writeTextFile(dir + "/_header.txt", plraw_synth::headerText(header));

    uint64_t bytes = 0;
    for (unsigned i = 0; i < plans.size(); ++i) {
        manifest.push_back(writeFunction(dir, runName, i, plans[i]));
        bytes += manifest.back().dataBytes;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "plraw_bench_gen: %s: %zu functions, %.1f MB of scan data, %.1f s\n",
                 runName.c_str(), plans.size(), bytes / 1e6, seconds);
}

// ---- the runs --------------------------------------------------------------------------------
FunctionPlan msFunction(uint32_t dataType, double low, double high, uint32_t scans,
                        double runMinutes, const ScanningShape& shape, uint64_t seed,
                        bool continuum) {
    FunctionPlan plan;
    plan.function.functionType = 0;  // "MS"
    plan.function.dataType = dataType;
    plan.function.lowMass = static_cast<float>(low);
    plan.function.highMass = static_cast<float>(high);
    plan.function.continuum = continuum;
    plan.scans = scans;
    plan.firstRt = 0.01;
    plan.rtStep = runMinutes / scans;
    auto source = std::make_shared<ScanningSource>(
        shape, makeCompounds(seed, 600, low, high, runMinutes), seed * 31 + 7);
    plan.points = [source](uint32_t s, double rt, std::vector<Point>& p) { (*source)(s, rt, p); };
    return plan;
}

FunctionPlan intensityFunction(uint32_t dataType, uint32_t functionType, unsigned points,
                               uint32_t scans, double runMinutes, uint64_t seed) {
    FunctionPlan plan;
    plan.function.functionType = functionType;
    plan.function.dataType = dataType;
    plan.function.lowMass = 100.0f;
    plan.function.highMass = 900.0f;
    if (dataType == 2 || dataType == 11) {
        // Channels (set mass, daughter mass) in acquisition order; the descriptor's tables keep
        // the first 32.
        Rng rng(seed + 1);
        for (unsigned k = 0; k < points; ++k) {
            const double parent = rng.uniform(150.0, 900.0);
            plan.function.segments.emplace_back(static_cast<float>(parent),
                                                static_cast<float>(parent * rng.uniform(0.3, 0.8)));
        }
    }
    plan.scans = scans;
    plan.firstRt = 0.01;
    plan.rtStep = runMinutes / scans;
    auto source = std::make_shared<IntensitySource>(
        points, makeCompounds(seed, std::max(points, 1u), 100.0, 900.0, runMinutes), seed * 31 + 3);
    plan.points = [source](uint32_t s, double rt, std::vector<Point>& p) { (*source)(s, rt, p); };
    return plan;
}

// Data type 1: 2-point records with a 1/1024 mass step; profiles 0.02 apart.
ScanningShape continuumShape(unsigned bins) {
    return {50.0, 2000.0, bins, 0.85, 24, 0.02, false};
}
// Data type 9: TOF profiles, finer.
ScanningShape tofShape(unsigned bins) {
    return {50.0, 1200.0, bins, 0.85, 25, 0.005, false};
}

void bigRun(const std::string& dataDir, std::vector<ManifestEntry>& manifest) {
    std::vector<FunctionPlan> plans;
    // ~2,400 points per scan, 50,000 scans: about 600 MB.
    plans.push_back(msFunction(1, 50.0, 2000.0, 50000, 60.0, continuumShape(115), 101, true));
    calibrate(plans.back(), false);
    // ~2,000 points per scan, 20,000 scans: about 240 MB.
    plans.push_back(msFunction(9, 50.0, 1200.0, 20000, 60.0, tofShape(96), 102, true));
    calibrate(plans.back(), true);
    // Centroids with accurate-mass values, ~1,000 per scan, 10,000 scans: about 120 MB.
    plans.push_back(msFunction(13, 50.0, 1500.0, 10000, 60.0,
                               {50.0, 1500.0, 1150, 0.85, 1, 0.0, true}, 103, false));
    calibrate(plans.back(), true);
    // MRM, 200 transitions, 20,000 scans.
    plans.push_back(intensityFunction(2, 9, 200, 20000, 60.0, 104));
    plans.back().function.statsFields = {{62, 3, "Collision Energy", 0}};
    plans.back().statsValues = [](uint32_t) { return std::vector<double>{18.0}; };
    writeRunStreaming(dataDir, plraw_bench::kBigRun, plans, manifest);
}

void loadRun(const std::string& dataDir, std::vector<ManifestEntry>& manifest) {
    // A fast MRM acquisition: 1,000,000 scans of 4 channels over 60 minutes.
    std::vector<FunctionPlan> plans;
    plans.push_back(intensityFunction(2, 9, 4, 1000000, 60.0, 201));
    writeRunStreaming(dataDir, plraw_bench::kLoadRun, plans, manifest);
}

void decodeRun(const std::string& dataDir, std::vector<ManifestEntry>& manifest) {
    // One uncalibrated function per supported data type, about 2 million points each, then the
    // data type 1 and 9 functions again with calibration and corrections.
    std::vector<FunctionPlan> plans;
    const double minutes = 10.0;
    const ScanningShape centroid128 = {50.0, 1500.0, 2350, 0.85, 1, 0.0, false};
    const ScanningShape accurate = {50.0, 1500.0, 2350, 0.85, 1, 0.0, true};
    for (uint32_t type : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 12u, 13u}) {
        const uint64_t seed = 300 + type;
        switch (type) {
            case 1:
                plans.push_back(
                    msFunction(1, 50.0, 2000.0, 1000, minutes, continuumShape(90), seed, true));
                break;
            case 9:
                plans.push_back(
                    msFunction(9, 50.0, 1200.0, 1000, minutes, tofShape(90), seed, true));
                break;
            case 2:
            case 11:
                plans.push_back(intensityFunction(type, 9, 32, 62500, minutes, seed));
                break;
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
                plans.push_back(intensityFunction(type, 0, 2000, 1000, minutes, seed));
                break;
            default:  // 0, 8, 12, 13: centroids
                plans.push_back(msFunction(type, 50.0, 1500.0, 1000, minutes,
                                           type >= 12 ? accurate : centroid128, seed, false));
                break;
        }
    }
    plans.push_back(msFunction(1, 50.0, 2000.0, 1000, minutes, continuumShape(90), 301, true));
    calibrate(plans.back(), false);
    plans.push_back(msFunction(9, 50.0, 1200.0, 1000, minutes, tofShape(90), 309, true));
    calibrate(plans.back(), true);
    writeRunStreaming(dataDir, plraw_bench::kDecodeRun, plans, manifest);
}

void callsRun(const std::string& dataDir, std::vector<ManifestEntry>& manifest) {
    // Scans of one point: what a readSpectrum call costs besides its points.
    std::vector<FunctionPlan> plans;
    plans.push_back(intensityFunction(2, 0, 1, 10000, 1.0, 501));
    writeRunStreaming(dataDir, plraw_bench::kCallsRun, plans, manifest);
}

void smallRun(const std::string& dataDir, std::vector<ManifestEntry>& manifest) {
    // Calibrated data types 1 and 9, about 200,000 points each: small enough for callgrind.
    std::vector<FunctionPlan> plans;
    plans.push_back(msFunction(1, 50.0, 2000.0, 100, 1.0, continuumShape(90), 401, true));
    calibrate(plans.back(), false);
    plans.push_back(msFunction(9, 50.0, 1200.0, 100, 1.0, tofShape(90), 402, true));
    calibrate(plans.back(), true);
    writeRunStreaming(dataDir, plraw_bench::kSmallRun, plans, manifest);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: plraw_bench_gen DATADIR\n");
        return 2;
    }
    const std::string dataDir = argv[1];
    try {
        std::filesystem::create_directories(dataDir);
        const std::string manifestPath = dataDir + "/" + plraw_bench::kManifestName;
        std::filesystem::remove(manifestPath);
        std::vector<ManifestEntry> manifest;
        smallRun(dataDir, manifest);
        callsRun(dataDir, manifest);
        decodeRun(dataDir, manifest);
        loadRun(dataDir, manifest);
        bigRun(dataDir, manifest);
        // Written last: its presence marks a complete data set.
        plraw_bench::writeManifest(manifestPath, manifest);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_bench_gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
