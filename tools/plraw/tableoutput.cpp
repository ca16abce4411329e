#include <cerrno>
#include <cstring>

#include "commands.h"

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

TableOutput::~TableOutput() {
    if (m_owned && m_file != nullptr) std::fclose(m_file);
}

bool TableOutput::open() {
    if (m_options.output.empty() || m_options.output == "-") {
        m_file = stdout;
    } else {
        m_file = std::fopen(m_options.output.c_str(), "wb");
        if (m_file == nullptr) {
            reportError(m_options.output, std::strerror(errno));
            return false;
        }
        m_owned = true;
    }
    m_writer = makeTableWriter(m_options.format, m_file, m_sectioned);
    return true;
}

bool TableOutput::close() {
    if (m_writer) m_writer->finish();
    bool ok = m_file != nullptr && std::ferror(m_file) == 0;
    if (m_owned) {
        ok = std::fclose(m_file) == 0 && ok;
        m_file = nullptr;
    } else if (m_file != nullptr) {
        ok = std::fflush(m_file) == 0 && ok;
    }
    if (!ok) {
        const std::string where = m_owned ? m_options.output : "standard output";
        reportError(where, "write failed");
    }
    return ok;
}

}  // namespace plraw_tool
