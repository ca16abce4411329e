// plraw plot: a chromatogram or a spectrum as a self-contained SVG picture (svgplot.h), titled
// with the run and the function. Chromatograms and continuum spectra are lines, centroid spectra
// and channel data (SIR, MRM) are sticks.
#include <cerrno>
#include <cstring>

#include "cli.h"
#include "commands.h"
#include "convert/run.h"
#include "svgplot.h"
#include "convert/target.h"
#include "convert/text.h"

namespace plraw_tool {

// Reads the data and renders the picture before the output is resolved or opened, so a reader
// exception leaves an earlier picture untouched. Output problems are reported here and give
// kExitFailure, while reader errors that are not caught below go up to the caller.
int runPlot(const PlotOptions& o) {
    pr::PellarinRawReader reader(o.directory);
    pr::PellarinRawInfo info(reader);
    // The command line counts functions from 1 and the library from 0.
    const int f = o.function - 1;
    const int scanCount = info.GetScansInFunction(f);  // refuses a function number out of range
    std::string type;
    // The type name is optional. If the library refuses it, type stays empty and the title simply
    // lacks the part in parentheses.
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
    // Starts with a colon because the run name is handed to renderSvg separately, just before this
    // text.
    std::string title = ": function " + formatInt(o.function);
    if (!type.empty()) title += " (" + type + ")";
    // The tolerance is the full width of the window, so half of it is shown: a tolerance of 1
    // reads as ± 0.5. The reader call further down gets the full width. The escaped bytes are the
    // UTF-8 form of the ± sign.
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
        // Scans also count from 1 for the user and from 0 in the library.
        scans.readSpectrum(f, o.scan - 1, s.x, s.y);
        // Stays false when the library refuses the flag, and the spectrum is then drawn as sticks.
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
        // Spectrum was handled above, so the last branch below can only be the mass chromatogram.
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
    // The true stands for force, which the report command takes from an option. This command has
    // no such option, so the same value is fixed here and in commit.
    if (!resolveOutputTarget(o.output, {}, true, target, problem)) {
        reportError("-o", problem);
        return kExitFailure;
    }
    OutputFile out;
    if (!out.open(target, problem)) {
        reportError(o.output, problem);
        return kExitFailure;
    }
    // Cleared so that a short write reports its own cause and not an error left by an earlier
    // call. If the write sets none, EIO is reported.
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

// ---- the command line -----------------------------------------------------------------------

Action plotCommand(CLI::App* sub) {
    // Numbers are held as text and converted in the action, where a bad one can be reported under
    // its option's name. For the scan, width and height, an empty string means that the option was
    // not given.
    struct State {
        PlotOptions options;
        std::string function, mass, tolerance, scan, width, height;
        bool tic = false, bpi = false;
        // Kept to ask with count() whether the option was given. The CLI::App owns both objects.
        CLI::Option *massOpt = nullptr, *tol = nullptr;
    };
    // Shared because parsing fills these fields after this function has returned: the options
    // refer to them, and the returned action holds the pointer that keeps them alive.
    auto s = std::make_shared<State>();
    addDirectory(sub, s->options.directory);
    addFunction(sub, s->function);
    sub->add_flag("--tic", s->tic, "total ion current chromatogram");
    sub->add_flag("--bpi", s->bpi, "base peak intensity chromatogram");
    s->massOpt = sub->add_option("--mass", s->mass, "mass chromatogram around M")->type_name("M");
    s->tol =
        sub->add_option("--tolerance", s->tolerance, "full width of the mass window (default 1)")
            ->type_name("T");
    sub->add_option("--spectrum", s->scan, "spectrum of scan S (from 1)")->type_name("S");
    sub->add_option("-o,--output", s->options.output, "SVG file to write")
        ->required()
        ->type_name("OUT.svg");
    addQuiet(sub, "do not print the library's diagnostic lines");
    sub->add_option("--width", s->width, "picture width in pixels (default 800)")->type_name("PX");
    sub->add_option("--height", s->height, "picture height in pixels (default 450)")
        ->type_name("PX");
    // Runs after parsing. Everything is checked before runPlot opens the run, so a usage error
    // costs no reading.
    return [s] {
        PlotOptions& plot = s->options;
        plot.function = positiveNumber("FUNCTION", s->function);
        const bool mass = s->massOpt->count() > 0;
        // Each option given adds one: --tic with --bpi makes 2 and none makes 0, and both are
        // refused. With exactly one left, the order of the assignments below does not matter.
        const int kinds = int(s->tic) + int(s->bpi) + int(mass) + int(!s->scan.empty());
        if (kinds != 1)
            throw UsageError{"--tic|--bpi|--mass|--spectrum", "give exactly one of these options"};
        if (s->tic) plot.kind = PlotKind::Tic;
        if (s->bpi) plot.kind = PlotKind::Bpi;
        if (mass) {
            plot.kind = PlotKind::Mass;
            plot.mass = realNumber("--mass", s->mass, 0);
        }
        if (s->tol->count() > 0) {
            // Needs the kind set above. A tolerance given with --tic is refused, not silently
            // ignored.
            if (plot.kind != PlotKind::Mass)
                throw UsageError{"--tolerance", "only applies to --mass"};
            plot.tolerance = realNumber("--tolerance", s->tolerance, 0);
        }
        if (!s->scan.empty()) {
            plot.kind = PlotKind::Spectrum;
            plot.scan = positiveNumber("--spectrum", s->scan);
        }
        if (!s->width.empty()) plot.width = positiveNumber("--width", s->width);
        if (!s->height.empty()) plot.height = positiveNumber("--height", s->height);
        // Tested whether or not the option was given, so the defaults must lie in the range as
        // well. Both ends are allowed: 200 passes and 199 is refused.
        if (plot.width < 200 || plot.width > 10000)
            throw UsageError{"--width", "between 200 and 10000 pixels"};
        if (plot.height < 150 || plot.height > 10000)
            throw UsageError{"--height", "between 150 and 10000 pixels"};
        // plot refers into the shared State, which the action keeps alive during the call.
        return runGuarded(plot.directory, [&] { return runPlot(plot); });
    };
}

}  // namespace plraw_tool
