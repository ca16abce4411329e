// plraw plot: a chromatogram or a spectrum as a self-contained SVG picture (svgplot.h), titled
// with the run and the function. Chromatograms and continuum spectra are lines, centroid spectra
// and channel data (SIR, MRM) are sticks.
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "run.h"
#include "svgplot.h"
#include "target.h"
#include "text.h"

namespace plraw_tool {

int runPlot(const PlotOptions& o) {
    pr::PellarinRawReader reader(o.directory);
    pr::PellarinRawInfo info(reader);
    const int f = o.function - 1;
    const int scanCount = info.GetScansInFunction(f);  // refuses a function number out of range
    std::string type;
    try {
        type = info.GetFunctionTypeString(f);
    } catch (const pr::PellarinRawException&) {
    }
    const bool absorption = functionKind(type).absorption;
    Axes axes;
    if (absorption) {
        axes.y = "absorbance";
        axes.yUnit = "AU";
    }
    std::string title = ": function " + formatInt(o.function);
    if (!type.empty()) title += " (" + type + ")";
    const std::string window = formatDouble(o.mass) + " \xC2\xB1 " + formatDouble(o.tolerance / 2);
    switch (o.kind) {
        case PlotKind::Tic:
            title += absorption ? ", total absorbance" : ", TIC";
            break;
        case PlotKind::Bpi:
            title += ", BPI";
            break;
        case PlotKind::Mass:
            title += absorption ? ", " + window + " nm" : ", m/z " + window;
            break;
        case PlotKind::Spectrum:
            title += ", scan " + formatInt(o.scan);
            axes.x = absorption ? "wavelength (nm)" : "m/z";
            break;
    }

    Series s;
    if (o.kind == PlotKind::Spectrum) {
        pr::PellarinRawScanReader scans(reader);
        scans.readSpectrum(f, o.scan - 1, s.x, s.y);
        bool continuum = false;
        try {
            continuum = info.GetIsContinuumFunction(f);
        } catch (const pr::PellarinRawException&) {
        }
        // Channel data (SIR, MRM) are separate masses, whatever the continuum flag says; they
        // come sorted by mass, and scanning data ascend by construction.
        const int dataType = info.GetDataType(f);
        s.sticks = !continuum || dataType == 2 || dataType == 11;
    } else if (scanCount > 0) {  // a function without scans has empty chromatograms
        pr::PellarinRawChromatogramReader chromatograms(reader);
        if (o.kind == PlotKind::Tic)
            chromatograms.ReadTICChromatogram(f, s.x, s.y);
        else if (o.kind == PlotKind::Bpi)
            chromatograms.ReadBPIChromatogram(f, s.x, s.y);
        else
            chromatograms.ReadMassChromatogram(f, static_cast<float>(o.mass), s.x, s.y,
                                               static_cast<float>(o.tolerance), false);
    }
    SvgOptions svgOptions;
    svgOptions.width = o.width;
    svgOptions.height = o.height;
    std::vector<Series> series;
    series.push_back(std::move(s));
    const std::string svg =
        renderSvg(svgOptions, std::move(series), runName(o.directory), title, axes);
    // Written like a table: through OUT.part, replacing an earlier picture of the same name.
    OutputTarget target;
    std::string problem;
    if (!resolveOutputTarget(o.output, {}, true, target, problem)) {
        reportError("-o", problem);
        return kExitFailure;
    }
    OutputFile out;
    if (!out.open(target, problem)) {
        reportError(o.output, problem);
        return kExitFailure;
    }
    errno = 0;
    if (std::fwrite(svg.data(), 1, svg.size(), out.file()) != svg.size()) {
        reportError(o.output, std::strerror(errno ? errno : EIO));
        return kExitFailure;  // the .part is removed with `out`
    }
    if (!out.commit(true, problem)) {
        reportError(o.output, problem);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace plraw_tool
