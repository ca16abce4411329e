/*
 * Turns streamed cells into delimited text or JSON. The factory at the end picks one of two
 * writers, and each builds a row or field as one string and hands it to the base class's put,
 * which notes a failed write instead of throwing, so callers learn of errors through writeError.
 * Calls must come in order, a table or record closed before the next begins and finish last,
 * because nothing checks this. The JSON writer places its commas and closing brackets from
 * counters kept between calls; the delimited writer only counts its sections.
 */
#include "output.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "convert/text.h"

namespace plraw_tool {

using namespace plraw_convert;  // the text helpers

namespace {

// Appends to out without clearing it. A null adds nothing, so in TSV and CSV it looks the same as
// an empty text.
void appendCellText(std::string& out, const Cell& cell) {
    switch (cell.kind) {
        case Cell::Null:
            break;
        case Cell::Int:
            appendInt(out, cell.i);
            break;
        case Cell::Float:
            appendFloat(out, cell.f);
            break;
        case Cell::Double:
            appendDouble(out, cell.d);
            break;
        case Cell::Text:
            // Text from the run's files: no control character (a terminal escape) and no invalid
            // UTF-8 reaches the output, as in the JSON, mzML and report writers.
            out += cleanText(cell.s);
            break;
        case Cell::Bool:
            out += cell.b ? "yes" : "no";
            break;
    }
}

// TSV and CSV.
class DelimitedWriter : public TableWriter {
  public:
    DelimitedWriter(std::FILE* out, bool sectioned, char delimiter)
        : m_out(out), m_sectioned(sectioned), m_delimiter(delimiter) {}

    void beginTable(const std::string& name, const std::vector<std::string>& columns) override {
        startSection(name);
        std::string line;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i) line += m_delimiter;
            appendField(line, columns[i]);
        }
        line += '\n';
        put(line);
    }
    // The number of cells is not compared with the header: a short row gives a short line, and
    // extra cells are still written.
    void row(const std::vector<Cell>& cells) override {
        std::string line;
        std::string value;
        for (size_t i = 0; i < cells.size(); ++i) {
            if (i) line += m_delimiter;
            // The buffer is shared by the cells of a row and appendCellText only appends; without
            // the clear, each field would repeat the ones before it.
            value.clear();
            appendCellText(value, cells[i]);
            appendField(line, value);
        }
        line += '\n';
        put(line);
    }
    void endTable() override {}
    void beginRecord(const std::string& name) override { beginTable(name, {"key", "value"}); }
    // Going through row gives the key the same cleaning and quoting as the value.
    void field(const std::string& key, const Cell& value) override {
        row({Cell::text(key), value});
    }
    void endRecord() override {}
    void finish() override { flush(m_out); }

  private:
    void startSection(const std::string& name) {
        if (!m_sectioned) return;
        // The counter is tested before it is raised, so the first section gets no blank line above
        // it.
        if (m_sections++) put("\n");
        put("# " + name + "\n");
    }
    // Tab selects replacement, and any other delimiter selects quoting. The quoting test below
    // names the comma literally, so a new delimiter would have to be added there too.
    void appendField(std::string& line, const std::string& value) const {
        if (m_delimiter == '\t') {
            // TSV has no quoting: a tab or line break inside a value becomes a space.
            for (const char c : value) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
            return;
        }
        if (value.find_first_of(",\"\n\r") == std::string::npos) {
            line += value;
            return;
        }
        line += '"';
        for (const char c : value) {
            // A quote is doubled inside the quoted field: the three characters a"b come out as
            // "a""b".
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    // This overload hides the base's two-argument put, so the call has to name TableWriter.
    void put(const std::string& s) { TableWriter::put(m_out, s); }

    // Not owned: the writer flushes it but never closes it, so it must stay open until finish
    // returns.
    std::FILE* m_out;
    bool m_sectioned;
    char m_delimiter;
    int m_sections = 0;
};

// JSON: a single table is an array of row objects; a sectioned document is one object.
class JsonWriter : public TableWriter {
  public:
    // A sectioned document indents its sections by two spaces and their rows by four.
    JsonWriter(std::FILE* out, bool sectioned)
        : m_out(out), m_sectioned(sectioned), m_indent(sectioned ? "  " : "") {
        // Opened here and closed by finish, so a document without sections is still a valid, empty
        // object.
        if (m_sectioned) put("{");
    }

    void beginTable(const std::string& name, const std::vector<std::string>& columns) override {
        startSection(name);
        m_columns.clear();
        // Column names are escaped once per table and reused as the keys of every row.
        for (const auto& c : columns) m_columns.push_back(quoted(c));
        m_rows = 0;
        put("[");
    }
    void row(const std::vector<Cell>& cells) override {
        // The separator goes in front of a row because the writer cannot know which row is the
        // last.
        std::string line = m_rows++ ? ",\n" : "\n";
        line += m_indent + "  {";
        // Stops at the shorter list: three cells against two columns write two members, and a
        // missing cell leaves its key out.
        for (size_t i = 0; i < cells.size() && i < m_columns.size(); ++i) {
            if (i) line += ", ";
            line += m_columns[i];
            line += ": ";
            appendValue(line, cells[i]);
        }
        line += '}';
        put(line);
    }
    // A table without rows closes on the same line as "[]".
    void endTable() override { put(m_rows ? "\n" + m_indent + "]" : "]"); }
    void beginRecord(const std::string& name) override {
        startSection(name);
        m_rows = 0;
        put("{");
    }
    void field(const std::string& key, const Cell& value) override {
        std::string line = m_rows++ ? ",\n" : "\n";
        line += m_indent + "  ";
        line += quoted(key);
        line += ": ";
        appendValue(line, value);
        put(line);
    }
    void endRecord() override { put(m_rows ? "\n" + m_indent + "}" : "}"); }
    void finish() override {
        put(m_sectioned ? "\n}\n" : "\n");
        flush(m_out);
    }

  private:
    void startSection(const std::string& name) {
        if (!m_sectioned) return;
        put(m_sections++ ? ",\n" : "\n");
        put(m_indent + quoted(name) + ": ");
    }
    static std::string quoted(const std::string& s) {
        // dump adds the quotes and escapes. With these arguments it keeps non-ASCII characters as
        // UTF-8 and replaces invalid bytes, where the default handler would throw.
        return nlohmann::json(cleanText(s))
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    static void appendValue(std::string& out, const Cell& cell) {
        switch (cell.kind) {
            case Cell::Null:
                out += "null";
                break;
            case Cell::Int:
                appendInt(out, cell.i);
                break;
            case Cell::Float:
                if (std::isfinite(cell.f))
                    appendFloat(out, cell.f);
                else
                    out += "null";  // JSON has no not-a-number or infinity
                break;
            case Cell::Double:
                if (std::isfinite(cell.d))
                    appendDouble(out, cell.d);
                else
                    out += "null";
                break;
            case Cell::Text:
                out += quoted(cell.s);
                break;
            case Cell::Bool:
                out += cell.b ? "true" : "false";
                break;
        }
    }
    void put(const std::string& s) { TableWriter::put(m_out, s); }

    std::FILE* m_out;
    bool m_sectioned;
    std::string m_indent;
    int m_sections = 0;
    // Rows of the open table or fields of the open record. Both share it, so one cannot be nested
    // in the other.
    size_t m_rows = 0;
    std::vector<std::string> m_columns;
};

}  // namespace

// The result is never null: Tsv leaves the switch and reaches the last return.
std::unique_ptr<TableWriter> makeTableWriter(TableFormat format, std::FILE* out, bool sectioned) {
    switch (format) {
        case TableFormat::Csv:
            return std::make_unique<DelimitedWriter>(out, sectioned, ',');
        case TableFormat::Json:
            return std::make_unique<JsonWriter>(out, sectioned);
        case TableFormat::Tsv:
            break;
    }
    return std::make_unique<DelimitedWriter>(out, sectioned, '\t');
}

}  // namespace plraw_tool
