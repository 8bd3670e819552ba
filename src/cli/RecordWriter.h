// The records of the batch forms, one line each, in CSV (with a header line) or as JSON objects. Their
// text is UTF-8 whatever the locale (JSON must be; CSV follows it), so callers hand in text converted
// with the helpers below. A record is written whole or not at all, through the OutputSink.
#pragma once

#include "cli/OutputSink.h"

#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// Text of the locale's character set (arguments, file names, lines of a list) as UTF-8; kept as it is
// where the locale is UTF-8 already.
std::string Utf8FromLocale(const std::string& text);
std::string Utf8FromWide(const std::wstring& text);

// A field of a record: a name and a value that is text, a number or a truth value; a field without
// value is left out of JSON and empty in CSV.
struct Field {
    const char* name;
    std::optional<std::string> text;
    std::optional<double> number;
    std::optional<bool> truth;
};

// A number as records and summaries write it: the shortest text that reads back the same.
std::string Number(double value);

class RecordWriter {
public:
    // `columns` name the CSV columns in order; a field of another name is not written in CSV.
    RecordWriter(OutputSink& out, bool json, std::vector<const char*> columns);

    // False when the output failed (then, and from then on, nothing is written).
    bool Header();
    bool Record(const std::vector<Field>& fields);

private:
    OutputSink& m_out;
    bool m_json;
    std::vector<const char*> m_columns;
};

} // namespace ovrano
