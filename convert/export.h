// The conversion engine's entry points: runs to indexed mzML or MGF files, for the command line
// (several runs, -j at once, with a progress bar) and for the Python module (one run to one
// file). The options are checked by ExportOptions::validate() first; nothing here refuses an
// option.
//
// Every target is decided before anything is written (target.h). A file is written through
// NAME.part beside it and renamed once complete, so that a failed or stopped conversion leaves
// no partial output. Messages (warnings, failures) go through a Progress, one line each,
// starting with "plraw: ".
#ifndef PLRAW_CONVERT_EXPORT_H
#define PLRAW_CONVERT_EXPORT_H

#include <string>
#include <vector>

#include "options.h"
#include "progress.h"
#include "target.h"

namespace plraw_convert {

// The target of each of options.directories: options.output for one run, else
// options.outputDir/RUN.mzML (or .mgf), or with options.keepTree, options.outputDir/PLACE/RUN.mzML
// where PLACE is the folder of the run relative to options.keepTree. False with `problem` set to
// the line to print after "plraw: " when one must not be written: options.outputDir lies inside
// a run, a run lies outside options.keepTree, a target is refused (resolveOutputTarget), or two
// runs would write the same file. The folders of the targets are not created.
bool resolveTargets(const ExportOptions& options, std::vector<OutputTarget>& targets,
                    std::string& problem);

// Converts options.directories[i] into targets[i], options.jobs runs at once, each with its own
// cluster (clusters opened separately share nothing). The caller installs the stop signals
// first (installStopSignals, target.h): once one is received no further run starts and the
// running ones stop between blocks. True when every run was written.
bool convertRuns(const ExportOptions& options, const std::vector<OutputTarget>& targets,
                 Progress& progress);

// One run to one file exactly as `plraw export -o PATH` writes it (the same output target rules,
// through PATH.part renamed once complete), without a progress bar: the Python module's entry to
// the writer. directories, output, outputDir, jobs and quiet of `options` are not used. The
// lines a conversion prints (warnings, the failure) are appended to `messages`; true when the
// file was written.
bool exportOneRun(const std::string& directory, const std::string& path,
                  const ExportOptions& options, std::vector<std::string>& messages);

}  // namespace plraw_convert

#endif
