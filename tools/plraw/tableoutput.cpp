/*
 * Reports errors on standard error and sends a command's table to standard output or to a named
 * file. A caller runs open, writes through the writer it makes, then calls close, whose result
 * says whether the output arrived. A named file goes through an OutputFile, which close commits.
 */
#include <cerrno>
#include <cstring>

#include "commands.h"
#include "convert/target.h"

namespace plraw_tool {

void reportError(const std::string& subject, const std::string& message) {
    std::fprintf(stderr, "plraw: %s: %s\n", subject.c_str(), message.c_str());
}

int usageError(const std::string& command, const std::string& argument,
               const std::string& message) {
    reportError(argument, message);
    std::fprintf(stderr, "Run 'plraw %s --help' for usage.\n", command.c_str());
    return kExitUsage;
}

TableOutput::TableOutput(const TableOptions& options, bool sectioned)
    : m_options(options), m_sectioned(sectioned) {}

TableOutput::~TableOutput() = default;

bool TableOutput::open() {
    if (m_options.output.empty() || m_options.output == "-") {
        m_file = stdout;
    } else {
        // A table replaces an earlier one of the same name, as a shell redirection would.
        OutputTarget target;
        std::string problem;
        if (!resolveOutputTarget(m_options.output, {}, true, target, problem)) {
            reportError("-o", problem);
            return false;
        }
        m_output = std::make_unique<OutputFile>();
        if (!m_output->open(target, problem)) {
            reportError(m_options.output, problem);
            // Otherwise a later close would try to commit a file that did not open.
            m_output.reset();
            return false;
        }
        m_file = m_output->file();
    }
    m_writer = makeTableWriter(m_options.format, m_file, m_sectioned);
    return true;
}

bool TableOutput::close() {
    // The writer finishes before its error is read and before the commit, so whatever it still
    // writes is covered by both.
    if (m_writer) m_writer->finish();
    const int writeError = m_writer ? m_writer->writeError() : 0;
    if (m_output) {
        std::string problem;
        m_file = nullptr;
        if (!m_output->commit(true, problem)) {
            // The failed write's own reason: the commit's flush finds only the stream's error flag.
            reportError(m_options.output, writeError != 0 ? std::strerror(writeError) : problem);
            return false;
        }
        return true;
    }
    // A null m_file counts as a failed write, and testing it first keeps null from fflush, which
    // would then flush all open output streams.
    const bool ok = m_file != nullptr && std::ferror(m_file) == 0 && std::fflush(m_file) == 0;
    if (!ok) reportError("standard output", "write failed");
    return ok;
}

}  // namespace plraw_tool
