// Indexed mzML 1.1 writer.
//
// Ids: spectra are "scan=N" with N the 1-based position in the document (the "scan number only"
// native id format), and each spectrum's title names its run, function and scan. The index
// points at the '<' of every <spectrum> and <chromatogram>; <fileChecksum> holds the SHA-1 of
// every byte before it, its own opening tag included.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "cvterms.h"
#include "writer.h"
#include "text.h"

namespace plraw_convert {

namespace {

using namespace cv;

std::string_view cvRef(const CvTerm& term) {
    const std::string_view a = term.accession;
    return a.substr(0, a.find(':'));
}

void cvParam(std::string& o, const char* indent, const CvTerm& term, std::string_view value = {},
             const CvTerm* unit = nullptr) {
    o += indent;
    o += "<cvParam cvRef=\"";
    o += cvRef(term);
    o += "\" accession=\"";
    o += term.accession;
    o += "\" name=\"";
    o += term.name;
    o += "\" value=\"";
    appendXmlEscaped(o, value);
    o += '"';
    if (unit != nullptr) {
        o += " unitCvRef=\"";
        o += cvRef(*unit);
        o += "\" unitAccession=\"";
        o += unit->accession;
        o += "\" unitName=\"";
        o += unit->name;
        o += '"';
    }
    o += "/>\n";
}

// A value that is infinite or not a number is left out (and noted for the run's warning).
void cvParamFloat(std::string& o, const char* indent, const CvTerm& term, float value,
                  const CvTerm* unit = nullptr) {
    if (!std::isfinite(value)) {
        noteNonFinite();
        return;
    }
    cvParam(o, indent, term, formatFloat(value), unit);
}

void userParam(std::string& o, const char* indent, std::string_view name, std::string_view value) {
    o += indent;
    o += "<userParam name=\"";
    appendXmlEscaped(o, cleanText(name));
    o += "\" value=\"";
    appendXmlEscaped(o, cleanText(value));
    o += "\"/>\n";
}

void appendAttribute(std::string& o, const char* name, std::string_view value) {
    o += ' ';
    o += name;
    o += "=\"";
    appendXmlEscaped(o, value);
    o += '"';
}

// What an array holds, for the numpress codecs: positions (m/z, wavelengths), intensities, or
// anything else (always floats).
enum class ArrayValues { Other, Positions, Intensities };

// The numpress term of a codec, alone or followed by zlib.
const CvTerm& numpressTerm(NumpressCodec codec, bool zlib) {
    switch (codec) {
        case NumpressCodec::Linear:
            return zlib ? kNumpressLinearZlib : kNumpressLinear;
        case NumpressCodec::Pic:
            return zlib ? kNumpressPicZlib : kNumpressPic;
        default:
            return zlib ? kNumpressSlofZlib : kNumpressSlof;
    }
}

// A binaryDataArray of `count` floats. An empty array is never compressed: some readers refuse
// the whole file for a zlib stream that inflates to nothing. With --numpress, spectrum arrays
// that a codec can hold are written with it (declared 64-bit, what they decode to), and zlib
// follows unless --no-zlib.
void appendArray(std::string& o, const char* indent, const float* values, size_t count,
                 const CvTerm& arrayType, const CvTerm* unit, const ExportOptions& options,
                 EncodeScratch& scratch, ArrayValues kind = ArrayValues::Other) {
    NumpressCodec codec = NumpressCodec::None;
    if (options.numpress && kind == ArrayValues::Positions)
        codec = encodeNumpressPositions(values, count, scratch.numpress, scratch.raw);
    else if (options.numpress && kind == ArrayValues::Intensities)
        codec = encodeNumpressIntensities(values, count, scratch.numpress, scratch.raw);
    const unsigned char* bytes = scratch.raw.data();
    size_t size = scratch.raw.size();
    if (codec == NumpressCodec::None) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (!options.float64) {
            // 32-bit floats as they are in memory are the little-endian bytes to write.
            bytes = reinterpret_cast<const unsigned char*>(values);
            size = count * sizeof(float);
        } else
#endif
        {
            scratch.raw.clear();
            appendFloatBytes(scratch.raw, values, count, options.float64);
            bytes = scratch.raw.data();
            size = scratch.raw.size();
        }
    }
    const bool compress = options.zlib && count > 0;
    if (compress) {
        size = scratch.zlib.compress(bytes, size, scratch.compressed);
        bytes = scratch.compressed.data();
    }
    const std::string inner = std::string(indent) + "  ";
    o += indent;
    o += "<binaryDataArray encodedLength=\"";
    appendInt(o, static_cast<long long>((size + 2) / 3 * 4));
    o += "\">\n";
    if (codec != NumpressCodec::None) {
        cvParam(o, inner.c_str(), kFloat64);
        cvParam(o, inner.c_str(), numpressTerm(codec, compress));
    } else {
        cvParam(o, inner.c_str(), options.float64 ? kFloat64 : kFloat32);
        cvParam(o, inner.c_str(), compress ? kZlibCompression : kNoCompression);
    }
    cvParam(o, inner.c_str(), arrayType, {}, unit);
    o += inner;
    o += "<binary>";
    appendBase64(o, bytes, size);
    o += "</binary>\n";
    o += indent;
    o += "</binaryDataArray>\n";
}

// xs:ID for the run: an XML name built from the run's name.
std::string xmlId(const std::string& text) {
    std::string id;
    for (const char c : text) {
        const bool ok =
            std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
        id += ok ? c : '_';
    }
    if (id.empty() || !(std::isalpha(static_cast<unsigned char>(id[0])) || id[0] == '_'))
        id = "_" + id;
    return id;
}

// The id of the data processing of a set of corrections; `processed`: that of the spectra when
// the options ask for processing at conversion (the chromatograms keep the plain one).
std::string dataProcessingId(unsigned corrections, bool processed = false) {
    std::string id = "plraw_conversion";
    if (corrections & kCalibrated) id += "_calibration";
    if (corrections & kLockMassCorrected) id += "_lock_mass";
    if (corrections & kTemperatureCorrected) id += "_temperature";
    if (processed) id += "_processed";
    return id;
}

std::string formatRange(double low, double high) {
    return formatDouble(low) + "-" + formatDouble(high);
}

// The steps of the processing at conversion that the options ask for, in the order they apply
// (ExportOptions): each its term and what it did, named by the command line's option.
std::vector<std::tuple<const CvTerm*, std::string, std::string>> processingSteps(
    const ExportOptions& options) {
    std::vector<std::tuple<const CvTerm*, std::string, std::string>> steps;
    if (!options.msLevels.empty()) {
        std::string levels;
        for (const int l : options.msLevels) levels += (levels.empty() ? "" : ",") + formatInt(l);
        steps.emplace_back(&kDataFiltering, "spectra of ms levels", levels);
    }
    if (options.firstScan > 0)
        steps.emplace_back(&kDataFiltering, "spectra of scan numbers (within each function)",
                           formatInt(options.firstScan) + "-" + formatInt(options.lastScan));
    if (options.timeWindow)
        steps.emplace_back(&kDataFiltering, "spectra of scan start times (minutes)",
                           formatRange(options.startTime, options.endTime));
    if (options.centroid)
        steps.emplace_back(&kPeakPicking, "centroids of the profile spectra",
                           "apex of a Gaussian fitted to each peak's top samples");
    if (options.mzWindow)
        steps.emplace_back(&kDataFiltering, "points in the m/z window",
                           formatRange(options.lowMz, options.highMz));
    if (options.intensityThreshold)
        steps.emplace_back(&kLowIntensityDataPointRemoval, "points of intensity at least",
                           formatDouble(options.minIntensity));
    if (options.top > 0)
        steps.emplace_back(&kLowIntensityDataPointRemoval, "most intense points per spectrum",
                           formatInt(options.top));
    if (options.removeZeros)
        steps.emplace_back(&kDataFiltering, "zero-intensity points of profile spectra removed",
                           "except the zero before and after each run of non-zero points");
    return steps;
}

std::string headerValue(const RunContext& run, const std::string& key) {
    for (const auto& [k, v] : run.header)
        if (k == key) return v;
    return {};
}

// "22-Dec-2026" and "10:00:00" as an xs:dateTime; empty when either is not in that form.
std::string startTimeStamp(const std::string& date, const std::string& time) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {0};
    if (std::sscanf(date.c_str(), "%2d-%3[A-Za-z]-%4d", &day, month, &year) != 3) return {};
    if (std::sscanf(time.c_str(), "%2d:%2d:%2d", &hour, &minute, &second) != 3) return {};
    int m = 0;
    for (int k = 0; k < 12; ++k) {
        std::string lower = month;
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == kMonths[k]) m = k + 1;
    }
    if (m == 0 || day < 1 || day > 31 || year < 1000 || hour > 23 || minute > 59 || second > 60)
        return {};
    char buffer[80];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", year, m, day, hour,
                  minute, second);
    return buffer;
}

// The XML declaration, the document's opening tags and the list of the ontologies it cites.
void appendDocumentStart(std::string& o, const RunContext& run, bool indexed) {
    o += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    if (indexed)
        o += "<indexedmzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
             "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
             "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
             "http://psidev.info/files/ms/mzML/xsd/mzML1.1.2_idx.xsd\">\n";
    o += "  <mzML xmlns=\"http://psi.hupo.org/ms/mzml\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
         "xsi:schemaLocation=\"http://psi.hupo.org/ms/mzml "
         "http://psidev.info/files/ms/mzML/xsd/mzML1.1.0.xsd\"";
    appendAttribute(o, "id", xmlId(run.name));
    o += " version=\"1.1.0\">\n";
    o += "    <cvList count=\"2\">\n";
    o += "      <cv id=\"MS\" fullName=\"Proteomics Standards Initiative Mass Spectrometry "
         "Ontology\" version=\"";
    o += kPsiMsVersion;
    o += "\" URI=\"https://raw.githubusercontent.com/HUPO-PSI/psi-ms-CV/master/psi-ms.obo\"/>\n";
    o += "      <cv id=\"UO\" fullName=\"Unit Ontology\" version=\"";
    o += kUnitOntologyVersion;
    o += "\" URI=\"https://raw.githubusercontent.com/bio-ontology-research-group/unit-ontology/"
         "master/unit.obo\"/>\n";
    o += "    </cvList>\n";
}

// File description: what the file holds, where it came from, who to ask.
void appendFileDescription(std::string& o, const RunContext& run) {
    const ExportOptions& options = *run.options;
    o += "    <fileDescription>\n      <fileContent>\n";
    std::vector<const CvTerm*> content;
    const auto addContent = [&](const CvTerm& t) {
        for (const CvTerm* c : content)
            if (std::strcmp(c->accession, t.accession) == 0) return;
        content.push_back(&t);
    };
    for (const auto& p : run.plans)
        if (p.spectra) addContent(p.kind->spectrumType);
    if (options.chromatograms) {
        for (const auto& p : run.plans) {
            if (p.scans > 0)
                addContent(p.kind->absorption ? kAbsorptionChromatogram : kTicChromatogram);
            if (p.channelChromatograms && p.scans > 0)
                addContent(p.kind->selectedReactions ? kSrmChromatogram : kSimChromatogram);
        }
    }
    for (const CvTerm* t : run.traceTypes) addContent(*t);
    for (const CvTerm* c : content) cvParam(o, "        ", *c);
    o += "      </fileContent>\n";
    if (!run.sourceFiles.empty()) {
        o += "      <sourceFileList count=\"";
        appendInt(o, static_cast<long long>(run.sourceFiles.size()));
        o += "\">\n";
        const CvTerm format =
            options.sourceFormatAccession.empty()
                ? kMassSpectrometerFileFormat
                : CvTerm{options.sourceFormatAccession.c_str(), options.sourceFormatName.c_str()};
        for (size_t i = 0; i < run.sourceFiles.size(); ++i) {
            o += "        <sourceFile";
            appendAttribute(o, "id", "SF" + formatInt(static_cast<long long>(i) + 1));
            appendAttribute(o, "name", cleanText(run.sourceFiles[i].name));
            appendAttribute(o, "location", run.location);
            o += ">\n";
            cvParam(o, "          ", kScanNumberNativeId);
            cvParam(o, "          ", format);
            cvParam(o, "          ", kSha1, run.sourceFiles[i].sha1);
            o += "        </sourceFile>\n";
        }
        o += "      </sourceFileList>\n";
    }
    const std::string user = headerValue(run, "User Name");
    const std::string laboratory = headerValue(run, "Laboratory Name");
    if (!user.empty() && !laboratory.empty()) {
        o += "      <contact>\n";
        cvParam(o, "        ", kContactName, cleanText(user));
        cvParam(o, "        ", kContactAffiliation, cleanText(laboratory));
        o += "      </contact>\n";
    }
    o += "    </fileDescription>\n";
}

// Every run has its sample, named by the header's SampleID or else after the run.
void appendSampleList(std::string& o, const RunContext& run) {
    const std::string sampleId = headerValue(run, "SampleID");
    const std::string sampleDescription = headerValue(run, "Sample Description");
    const std::string bottle = headerValue(run, "Bottle Number");
    o += "    <sampleList count=\"1\">\n      <sample id=\"sample1\"";
    appendAttribute(o, "name", cleanText(sampleId.empty() ? run.name : sampleId));
    o += ">\n";
    if (!sampleId.empty()) cvParam(o, "        ", kSampleName, cleanText(sampleId));
    if (!sampleDescription.empty())
        userParam(o, "        ", "Sample Description", sampleDescription);
    if (!bottle.empty()) userParam(o, "        ", "Bottle Number", bottle);
    o += "      </sample>\n    </sampleList>\n";
}

void appendSoftwareList(std::string& o) {
    o += "    <softwareList count=\"1\">\n      <software id=\"plraw\" version=\"" PLRAW_VERSION
         "\">\n";
    cvParam(o, "        ", kCustomSoftware, "plraw");
    o += "      </software>\n    </softwareList>\n";
}

// One instrument configuration for each distinct combination of the exported functions.
void appendInstrumentConfigurations(std::string& o, const RunContext& run) {
    o += "    <instrumentConfigurationList count=\"";
    appendInt(o, static_cast<long long>(run.configurations.size()));
    o += "\">\n";
    const std::string instrument = cleanText(headerValue(run, "Instrument"));
    for (size_t i = 0; i < run.configurations.size(); ++i) {
        const InstrumentConfiguration& ic = run.configurations[i];
        o += "      <instrumentConfiguration id=\"IC";
        appendInt(o, static_cast<long long>(i) + 1);
        o += "\">\n";
        // The model term takes no value (OpenMS's semantic check refuses one): the header's
        // instrument text is a user parameter beside it.
        cvParam(o, "        ", kInstrumentModel);
        if (!instrument.empty()) userParam(o, "        ", "Instrument", instrument);
        if (ic.absorption) {
            // A diode array detector: light, not ions, so no source or mass analyzer.
            userParam(o, "        ", "detector", "diode array");
            o += "      </instrumentConfiguration>\n";
            continue;
        }
        const Ionization ionization = ionizationOf(ic.ionMode);
        userParam(o, "        ", "ion mode", ic.ionMode);
        if (ionization.polarity != 0)
            userParam(o, "        ", "polarity", ionization.polarity > 0 ? "positive" : "negative");
        o += "        <componentList count=\"3\">\n          <source order=\"1\">\n";
        for (const CvTerm& t : ionization.sourceTerms) cvParam(o, "            ", t);
        o += "          </source>\n          <analyzer order=\"2\">\n";
        cvParam(o, "            ", *ic.analyzer);
        o += "          </analyzer>\n          <detector order=\"3\">\n";
        cvParam(o, "            ", kDetectorType);
        o += "          </detector>\n        </componentList>\n";
        o += "      </instrumentConfiguration>\n";
    }
    o += "    </instrumentConfigurationList>\n";
}

// One data processing per set of corrections that the exported functions had; the plain
// conversion is the default of the spectra and chromatograms.
void appendDataProcessings(std::string& o, const RunContext& run) {
    std::vector<unsigned> corrections = {0};
    for (const unsigned c : run.corrections)
        if (c != 0) corrections.push_back(c);
    // With processing at conversion, each set of corrections has a second data processing, the
    // spectra's, that names the steps after the corrections.
    std::vector<std::pair<unsigned, bool>> processings;
    for (const unsigned c : corrections) processings.emplace_back(c, false);
    const auto steps = processingSteps(*run.options);
    if (!steps.empty())
        for (const unsigned c : corrections) processings.emplace_back(c, true);
    o += "    <dataProcessingList count=\"";
    appendInt(o, static_cast<long long>(processings.size()));
    o += "\">\n";
    for (const auto& [c, processed] : processings) {
        o += "      <dataProcessing id=\"";
        o += dataProcessingId(c, processed);
        o += "\">\n";
        int order = 0;
        const auto method = [&](const CvTerm& term, const char* name, const char* value) {
            o += "        <processingMethod order=\"";
            appendInt(o, order++);
            o += "\" softwareRef=\"plraw\">\n";
            cvParam(o, "          ", term);
            if (name != nullptr) userParam(o, "          ", name, value);
            o += "        </processingMethod>\n";
        };
        // In the order the decoder applies them.
        if (c & kTemperatureCorrected)
            method(kMzCalibration, "temperature correction",
                   "per scan, from the temperature statistics, before the calibration");
        if (c & kCalibrated)
            method(kMzCalibration, "calibration", "the function's calibration of the header");
        if (c & kLockMassCorrected)
            method(kMzCalibration, "lock mass correction",
                   "per scan, the LockMass Correction statistic as the calibration's linear term");
        if (processed)
            for (const auto& [term, name, value] : steps)
                method(*term, name.c_str(), value.c_str());
        method(kConversionToMzml, nullptr, nullptr);
        o += "      </dataProcessing>\n";
    }
    o += "    </dataProcessingList>\n";
}

// The <run> with the header values that have no term of their own, up to the spectrum list's
// opening tag.
void appendRunStart(std::string& o, const RunContext& run) {
    const std::string user = headerValue(run, "User Name");
    const std::string laboratory = headerValue(run, "Laboratory Name");
    o += "    <run";
    appendAttribute(o, "id", xmlId(run.name));
    o += " defaultInstrumentConfigurationRef=\"IC1\" sampleRef=\"sample1\"";
    const std::string stamp =
        startTimeStamp(headerValue(run, "Acquired Date"), headerValue(run, "Acquired Time"));
    if (!stamp.empty()) appendAttribute(o, "startTimeStamp", stamp);
    o += ">\n";
    // Header values without a term of their own, and the calibration of each function.
    for (const auto& [key, value] : run.header) {
        if (key == "User Name" && !laboratory.empty()) continue;
        if (key == "Laboratory Name" && !user.empty()) continue;
        if (key == "SampleID" || key == "Sample Description" || key == "Bottle Number") continue;
        if (key == "Instrument") continue;
        userParam(o, "      ", key, value);
    }
    for (const auto& p : run.plans)
        if (!p.summary.calibration.empty())
            userParam(o, "      ", "Cal Function " + formatInt(p.function + 1),
                      p.summary.calibration);
    o += "      <spectrumList count=\"";
    appendInt(o, run.spectra);
    o += "\" defaultDataProcessingRef=\"";
    o += dataProcessingId(0, run.options->processing());
    o += "\">\n";
}

// The total ion current, base peak and m/z range of a spectrum, from its points as written: the
// index's base peak is the stored, uncalibrated mass (and 0 for channel data).
float appendPeakSummary(std::string& o, const char* in, const ScanData& scan, size_t n) {
    // One pass, the values compared held in registers: the sum's chain of additions bounds
    // it. The base peak is the first largest intensity; the lowest m/z is the first smallest
    // and the highest the last largest mass (which of equal values is taken shows in the
    // text only for -0 against 0).
    const float* intensity = scan.intensities.data();
    const float* mass = scan.masses.data();
    double tic = 0;
    float baseIntensity = n > 0 ? intensity[0] : 0.0f, baseMass = n > 0 ? mass[0] : 0.0f;
    float lowest = baseMass, highest = baseMass;
    for (size_t i = 0; i < n; ++i) {
        const float v = intensity[i], m = mass[i];
        tic += v;
        if (v > baseIntensity) {
            baseIntensity = v;
            baseMass = m;
        }
        if (m < lowest) lowest = m;
        if (!(m < highest)) highest = m;
    }
    cvParamFloat(o, in, kTotalIonCurrent, static_cast<float>(tic));
    if (n > 0) {
        cvParamFloat(o, in, kBasePeakMz, baseMass, &kUnitMz);
        cvParamFloat(o, in, kBasePeakIntensity, baseIntensity, &kUnitDetectorCounts);
        cvParamFloat(o, in, kLowestObservedMz, lowest, &kUnitMz);
        cvParamFloat(o, in, kHighestObservedMz, highest, &kUnitMz);
    }
    return static_cast<float>(tic);
}

// An MS/MS spectrum's precursor: the survey scan it refers to, the set mass and the activation.
void appendPrecursor(std::string& o, const FunctionPlan& plan, const ScanData& scan, size_t s) {
    const FunctionKind& kind = *plan.kind;
    // The statistics record the isolation's centre (the set mass) but no width, so the
    // isolation window has a target and no offsets.
    o += "          <precursorList count=\"1\">\n            <precursor";
    if (scan.survey > 0) {
        o += " spectrumRef=\"scan=";
        appendInt(o, scan.survey);
        o += '"';
    }
    o += ">\n";
    if (hasSetMass(plan, s)) {
        const float setMass = plan.setMass[s];
        o += "              <isolationWindow>\n";
        cvParamFloat(o, "                ", kIsolationWindowTarget, setMass, &kUnitMz);
        o += "              </isolationWindow>\n";
        o += "              <selectedIonList count=\"1\">\n                <selectedIon>\n";
        cvParamFloat(o, "                  ", kSelectedIonMz, setMass, &kUnitMz);
        o += "                </selectedIon>\n              </selectedIonList>\n";
    }
    o += "              <activation>\n";
    cvParam(o, "                ", kind.activation);
    if (s < plan.collisionEnergy.size() && std::isfinite(plan.collisionEnergy[s]))
        cvParamFloat(o, "                ", kCollisionEnergy, plan.collisionEnergy[s],
                     &kUnitElectronvolt);
    o += "              </activation>\n            </precursor>\n          </precursorList>\n";
}

class MzmlWriter : public DocumentWriter {
  public:
    void begin(const RunContext& run, OutputSink& out) override;
    void encodeScan(const RunContext& run, ScanData& scan, EncodeScratch& scratch) const override;
    void writeScan(const RunContext& run, const ScanData& scan, OutputSink& out) override;
    void end(const RunContext& run, std::vector<Chromatogram>& chromatograms,
             OutputSink& out) override;

  private:
    void writeIndex(OutputSink& out);
    void writeChromatogram(const ExportOptions& options, Chromatogram& c, size_t index,
                           OutputSink& out, EncodeScratch& scratch);

    bool m_indexed = true;
    std::vector<std::pair<long long, uint64_t>> m_spectrumOffsets;  // native id number, offset
    std::vector<std::pair<std::string, uint64_t>> m_chromatogramOffsets;
};

void MzmlWriter::begin(const RunContext& run, OutputSink& out) {
    out.startHashing();
    // An index lists at least one entry: a document without any spectrum or chromatogram is
    // plain mzML.
    m_indexed = run.spectra > 0 || run.hasChromatograms;
    std::string o;
    appendDocumentStart(o, run, m_indexed);
    appendFileDescription(o, run);
    appendSampleList(o, run);
    appendSoftwareList(o);
    appendInstrumentConfigurations(o, run);
    appendDataProcessings(o, run);
    appendRunStart(o, run);
    out.write(o);
    m_spectrumOffsets.reserve(static_cast<size_t>(run.spectra));
}

void MzmlWriter::encodeScan(const RunContext& run, ScanData& scan, EncodeScratch& scratch) const {
    const ExportOptions& options = *run.options;
    const FunctionPlan& plan = run.plans[scan.plan];
    const FunctionKind& kind = *plan.kind;
    const size_t s = static_cast<size_t>(scan.scan);
    const bool hasIndex = s < plan.index.size();
    const size_t n = std::min(scan.masses.size(), scan.intensities.size());
    std::string& o = scan.encoded;
    o.clear();
    o += "<spectrum index=\"";
    appendInt(o, scan.globalIndex);
    o += "\" id=\"scan=";
    appendInt(o, scan.number);
    o += "\" defaultArrayLength=\"";
    appendInt(o, static_cast<long long>(n));
    o += '"';
    if (plan.corrections != 0)
        appendAttribute(o, "dataProcessingRef",
                        dataProcessingId(plan.corrections, options.processing()));
    o += ">\n";
    const char* in = "          ";
    if (kind.msLevel > 0) cvParam(o, in, kMsLevel, formatInt(kind.msLevel));
    cvParam(o, in, kind.spectrumType);
    if (!kind.absorption && plan.ionization.polarity != 0)
        cvParam(o, in, plan.ionization.polarity > 0 ? kPositiveScan : kNegativeScan);
    const bool continuum =
        hasIndex ? plan.index[s].continuum : plan.summary.continuum.value_or(false);
    cvParam(o, in, continuum && !scan.centroided ? kProfileSpectrum : kCentroidSpectrum);
    scan.hasTic = !kind.absorption;
    scan.tic = kind.absorption ? 0.0f : appendPeakSummary(o, in, scan, n);
    cvParam(o, in, kSpectrumTitle, spectrumTitle(run, plan, scan.scan));

    o += "          <scanList count=\"1\">\n";
    cvParam(o, "            ", kNoCombination);
    o += "            <scan instrumentConfigurationRef=\"IC";
    appendInt(o, plan.configuration + 1);
    o += "\">\n";
    if (hasIndex)
        cvParamFloat(o, "              ", kScanStartTime, plan.index[s].retentionTime,
                     &kUnitMinute);
    // The function is the instrument's scan configuration: readers tell the functions apart by it.
    cvParam(o, "              ", kPresetScanConfiguration, formatInt(plan.function + 1));
    // Channel data store (set mass, daughter mass) where scanning data store a mass range.
    const bool window = !kind.absorption && !plan.channels && plan.summary.lowMass &&
                        plan.summary.highMass && *plan.summary.lowMass <= *plan.summary.highMass;
    if (window) {
        o += "              <scanWindowList count=\"1\">\n                <scanWindow>\n";
        cvParamFloat(o, "                  ", kScanWindowLowerLimit, *plan.summary.lowMass,
                     &kUnitMz);
        cvParamFloat(o, "                  ", kScanWindowUpperLimit, *plan.summary.highMass,
                     &kUnitMz);
        o += "                </scanWindow>\n              </scanWindowList>\n";
    }
    o += "            </scan>\n          </scanList>\n";

    if (kind.precursor) appendPrecursor(o, plan, scan, s);

    o += "          <binaryDataArrayList count=\"2\">\n";
    if (kind.absorption)
        appendArray(o, "            ", scan.masses.data(), n, kWavelengthArray, &kUnitNanometer,
                    options, scratch, ArrayValues::Positions);
    else
        appendArray(o, "            ", scan.masses.data(), n, kMzArray, &kUnitMz, options, scratch,
                    ArrayValues::Positions);
    appendArray(o, "            ", scan.intensities.data(), n, kIntensityArray,
                kind.absorption ? &kUnitAbsorbance : &kUnitDetectorCounts, options, scratch,
                ArrayValues::Intensities);
    o += "          </binaryDataArrayList>\n        </spectrum>\n";
}

void MzmlWriter::writeScan(const RunContext&, const ScanData& scan, OutputSink& out) {
    out.write("        ");
    m_spectrumOffsets.emplace_back(scan.number, out.offset());
    out.writeKept(scan.encoded);
}

void MzmlWriter::writeChromatogram(const ExportOptions& options, Chromatogram& c, size_t index,
                                   OutputSink& out, EncodeScratch& scratch) {
    // Samples whose time or value is infinite or not a number are left out.
    size_t kept = 0;
    for (size_t i = 0; i < c.times.size() && i < c.values.size(); ++i) {
        if (!std::isfinite(c.times[i]) || !std::isfinite(c.values[i])) {
            noteNonFinite();
            continue;
        }
        c.times[kept] = c.times[i];
        c.values[kept++] = c.values[i];
    }
    c.times.resize(kept);
    c.values.resize(kept);
    std::string o = "<chromatogram index=\"";
    appendInt(o, static_cast<long long>(index));
    o += "\"";
    appendAttribute(o, "id", c.id);
    if (c.corrections != 0 || c.processed)
        appendAttribute(o, "dataProcessingRef", dataProcessingId(c.corrections, c.processed));
    o += " defaultArrayLength=\"";
    appendInt(o, static_cast<long long>(c.times.size()));
    o += "\">\n";
    const char* in = "          ";
    cvParam(o, in, *c.type);
    if (c.polarity != 0) cvParam(o, in, c.polarity > 0 ? kPositiveScan : kNegativeScan);
    for (const auto& [name, value] : c.userParams) userParam(o, in, name, value);
    if (c.hasPrecursor) {
        o += "          <precursor>\n            <isolationWindow>\n";
        cvParamFloat(o, "              ", kIsolationWindowTarget, c.precursor, &kUnitMz);
        o += "            </isolationWindow>\n";
        if (c.dissociation) {
            o += "            <activation>\n";
            cvParam(o, "              ", kCollisionInducedDissociation);
            if (c.hasCollisionEnergy)
                cvParamFloat(o, "              ", kCollisionEnergy, c.collisionEnergy,
                             &kUnitElectronvolt);
            o += "            </activation>\n";
        } else {
            o += "            <activation/>\n";  // a monitored ion is not dissociated
        }
        o += "          </precursor>\n";
        if (c.hasProduct) {
            o += "          <product>\n            <isolationWindow>\n";
            cvParamFloat(o, "              ", kIsolationWindowTarget, c.product, &kUnitMz);
            o += "            </isolationWindow>\n          </product>\n";
        }
    }
    o += "          <binaryDataArrayList count=\"2\">\n";
    appendArray(o, "            ", c.times.data(), c.times.size(), kTimeArray, &kUnitMinute,
                options, scratch);
    appendArray(o, "            ", c.values.data(), c.values.size(), kIntensityArray, c.valueUnit,
                options, scratch);
    o += "          </binaryDataArrayList>\n        </chromatogram>\n";
    out.write("        ");
    m_chromatogramOffsets.emplace_back(c.id, out.offset());
    out.write(o);
}

void MzmlWriter::end(const RunContext& run, std::vector<Chromatogram>& list, OutputSink& out) {
    const ExportOptions& options = *run.options;
    out.write("      </spectrumList>\n");
    EncodeScratch scratch;
    if (!list.empty()) {
        std::string o = "      <chromatogramList count=\"";
        appendInt(o, static_cast<long long>(list.size()));
        o += "\" defaultDataProcessingRef=\"plraw_conversion\">\n";
        out.write(o);
        for (size_t i = 0; i < list.size(); ++i) {
            writeChromatogram(options, list[i], i, out, scratch);
            list[i] = Chromatogram();  // release the arrays once written
        }
        out.write("      </chromatogramList>\n");
    }
    out.write("    </run>\n  </mzML>\n");
    if (!m_indexed) return;
    writeIndex(out);
}

// The index of every spectrum and chromatogram, its offset and the checksum of the document.
void MzmlWriter::writeIndex(OutputSink& out) {
    out.write("  ");

    // Each index lists at least one offset: an index without entries is left out.
    const uint64_t indexListOffset = out.offset();
    std::string o = "<indexList count=\"";
    appendInt(o, int(!m_spectrumOffsets.empty()) + int(!m_chromatogramOffsets.empty()));
    o += "\">\n";
    if (!m_spectrumOffsets.empty()) o += "    <index name=\"spectrum\">\n";
    for (const auto& [number, offset] : m_spectrumOffsets) {
        o += "      <offset idRef=\"scan=";
        appendInt(o, number);
        o += "\">";
        appendInt(o, static_cast<long long>(offset));
        o += "</offset>\n";
        if (o.size() > (1 << 20)) {
            out.write(o);
            o.clear();
        }
    }
    if (!m_spectrumOffsets.empty()) o += "    </index>\n";
    if (!m_chromatogramOffsets.empty()) {
        o += "    <index name=\"chromatogram\">\n";
        for (const auto& [id, offset] : m_chromatogramOffsets) {
            o += "      <offset";
            appendAttribute(o, "idRef", id);
            o += ">";
            appendInt(o, static_cast<long long>(offset));
            o += "</offset>\n";
        }
        o += "    </index>\n";
    }
    o += "  </indexList>\n  <indexListOffset>";
    appendInt(o, static_cast<long long>(indexListOffset));
    o += "</indexListOffset>\n  <fileChecksum>";
    out.write(o);
    const std::string digest = out.finishHash();
    out.write(digest + "</fileChecksum>\n</indexedmzML>\n");
}

}  // namespace

std::unique_ptr<DocumentWriter> makeMzmlWriter() {
    return std::make_unique<MzmlWriter>();
}

void appendFloatBytes(std::vector<unsigned char>& out, const float* values, size_t count,
                      bool float64) {
    const size_t width = float64 ? 8 : 4;
    const size_t start = out.size();
    out.resize(start + count * width);
    unsigned char* p = out.data() + start;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (!float64) {
        if (count > 0) std::memcpy(p, values, count * sizeof(float));
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        const double d = values[i];
        std::memcpy(p + 8 * i, &d, 8);
    }
#else
    for (size_t i = 0; i < count; ++i) {
        uint64_t bits = 0;
        if (float64) {
            const double d = values[i];
            std::memcpy(&bits, &d, 8);
        } else {
            uint32_t b32 = 0;
            std::memcpy(&b32, &values[i], 4);
            bits = b32;
        }
        for (size_t k = 0; k < width; ++k) *p++ = static_cast<unsigned char>(bits >> (8 * k));
    }
#endif
}

}  // namespace plraw_convert
