// Table output of the inspection commands: tab-separated with a header line (the default), CSV,
// or JSON. Commands stream rows through the TableWriter interface and never format by hand.
//
// A writer made for a sectioned document (plraw info) prints several named tables: TSV and CSV
// put a "# name" line before each and a blank line between them; JSON makes one object whose
// members are the sections. A record (key/value pairs) is a two-column table in TSV and CSV and
// a JSON object.
#ifndef PLRAW_TOOL_OUTPUT_H
#define PLRAW_TOOL_OUTPUT_H

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace plraw_tool {

enum class TableFormat { Tsv, Csv, Json };

// One value of a row. Floats keep their 32-bit identity so that they print as the shortest text
// of the float itself, not of its widened double.
struct Cell {
    enum Kind { Null, Int, Float, Double, Text, Bool };
    Kind kind = Null;
    long long i = 0;
    float f = 0.0f;
    double d = 0.0;
    bool b = false;
    std::string s;

    Cell() = default;
    static Cell null() { return Cell(); }
    static Cell integer(long long v) {
        Cell c;
        c.kind = Int;
        c.i = v;
        return c;
    }
    static Cell real(float v) {
        Cell c;
        c.kind = Float;
        c.f = v;
        return c;
    }
    static Cell real64(double v) {
        Cell c;
        c.kind = Double;
        c.d = v;
        return c;
    }
    static Cell text(std::string v) {
        Cell c;
        c.kind = Text;
        c.s = std::move(v);
        return c;
    }
    static Cell boolean(bool v) {
        Cell c;
        c.kind = Bool;
        c.b = v;
        return c;
    }
};

class TableWriter {
  public:
    virtual ~TableWriter() = default;
    // Starts a table. `name` names the section in a sectioned document and is ignored otherwise.
    virtual void beginTable(const std::string& name, const std::vector<std::string>& columns) = 0;
    virtual void row(const std::vector<Cell>& cells) = 0;
    virtual void endTable() = 0;
    // A record: key/value pairs.
    virtual void beginRecord(const std::string& name) = 0;
    virtual void field(const std::string& key, const Cell& value) = 0;
    virtual void endRecord() = 0;
    // Ends the document and flushes.
    virtual void finish() = 0;

    // The errno of the first write or flush that failed, 0 when none did. The FILE keeps only an
    // error flag; this is the reason to report ("File too large", "No space left on device").
    int writeError() const { return m_writeError; }

  protected:
    void put(std::FILE* out, const std::string& s) {
        if (std::fwrite(s.data(), 1, s.size(), out) != s.size()) noteWriteError();
    }
    void flush(std::FILE* out) {
        if (std::fflush(out) != 0) noteWriteError();
    }

  private:
    void noteWriteError() {
        if (m_writeError == 0) m_writeError = errno != 0 ? errno : EIO;
    }
    int m_writeError = 0;
};

std::unique_ptr<TableWriter> makeTableWriter(TableFormat format, std::FILE* out, bool sectioned);

}  // namespace plraw_tool

#endif
