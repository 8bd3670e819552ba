/*
 * Turns a list of named fields into one line of CSV or JSON and passes it to the shared OutputSink
 * in a single write. In CSV the column list rules: it gives the header, the order and the
 * selection of fields. In JSON the fields are written in the order given, without a header. The
 * boolean results come from the sink, so a failure of an earlier write shows here too.
 */
#include "cli/RecordWriter.h"

#include "net/TextConv.h"
#include "platform/JsonPtr.h"

#include <charconv>
#include <cstring>
#include <memory>

namespace ovrano {

namespace {

constexpr const char* kUtf8 = "UTF-8";

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Blanks at either end get a field quoted, since some CSV readers trim them from unquoted fields.
bool HasOuterBlanks(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    return !text.empty() && (blank(text.front()) || blank(text.back()));
}

// Quotes only where a comma, quote, line break or outer blank requires it, and doubles inner
// quotes: a"b becomes "a""b", while a b stays as it is.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos && !HasOuterBlanks(text)) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

} // namespace

std::string Utf8FromLocale(const std::string& text) {
    // ASCII bytes are taken to mean the same in the locale's character set, which spares such text
    // the conversion.
    if (IsAscii(text) || AnsiCharset() == kUtf8) {
        return text;
    }
    return WideToCharset(AnsiToWide(text), kUtf8);
}

std::string Utf8FromWide(const std::wstring& text) {
    return WideToCharset(text, kUtf8);
}

std::string Number(double value) {
    char digits[64];
    // to_chars without a precision gives the shortest digits that read back the same, and ignores
    // the locale, so the decimal sign is a point and cannot clash with the CSV comma.
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    return ec == std::errc() ? std::string(digits, end) : std::string();
}

RecordWriter::RecordWriter(OutputSink& out, bool json, std::vector<const char*> columns)
    : m_out(out), m_json(json), m_columns(std::move(columns)) {}

bool RecordWriter::Header() {
    if (m_json) {
        // JSON has no header, but the caller still learns whether the output has failed.
        return !m_out.Failed();
    }
    std::string line;
    for (const char* column : m_columns) {
        if (!line.empty()) {
            line += ',';
        }
        line += column;
    }
    return m_out.Write(line + "\n");
}

bool RecordWriter::Record(const std::vector<Field>& fields) {
    if (m_json) {
        const JsonPtr object(cJSON_CreateObject());
        for (const Field& field : fields) {
            if (field.text) {
                cJSON_AddStringToObject(object.get(), field.name, field.text->c_str());
            } else if (field.number) {
                cJSON_AddNumberToObject(object.get(), field.name, *field.number);
            } else if (field.truth) {
                cJSON_AddBoolToObject(object.get(), field.name, *field.truth);
            }
        }
        // cJSON allocates the printed text, so it is released with cJSON_free. The print gives
        // null when it fails, and the record is then an empty object.
        const std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(object.get()),
                                                                &cJSON_free);
        return m_out.Write(std::string(text ? text.get() : "{}") + "\n");
    }
    std::string line;
    // Going by column rather than by field keeps every row at the same number of cells: a column
    // without a matching field stays empty. Should two fields share a name, the later one wins.
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        std::string value;
        for (const Field& field : fields) {
            if (std::strcmp(field.name, m_columns[i]) != 0) {
                continue;
            }
            value = field.text     ? CsvField(*field.text)
                    : field.number ? Number(*field.number)
                    : field.truth  ? (*field.truth ? "true" : "false")
                                   : "";
        }
        if (i > 0) {
            line += ',';
        }
        line += value;
    }
    return m_out.Write(line + "\n");
}

} // namespace ovrano
