// Writes the command-line tests' fixture runs, DIR/Fixture.raw with DIR/fixture.json (the same
// description as data: the points as they were written, the statistics, the stored trace), and
// DIR/Acquisition.raw, DIR/Features.raw and DIR/EqualTimes.raw (synth's run of functions whose
// scans meet in time) with their descriptions (acquisition.json, features.json,
// equal_times.json); the tests derive what the tool must print from these descriptions.
//
// Masses are multiples of 1/1024 and intensities small integers, which data types 1 and 2 store
// exactly, so the tests compare values for equality.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "synth/synth.h"

namespace {

using plraw_synth::Function;
using plraw_synth::Point;
using plraw_synth::Run;
using plraw_synth::Scan;

Run fixtureRun() {
    Run run;
    run.headerLines = {"Version: 4.1",
                       "Acquired Name: Fixture",
                       "Acquired Date: 03-Feb-2025",
                       "Acquired Time: 09:15:30",
                       "User Name: Tester",
                       "Laboratory Name: Test Lab",
                       "Instrument: synthetic",
                       "SampleID: S-42",
                       "Sample Description: fixture <run> & \"quotes\""};

    // 1: MS survey, continuum; its last scan holds no point.
    Function ms;
    ms.functionType = 0;
    ms.ionMode = 8;  // ES+
    ms.dataType = 1;
    ms.lowMass = 100.0f;
    ms.highMass = 1000.0f;
    for (int s = 0; s < 4; ++s) {
        Scan scan;
        scan.retentionTime = 0.5f + 0.25f * s;
        if (s < 3) {
            for (int k = 0; k < 6; ++k)
                scan.points.push_back({150.25 + 100.0 * k + 0.5 * s, 100.0 * (k + 1) + s});
        }
        scan.useExplicitIndexValues = true;
        scan.totalIonCurrent = 1000.0f + 10.0f * s;
        scan.basePeakIntensity = 600.0f + s;
        scan.basePeakMass = 650.25f;
        ms.scans.push_back(scan);
    }

    // 2: MS/MS, centroid, with the precursor's set mass and the collision energy per scan.
    Function msms;
    msms.functionType = 6;
    msms.ionMode = 8;
    msms.dataType = 1;
    msms.continuum = false;
    msms.lowMass = 50.0f;
    msms.highMass = 800.0f;
    msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    for (int s = 0; s < 3; ++s) {
        Scan scan;
        scan.retentionTime = 0.6f + 0.25f * s;
        for (int k = 0; k < 5; ++k) scan.points.push_back({60.5 + 50.0 * k, 50.0 * (k + 1) + s});
        msms.scans.push_back(scan);
        msms.statsValues.push_back({400.5 + s, 25.0 + 5.0 * s});
    }

    // 3: MRM channels (set mass, daughter mass); stored in segment order, read sorted by mass.
    Function mrm;
    mrm.functionType = 9;
    mrm.ionMode = 8;
    mrm.dataType = 2;
    mrm.segments = {{300.125f, 150.25f}, {200.125f, 120.125f}, {450.25f, 220.25f}};
    mrm.lowMass = 200.0f;
    mrm.highMass = 450.0f;
    for (int s = 0; s < 3; ++s) {
        Scan scan;
        scan.retentionTime = 0.7f + 0.25f * s;
        for (int k = 0; k < 3; ++k) scan.points.push_back({0.0, 1000.0 * (k + 1) + s});
        mrm.scans.push_back(scan);
    }

    // 4: negative chemical ionization, no scans.
    Function empty;
    empty.functionType = 0;
    empty.ionMode = 3;  // CI-
    empty.dataType = 1;

    // 5: diode array: absorbance against wavelength (nm) where the others hold masses.
    Function dad;
    dad.functionType = 12;
    dad.ionMode = 8;
    dad.dataType = 1;
    dad.lowMass = 200.0f;
    dad.highMass = 600.0f;
    for (int s = 0; s < 2; ++s) {
        Scan scan;
        scan.retentionTime = 0.55f + 0.25f * s;
        for (int k = 0; k < 4; ++k) scan.points.push_back({250.5 + 100.0 * k, 10.0 * (k + 1) + s});
        dad.scans.push_back(scan);
    }

    run.functions = {ms, msms, mrm, empty, dad};
    run.calibrations = {"0.0,1.0,0.0,0.0,0.0,0.0,0.0,T0", "", "", "", ""};

    plraw_synth::StoredChromatogram pressure;
    pressure.name = "Pump pressure";
    pressure.points = {{0.5f, 10.0f}, {0.75f, 20.0f}, {1.0f, 15.0f}};
    run.storedChromatograms = {pressure};
    return run;
}

// Acquisition.raw: the acquisition order and the channel functions. Survey and MS/MS scans
// alternate in time; the MS/MS function's times go back once and one of them is not a number;
// one MS/MS scan records no set mass and one holds no point; a SIR function with two channels;
// an MRM function whose first scan stores a point beyond its two channels and whose last holds
// one of them only; two analog channels.
Run acquisitionRun() {
    Run run;
    run.headerLines = {"Version: 4.1", "Acquired Name: Acquisition"};
    Function ms;
    ms.functionType = 18;  // TOF MS
    ms.continuum = false;
    ms.lowMass = 100.0f;
    ms.highMass = 1000.0f;
    for (int s = 0; s < 3; ++s) {
        Scan scan;
        scan.retentionTime = 1.0f + s;
        for (int k = 0; k < 3; ++k) scan.points.push_back({200.5 + 100.0 * k, 10.0 * (3 - k) + s});
        ms.scans.push_back(scan);
    }
    Function msms;
    msms.functionType = 6;
    msms.continuum = false;
    msms.lowMass = 50.0f;
    msms.highMass = 800.0f;
    msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    const float times[] = {1.5f, 1.25f, std::numeric_limits<float>::quiet_NaN(), 2.5f};
    const double setMasses[] = {500.5, 0.0, 510.5, 520.5};
    for (int s = 0; s < 4; ++s) {
        Scan scan;
        scan.retentionTime = times[s];
        if (s < 3)
            for (int k = 0; k < 2; ++k) scan.points.push_back({80.5 + 50.0 * k, 5.0 + k + s});
        msms.scans.push_back(scan);
        msms.statsValues.push_back({setMasses[s], 20.0});
    }
    Function sir;
    sir.functionType = 1;
    sir.dataType = 2;
    sir.segments = {{250.5f, 0.0f}, {150.5f, 0.0f}};
    sir.lowMass = 150.0f;
    sir.highMass = 251.0f;
    for (int s = 0; s < 3; ++s) {
        Scan scan;
        scan.retentionTime = 0.5f + s * 1.125f;
        for (int k = 0; k < 2; ++k) scan.points.push_back({0.0, 100.0 * (k + 1) + s});
        sir.scans.push_back(scan);
    }
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{300.5f, 150.5f}, {200.5f, 100.5f}};
    mrm.lowMass = 200.0f;
    mrm.highMass = 300.0f;
    mrm.statsFields = {{62, 3, "Collision Energy", 0}};
    // Points per scan: 3 (one beyond the channels), 2, 2, and 1 (segment 0 only, the higher set
    // mass: sorted, it takes the position that the lower one has in the other scans).
    const int points[] = {3, 2, 2, 1};
    for (int s = 0; s < 4; ++s) {
        Scan scan;
        scan.retentionTime = 0.625f + s;
        for (int k = 0; k < points[s]; ++k) scan.points.push_back({0.0, 1000.0 * (k + 1) + s});
        mrm.scans.push_back(scan);
        mrm.statsValues.push_back({22.0});
    }
    run.functions = {ms, msms, sir, mrm};
    run.calibrations = {"", "", "", "0.0,1.0,T0"};  // the identity: the set masses stay
    // Analog channels in a unit the ontology has and in one it has not.
    run.analogChannels = {{"ELSD", "$CC$,1.0,0,0,0,mV", {}},
                          {"Pressure", "$CC$,2.0,0,0,0,bar", {}}};
    for (int r = 0; r < 4; ++r)
        run.analogRows.push_back(
            {0.5f + r, {static_cast<uint16_t>(100 + r), static_cast<uint16_t>(300 + 2 * r)}});
    return run;
}

// Features.raw: a centroided survey whose compounds elute as Gaussian peaks (each with its first
// isotope), with a SIR, an MS/MS and an MRM function acquired in between, as in a run that
// monitors targets beside the survey. A feature finder run on the survey alone finds its
// compounds; on the whole run it must find the same.
Run featuresRun() {
    Run run;
    run.headerLines = {"Version: 4.1", "Acquired Name: Features"};
    const auto survey = [](uint32_t ionMode, double firstMass, double offset) {
        Function f;
        f.functionType = 0;
        f.ionMode = ionMode;
        f.continuum = false;
        f.lowMass = 100.0f;
        f.highMass = 1000.0f;
        for (int s = 0; s < 150; ++s) {
            Scan scan;
            scan.retentionTime = static_cast<float>(0.02 * s + offset);
            for (int k = 0; k < 6; ++k) {
                const double apex = 25.0 + 18.0 * k, height = 20000.0 * (k + 1);
                const double h = height * std::exp(-0.5 * std::pow((s - apex) / 4.0, 2));
                if (h < 20.0) continue;
                const double mass = firstMass + 97.0 * k + 0.0625;
                scan.points.push_back({mass, std::round(h)});
                scan.points.push_back({mass + 1.00335, std::round(0.2 * h)});
            }
            f.scans.push_back(scan);
        }
        return f;
    };
    Function sir;
    sir.functionType = 1;
    sir.dataType = 2;
    sir.segments = {{307.0625f, 0.0f}, {450.5f, 0.0f}};
    Function msms;
    msms.functionType = 6;
    msms.continuum = false;
    msms.lowMass = 50.0f;
    msms.highMass = 800.0f;
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{404.0625f, 150.5f}, {501.0625f, 200.5f}};
    for (int s = 0; s < 150; ++s) {
        Scan scan;
        scan.retentionTime = static_cast<float>(0.02 * s + 0.004);
        for (int k = 0; k < 2; ++k) scan.points.push_back({0.0, 5000.0 + 100.0 * k + s});
        sir.scans.push_back(scan);
        scan.retentionTime = static_cast<float>(0.02 * s + 0.008);
        mrm.scans.push_back(scan);
        scan.retentionTime = static_cast<float>(0.02 * s + 0.012);
        scan.points.clear();
        for (int k = 0; k < 8; ++k) scan.points.push_back({70.125 + 40.0 * k, 300.0 + 10.0 * k});
        msms.scans.push_back(scan);
    }
    run.functions = {survey(8, 210.0, 0.0), sir, msms, mrm};
    run.calibrations = {"", "", "", ""};
    return run;
}

nlohmann::json describe(const Run& run) {
    nlohmann::json j;
    j["header"] = run.headerLines;
    j["calibrations"] = run.calibrations;
    for (const Function& f : run.functions) {
        nlohmann::json fj;
        fj["functionType"] = f.functionType;
        fj["ionMode"] = f.ionMode;
        fj["dataType"] = f.dataType;
        fj["continuum"] = f.continuum;
        fj["lowMass"] = f.lowMass;
        fj["highMass"] = f.highMass;
        fj["segments"] = nlohmann::json::array();
        for (const auto& [set, daughter] : f.segments) fj["segments"].push_back({set, daughter});
        fj["scans"] = nlohmann::json::array();
        for (const Scan& s : f.scans) {
            nlohmann::json sj;
            sj["retentionTime"] = s.retentionTime;
            if (s.useExplicitIndexValues) sj["totalIonCurrent"] = s.totalIonCurrent;
            sj["points"] = nlohmann::json::array();
            for (const Point& p : s.points) sj["points"].push_back({p.mass, p.intensity});
            fj["scans"].push_back(sj);
        }
        fj["stats"] = nlohmann::json::array();
        for (const auto& field : f.statsFields) fj["stats"].push_back(field.name);
        fj["statsValues"] = f.statsValues;
        j["functions"].push_back(fj);
    }
    for (const auto& c : run.storedChromatograms) {
        nlohmann::json cj;
        cj["name"] = c.name;
        cj["points"] = nlohmann::json::array();
        for (const auto& [t, v] : c.points) cj["points"].push_back({t, v});
        j["storedChromatograms"].push_back(cj);
    }
    return j;
}

// A run whose export takes long enough to be interrupted: one MS function of many scans.
Run longRun() {
    Run run;
    run.headerLines = {"Acquired Name: Long"};
    Function ms;
    ms.dataType = 1;
    for (int s = 0; s < 6000; ++s) {
        Scan scan;
        scan.retentionTime = 0.01f * static_cast<float>(s);
        for (int k = 0; k < 400; ++k)
            scan.points.push_back({100.0 + 0.5 * k + s % 7 / 1024.0, 1.0 + (k * 31 + s) % 997});
        ms.scans.push_back(std::move(scan));
    }
    run.functions = {ms};
    run.calibrations = {""};
    return run;
}

// A long MRM function of one transition, for the reduction of long series: a ramp of
// intensities repeating every 17 scans, with a few isolated spikes that must keep their height.
Run spikesRun(int scans) {
    Run run;
    run.headerLines = {"Acquired Name: Spikes"};
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{300.5f, 150.25f}};
    mrm.lowMass = 300.0f;
    mrm.highMass = 301.0f;
    for (int s = 0; s < scans; ++s) {
        Scan scan;
        scan.retentionTime = 0.001f * static_cast<float>(s);
        double intensity = 100.0 + s % 17;
        if (s % 9973 == 4321) intensity = 5000.0 + s / 1000;
        scan.points.push_back({0.0, intensity});
        mrm.scans.push_back(scan);
    }
    run.functions = {mrm};
    return run;
}

// A run that reads badly unless the report scales its axes and helps finding things:
//  function 1 (MS): a TIC up to 1.5e9 and a BPI up to 1e8 (recorded in the index), masses up to
//    1500 (four digits along x);
//  functions 2-7 (MS/MS, centroid): a set mass cycling over three precursors, a collision energy;
//  function 8 (MRM): three transitions;
//  a stored chromatogram of pressures between 1.2e9 and 1.5e9 (a range that does not start at 0).
Run largeRun() {
    Run run;
    run.headerLines = {"Acquired Name: Large"};
    Function ms;
    ms.dataType = 1;
    ms.lowMass = 100.0f;
    ms.highMass = 1500.0f;
    for (int s = 0; s < 60; ++s) {
        Scan scan;
        scan.retentionTime = 0.05f * static_cast<float>(s + 1);
        for (int k = 0; k < 28; ++k) scan.points.push_back({150.0 + 50.0 * k, 100.0 + 50.0 * k});
        const double shape = std::exp(-std::pow((s - 30) / 8.0, 2));
        scan.useExplicitIndexValues = true;
        scan.totalIonCurrent = static_cast<float>(1e8 + 1.4e9 * shape);
        scan.basePeakIntensity = static_cast<float>(1e7 + 9e7 * shape);
        scan.basePeakMass = 800.0f;
        ms.scans.push_back(std::move(scan));
    }
    ms.writeEmptyStats = true;
    run.functions = {ms};
    for (int f = 0; f < 6; ++f) {
        Function msms;
        msms.functionType = 6;
        msms.dataType = 1;
        msms.continuum = false;
        msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
        for (int s = 0; s < 30; ++s) {
            Scan scan;
            scan.retentionTime = 0.1f * static_cast<float>(s + 1) + 0.01f * static_cast<float>(f);
            for (int k = 0; k < 10; ++k) scan.points.push_back({60.0 + 60.0 * k, 50.0 + 25.0 * k});
            msms.scans.push_back(std::move(scan));
            msms.statsValues.push_back({400.25 + 100.0 * f + 2.0 * (s % 3), 20.0 + f});
        }
        run.functions.push_back(std::move(msms));
    }
    Function mrm;
    mrm.functionType = 9;
    mrm.dataType = 2;
    mrm.segments = {{300.5f, 150.25f}, {200.5f, 120.25f}, {450.5f, 220.25f}};
    mrm.lowMass = 200.0f;
    mrm.highMass = 450.0f;
    for (int s = 0; s < 40; ++s) {
        Scan scan;
        scan.retentionTime = 0.05f * static_cast<float>(s + 1);
        for (int k = 0; k < 3; ++k)
            scan.points.push_back({0.0, 1000.0 * (k + 1) * std::exp(-std::pow((s - 20) / 6.0, 2))});
        mrm.scans.push_back(std::move(scan));
    }
    mrm.writeEmptyStats = true;
    run.functions.push_back(std::move(mrm));
    plraw_synth::StoredChromatogram pressure;
    pressure.name = "Pressure";
    pressure.scaleBlock = "";
    for (int i = 0; i < 50; ++i)
        pressure.points.push_back(
            {0.06f * static_cast<float>(i), static_cast<float>(1.2e9 + 6e6 * i)});
    run.storedChromatograms = {pressure};
    return run;
}

// A run of values no picture can place: index times and TICs of inf and nan, and a calibration
// that takes the highest mass of a scan past the float range (+inf).
Run nonFiniteRun() {
    Run run;
    run.headerLines = {"Acquired Name: NonFinite"};
    Function ms;
    ms.dataType = 1;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float times[] = {1.0f, inf, 2.0f, nan, 3.0f};
    const float tics[] = {10.0f, 20.0f, inf, 30.0f, nan};
    for (int s = 0; s < 5; ++s) {
        Scan scan;
        scan.retentionTime = times[s];
        scan.points = {{50.0, 5.0}, {100.0, 7.0 + s}, {1000.0, 3.0}};
        scan.useExplicitIndexValues = true;
        scan.totalIonCurrent = tics[s];
        scan.basePeakIntensity = tics[s];
        scan.basePeakMass = 100.0f;
        ms.scans.push_back(std::move(scan));
    }
    ms.writeEmptyStats = true;
    run.functions = {ms};
    run.calibrations = {"0.0,1.0,1.0E+034,T0"};
    return run;
}

// Runs with values no document may hold and a scan that cannot be read:
//  Infinite.raw: function 1 (MS) has an index time that is not a number, a TIC of +inf, and a
//    calibration whose square term sends the masses above 184.4 to +inf; function 2 (MS/MS)
//    records a set mass of +inf for its first scan and a collision energy that is not a number
//    for its second.
//  BadScan.raw: scan 2 of function 1 (MS) has a point count whose records run past the end of
//    the data file; function 2 (MS/MS) is intact, its values finite.
//  Escapes.raw: terminal escape sequences and other control characters in header values (one
//    of them not UTF-8, one valid UTF-8 holding the C1 control CSI) and in a stored
//    chromatogram's name; each also holds a visible word ("red", "caf\u00e9", "clear", "TIC")
//    that must be printed.
//  ManyTraces.raw: a trace list of 1 MB naming 65,535 stored chromatograms (the most its 16-bit
//    record count holds), none with a data file, so none with points (writeManyTraceList).
//  ManyChannels.raw: 1,200 analog channels of two samples each, more plots than a report draws.
constexpr int kManyTraces = 65535;
constexpr int kManyChannels = 1200;

std::vector<std::pair<std::string, Run>> hostileRuns() {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto scanOf = [](float time, double firstMass) {
        Scan scan;
        scan.retentionTime = time;
        for (int k = 0; k < 4; ++k) scan.points.push_back({firstMass + 20.0 * k, 10.0 + k});
        return scan;
    };
    Function ms;
    ms.dataType = 1;
    for (int s = 0; s < 3; ++s) ms.scans.push_back(scanOf(0.5f + 0.5f * s, 150.0 + 10.0 * s));
    Function msms = ms;
    msms.functionType = 6;
    msms.statsFields = {{77, 3, "Set Mass", 0}, {62, 3, "Collision Energy", 0}};
    msms.statsValues = {{inf, 20.0}, {400.5, nan}, {401.5, 30.0}};

    Run nonFinite;
    nonFinite.functions = {ms, msms};
    nonFinite.functions[0].scans[0].retentionTime = nan;
    nonFinite.functions[0].scans[1].useExplicitIndexValues = true;
    nonFinite.functions[0].scans[1].totalIonCurrent = inf;
    nonFinite.calibrations = {"0.0,1.0,1.0E34,T0", ""};

    Run bad;
    bad.functions = {ms, msms};
    bad.functions[1].statsValues = {{400.5, 20.0}, {400.5, 25.0}, {401.5, 30.0}};
    Scan& broken = bad.functions[0].scans[1];
    broken.rawRecords = plraw_synth::Bytes(12, 0);
    broken.rawPointCount = 1000000;
    bad.calibrations = {"", ""};

    Run escapes;
    escapes.functions = {msms};
    escapes.headerLines = {
        "Acquired Name: Escapes", "Sample Description: \x1b]0;title\x07\x1b[31mred\x1b[0m\x7f",
        "User Name: caf\xe9 \x9b"
        "2J \xff",  // Latin-1, with a C1 CSI
        "Laboratory Name: \xc2\x9b"
        "2Jclear \xe2\x82\xac\x1b[K",  // UTF-8, with U+009B
    };
    escapes.calibrations = {"0,1,T0"};
    escapes.storedChromatograms = {{"\x1b[1mTIC\x1b[0m", "", 0, {{0.5f, 1.0f}, {1.0f, 2.0f}}}};

    Run manyTraces;
    manyTraces.functions = {ms};
    manyTraces.headerLines = {"Acquired Name: ManyTraces"};
    manyTraces.calibrations = {"0,1,T0"};
    Run manyChannels = manyTraces;
    manyChannels.headerLines = {"Acquired Name: ManyChannels"};
    for (int k = 0; k < kManyChannels; ++k)
        manyChannels.analogChannels.push_back(
            {"channel " + std::to_string(k + 1), "", {static_cast<uint16_t>(k), 7}});
    return {{"Infinite.raw", nonFinite},
            {"BadScan.raw", bad},
            {"Escapes.raw", escapes},
            {"ManyTraces.raw", manyTraces},
            {"ManyChannels.raw", manyChannels}};
}

// ManyTraces.raw's _CHROMS.INF: records of a 16-byte name field alone ("T1", "T2", ...).
void writeManyTraceList(const std::string& directory) {
    plraw_synth::Bytes records;
    for (int t = 0; t < kManyTraces; ++t) {
        std::string name = "T" + std::to_string(t + 1);
        name.resize(16, '\0');
        records.insert(records.end(), name.begin(), name.end());
    }
    plraw_synth::writeFile(directory + "/_CHROMS.INF",
                           plraw_synth::encodeTable({{2, 5, 0, "Name", 16}}, 16, records));
}

}  // namespace

// The numpress export's run: function 1 (data type 12) with fractional intensities from 1e-3 to
// 1e7 (slof) and one scan with a negative intensity (left as floats), function 2 (data type 1)
// with whole-number intensities, small irregular ones (pic), large ones (which slof holds in
// fewer bytes), a profile peak of counts (linear prediction), and an empty scan.
Run numpressRun() {
    Run run;
    run.headerLines = {"Acquired Name: Numpress"};
    Function floats;
    floats.dataType = 12;
    floats.lowMass = 50.0f;
    floats.highMass = 2000.0f;
    for (int s = 0; s < 6; ++s) {
        Scan scan;
        scan.retentionTime = 0.1f * (s + 1);
        for (int k = 0; k < 60; ++k) {
            const double mass = 55.0 + 31.7 * k + 0.013 * s + (k % 3) * 0.004;
            const double intensity = s == 3 && k == 7 ? -2.5 : 1e-3 * std::pow(1.37, k) + 0.25 * s;
            scan.points.push_back({mass, intensity});
        }
        floats.scans.push_back(scan);
    }
    Function counts;
    counts.dataType = 1;
    counts.lowMass = 100.0f;
    counts.highMass = 1000.0f;
    for (int s = 0; s < 5; ++s) {
        Scan scan;
        scan.retentionTime = 0.1f * (s + 1);
        if (s == 4) {
            for (int k = 0; k < 200; ++k)
                scan.points.push_back(
                    {100.0 + 0.02 * k,
                     1.0 + std::round(5000.0 * std::exp(-std::pow((k - 90) / 25.0, 2)))});
        } else if (s != 2) {
            for (int k = 0; k < 200; ++k)
                scan.points.push_back(
                    {100.0 + 4.0 * k + s / 1024.0,
                     s == 3 ? 1e6 + 7919.0 * ((k * 37) % 5000) : 1.0 + (k * k * 7 + s) % 13});
        }
        counts.scans.push_back(scan);
    }
    run.functions = {floats, counts};
    return run;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[2]) == "--non-finite") {
        try {
            plraw_synth::writeRun(std::string(argv[1]) + "/NonFinite.raw", nonFiniteRun());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[2]) == "--numpress") {
        try {
            plraw_synth::writeRun(std::string(argv[1]) + "/Numpress.raw", numpressRun());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[2]) == "--hostile") {
        try {
            for (const auto& [name, run] : hostileRuns())
                plraw_synth::writeRun(std::string(argv[1]) + "/" + name, run);
            writeManyTraceList(std::string(argv[1]) + "/ManyTraces.raw");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[2]) == "--long") {
        try {
            plraw_synth::writeRun(std::string(argv[1]) + "/Long.raw", longRun());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::string(argv[2]) == "--large") {
        try {
            plraw_synth::writeRun(std::string(argv[1]) + "/Large.raw", largeRun());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc == 4 && std::string(argv[2]) == "--spikes") {
        try {
            plraw_synth::writeRun(std::string(argv[1]) + "/Spikes.raw",
                                  spikesRun(std::atoi(argv[3])));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(
            stderr,
            "usage: plraw_cli_fixture DIR [--long | --large | --spikes SCANS | --non-finite | "
            "--numpress | --hostile]\n");
        return 2;
    }
    try {
        const std::string dir = argv[1];
        const Run run = fixtureRun();
        plraw_synth::writeRun(dir + "/Fixture.raw", run);
        std::ofstream(dir + "/fixture.json") << describe(run).dump(1) << "\n";
        const Run features = featuresRun();
        plraw_synth::writeRun(dir + "/Features.raw", features);
        std::ofstream(dir + "/features.json") << describe(features).dump(1) << "\n";
        const Run acquisition = acquisitionRun();
        plraw_synth::writeRun(dir + "/Acquisition.raw", acquisition);
        std::ofstream(dir + "/acquisition.json") << describe(acquisition).dump(1) << "\n";
        const Run equalTimes = plraw_synth::equalTimesRun();
        plraw_synth::writeRun(dir + "/EqualTimes.raw", equalTimes);
        std::ofstream(dir + "/equal_times.json") << describe(equalTimes).dump(1) << "\n";
    } catch (const std::exception& e) {
        std::fprintf(stderr, "plraw_cli_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}
