/*
 * Finds the chart library's script and style sheet on disk and prepares text for embedding in an
 * HTML element. The first directory that yields both files wins; if none does, the caller gets an
 * empty library.
 */
#include "chartlibrary.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "convert/system.h"

namespace plraw_tool {

namespace fs = std::filesystem;

namespace {

bool readFile(const fs::path& path, std::string& content) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return !in.bad();
}

}  // namespace

ChartLibrary findChartLibrary() {
    std::vector<fs::path> places;
    // When set, this directory replaces the other places instead of being tried before them.
    if (const char* dir = std::getenv("PLRAW_UPLOT_DIR")) {
        places.emplace_back(dir);
    } else {
        const std::string exe = plraw_convert::sys::executablePath();
        if (!exe.empty())
            places.push_back(fs::u8path(exe).parent_path().parent_path() / "share" / "plraw" /
                             "uplot");
        if (*PLRAW_UPLOT_DIR) places.emplace_back(PLRAW_UPLOT_DIR);
    }
    for (const fs::path& place : places) {
        ChartLibrary library;
        if (readFile(place / "uPlot.iife.min.js", library.script) &&
            readFile(place / "uPlot.min.css", library.style) && library.found()) {
            // The result is ignored: a missing licence doesn't reject the directory.
            readFile(place / "LICENSE", library.licence);
            return library;
        }
    }
    return {};
}

// Turns "</script" into "<\/script", so that the text can't close its element early; other closing
// tags stay unchanged.
std::string forElement(std::string text, const char* element) {
    const std::string closing = std::string("</") + element;
    for (size_t at = 0; (at = text.find(closing, at)) != std::string::npos; at += 2)
        text.replace(at, 2, "<\\/");
    return text;
}

}  // namespace plraw_tool
