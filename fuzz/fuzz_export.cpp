// The conversion engine's writers: the input is split into the files of a raw directory (framing
// in fuzz_common.h), which the engine converts to indexed mzML and to MGF as `plraw export`
// does. A conversion may refuse the run; what it writes must be well-formed XML whose index
// points at every spectrum and chromatogram it lists, with the checksum of the bytes before it
// (a document without either is plain mzML), and an MGF file of complete BEGIN IONS ... END IONS
// entries of numeric peak lines.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz_common.h"
#include "convert/export.h"

namespace {

[[noreturn]] void failed(const std::string& what) {
    std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
    std::abort();
}

void check(bool condition, const std::string& what) {
    if (!condition) failed(what);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool named(const xmlNode* node, const char* name) {
    return node->type == XML_ELEMENT_NODE &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

void collect(xmlNode* node, const char* name, std::vector<xmlNode*>& out) {
    for (xmlNode* n = node; n != nullptr; n = n->next) {
        if (named(n, name)) out.push_back(n);
        collect(n->children, name, out);
    }
}

std::string attribute(xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::string();
    std::string text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

std::string content(xmlNode* node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string text(value != nullptr ? reinterpret_cast<const char*>(value) : "");
    xmlFree(value);
    return text;
}

unsigned long long number(const std::string& text) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    check(!text.empty() && *end == '\0', "'" + text + "' is not a number");
    return v;
}

// The id of the element whose start tag begins at `offset`, which must be an `element` tag.
std::string idOfTagAt(const std::string& doc, unsigned long long offset,
                      const std::string& element) {
    check(offset < doc.size(), "offset past the end");
    const std::string open = "<" + element + " ";
    check(doc.compare(offset, open.size(), open) == 0, "offset not at a <" + element + ">");
    const size_t end = doc.find('>', offset);
    check(end != std::string::npos, "unterminated tag");
    // The start tag alone, closed, is a document of its own.
    const std::string tag = doc.substr(offset, end - offset) + "/>";
    xmlDoc* d = xmlReadMemory(tag.data(), static_cast<int>(tag.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    check(d != nullptr, "start tag at the offset is not well-formed");
    const std::string id = attribute(xmlDocGetRootElement(d), "id");
    xmlFreeDoc(d);
    return id;
}

void checkMzml(const std::string& path) {
    const std::string doc = readFile(path);
    xmlDoc* d =
        xmlReadMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    check(d != nullptr, "mzML is not well-formed XML");
    xmlNode* root = xmlDocGetRootElement(d);
    // A document without any spectrum or chromatogram has no index entry to give and is plain
    // mzML; every other one is indexed.
    if (named(root, "mzML")) {
        std::vector<xmlNode*> elements;
        collect(root, "spectrum", elements);
        collect(root, "chromatogram", elements);
        check(elements.empty(), "spectra or chromatograms without an index");
        xmlFreeDoc(d);
        return;
    }
    check(named(root, "indexedmzML"), "root is neither indexedmzML nor mzML");

    std::vector<xmlNode*> indexes, lists, listOffsets, checksums;
    collect(root, "index", indexes);
    collect(root, "indexListOffset", listOffsets);
    collect(root, "fileChecksum", checksums);
    check(listOffsets.size() == 1 && checksums.size() == 1, "one indexListOffset, one checksum");
    const unsigned long long listOffset = number(content(listOffsets[0]));
    check(doc.compare(listOffset, 11, "<indexList ") == 0, "indexListOffset not at <indexList");

    for (const char* kind : {"spectrum", "chromatogram"}) {
        std::vector<xmlNode*> offsets;
        for (xmlNode* index : indexes)
            if (attribute(index, "name") == kind) collect(index->children, "offset", offsets);
        for (xmlNode* offset : offsets)
            check(idOfTagAt(doc, number(content(offset)), kind) == attribute(offset, "idRef"),
                  std::string("index entry of a ") + kind + " names another element");
        // Every listed element is in the index, and only those.
        std::vector<xmlNode*> elements, list;
        collect(root, kind, elements);
        collect(root, (std::string(kind) + "List").c_str(), list);
        check(offsets.size() == elements.size(), std::string("index misses a ") + kind);
        const unsigned long long listed = list.empty() ? 0 : number(attribute(list[0], "count"));
        check(listed == elements.size(), std::string(kind) + "List count differs");
    }

    // The checksum covers every byte up to and including "<fileChecksum>".
    const std::string open = "<fileChecksum>";
    const size_t at = doc.rfind(open);
    check(at != std::string::npos, "no <fileChecksum>");
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(doc.data()), at + open.size(), digest);
    char hex[2 * SHA_DIGEST_LENGTH + 1];
    for (int i = 0; i < SHA_DIGEST_LENGTH; ++i)
        std::snprintf(hex + 2 * i, sizeof hex - 2 * i, "%02x", digest[i]);
    check(content(checksums[0]) == hex, "fileChecksum is not the SHA-1 of the bytes before it");
    xmlFreeDoc(d);
}

bool numericLine(const std::string& line) {
    const char* p = line.c_str();
    int fields = 0;
    while (*p != '\0') {
        char* end = nullptr;
        std::strtod(p, &end);
        if (end == p) return false;
        ++fields;
        p = end;
        while (*p == ' ' || *p == '\t') ++p;
    }
    return fields >= 2;
}

void checkMgf(const std::string& path) {
    const std::string doc = readFile(path);
    check(doc.empty() || doc.back() == '\n', "MGF ends inside a line");
    bool inside = false;
    size_t start = 0;
    while (start < doc.size()) {
        const size_t end = doc.find('\n', start);
        const std::string line = doc.substr(start, end - start);
        start = end + 1;
        if (line == "BEGIN IONS") {
            check(!inside, "BEGIN IONS inside an entry");
            inside = true;
        } else if (line == "END IONS") {
            check(inside, "END IONS outside an entry");
            inside = false;
        } else if (inside) {
            check(line.find('=') != std::string::npos || numericLine(line),
                  "MGF line is neither KEY=value nor a peak: " + line);
        } else {
            check(line.empty() || line.find('=') != std::string::npos,
                  "MGF text between entries: " + line);
        }
    }
    check(!inside, "MGF entry without END IONS");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static plraw_fuzz::ScratchDir run;
    static plraw_fuzz::ScratchDir out;
    run.reset();
    out.reset();
    plraw_fuzz::writeFramedDirectory(run, data, size);
    namespace engine = plraw_convert;
    engine::ExportOptions options;
    options.directories = {run.path()};
    options.quiet = true;
    options.blockScans = 7;  // blocks end inside the runs the seeds hold
    for (const auto format : {engine::ExportFormat::Mzml, engine::ExportFormat::Mgf}) {
        options.format = format;
        options.output =
            out.path() + (format == engine::ExportFormat::Mzml ? "/run.mzML" : "/run.mgf");
        std::vector<engine::OutputTarget> targets;
        std::string problem;
        check(engine::resolveTargets(options, targets, problem),
              "export target refused: " + problem);
        bool written = false;
        {
            engine::Progress progress(false);
            written = engine::convertRuns(options, targets, progress);
        }
        if (!written) continue;
        if (format == engine::ExportFormat::Mzml)
            checkMzml(options.output);
        else
            checkMgf(options.output);
    }
    // Every step of the processing at conversion over the same run, gzip-compressed.
    options.format = engine::ExportFormat::Mzml;
    options.output = out.path() + "/processed.mzML.gz";
    options.gzip = true;
    options.timeWindow = true;
    options.startTime = 0;
    options.endTime = 1e9;
    options.centroid = true;
    options.mzWindow = true;
    options.lowMz = 0;
    options.highMz = 1e9;
    options.intensityThreshold = true;
    options.minIntensity = 1;
    options.top = 5;
    options.removeZeros = true;
    std::vector<engine::OutputTarget> targets;
    std::string problem;
    check(engine::resolveTargets(options, targets, problem), "export target refused: " + problem);
    engine::Progress progress(false);
    engine::convertRuns(options, targets, progress);
    return 0;
}
