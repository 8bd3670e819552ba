#include "cli/BatchInput.h"

#include "cli/LineInput.h"

#include <algorithm>
#include <filesystem>
#include <new>
#include <system_error>

namespace ovrano {
namespace {

namespace fs = std::filesystem;

std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The fields of a CSV line; false with `error` set when a quote is not closed or text follows one.
bool SplitCsv(const std::string& line, std::vector<std::string>& fields, std::string& error) {
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start != std::string::npos && line[start] == '"') {
            std::string field;
            std::size_t i = start + 1;
            for (;; ++i) {
                if (i >= line.size()) {
                    error = "a quote is not closed";
                    return false;
                }
                if (line[i] == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        field += '"';
                        ++i;
                    } else {
                        break;
                    }
                } else {
                    field += line[i];
                }
            }
            const std::size_t after = line.find_first_not_of(' ', i + 1);
            if (after != std::string::npos && line[after] != ',') {
                error = "text after a closing quote";
                return false;
            }
            fields.push_back(std::move(field));
            if (after == std::string::npos) {
                return true;
            }
            at = after + 1;
        } else {
            const std::size_t comma = line.find(',', at);
            fields.push_back(Trimmed(line.substr(at, comma - at)));
            if (comma == std::string::npos) {
                return true;
            }
            at = comma + 1;
        }
    }
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos) {
            return fields;
        }
        at = tab + 1;
    }
}

PairLine ReadPair(std::size_t number, const std::string& line) {
    PairLine pair;
    pair.line = number;
    if (line.find('\0') != std::string::npos) {
        pair.error = "the line holds a NUL byte";
        return pair;
    }
    std::vector<std::string> fields;
    if (line.find('\t') != std::string::npos) {
        fields = SplitTabs(line);
    } else if (!SplitCsv(line, fields, pair.error)) {
        return pair;
    }
    if (fields.size() != 2) {
        pair.error = std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                     ", where a pair has 2 (picture1,picture2)";
        return pair;
    }
    for (int i = 0; i < 2; ++i) {
        if (fields[i].empty()) {
            pair.error = "picture " + std::to_string(i + 1) + " is empty";
            return pair;
        }
    }
    pair.path1 = std::move(fields[0]);
    pair.path2 = std::move(fields[1]);
    return pair;
}

bool IsPictureName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".jpg" || extension == ".jpeg" || extension == ".png" || extension == ".bmp";
}

bool IsHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name[0] == '.';
}

} // namespace

Expected<std::vector<PairLine>> ReadPairList(std::FILE* in) {
    std::size_t number = 0;
    try {
        std::vector<PairLine> pairs;
        for (;;) {
            Expected<std::optional<std::string>> read = ReadBoundedLine(in, kMaxPairLineBytes);
            ++number;
            if (!read) {
                return Failure{"line " + std::to_string(number) + ": " + read.Error()};
            }
            if (!*read) {
                return pairs;
            }
            std::string& line = **read;
            if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) {
                line.erase(0, 3);
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.find_first_not_of(" \t") == std::string::npos) {
                continue;
            }
            pairs.push_back(ReadPair(number, line));
        }
    } catch (const std::bad_alloc&) {
        return Failure{"not enough memory for the list (at line " + std::to_string(number) + ")"};
    }
}

FolderListing ListPictures(const std::string& folder) {
    FolderListing listing;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (!fs::exists(status)) {
        listing.error = folder + ": no such folder";
        return listing;
    }
    if (!fs::is_directory(status)) {
        listing.error = folder + ": not a folder";
        return listing;
    }
    fs::recursive_directory_iterator entry(folder, error);
    for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        const fs::path& path = entry->path();
        std::error_code entryError; // an entry that cannot be looked at is no picture
        if (IsHidden(path)) {
            if (entry->is_directory(entryError)) {
                entry.disable_recursion_pending();
            }
            continue;
        }
        if (!entry->is_regular_file(entryError)) {
            continue;
        }
        if (!IsPictureName(path)) {
            ++listing.skipped;
            continue;
        }
        const fs::path relative = path.lexically_relative(folder);
        const bool inSubFolder = std::distance(relative.begin(), relative.end()) > 1;
        listing.pictures.push_back(
            {path.string(), inSubFolder ? relative.begin()->string() : path.stem().string()});
    }
    if (error) {
        listing.pictures.clear();
        listing.error = folder + ": cannot be read (" + error.message() + ")";
        return listing;
    }
    if (listing.pictures.empty()) {
        listing.error = folder + ": no pictures (.jpg, .jpeg, .png or .bmp files) in it or its sub-folders";
        return listing;
    }
    std::sort(listing.pictures.begin(), listing.pictures.end(),
              [](const FolderPicture& a, const FolderPicture& b) { return a.path < b.path; });
    return listing;
}

} // namespace ovrano
