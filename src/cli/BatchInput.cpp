/*
 * Turns the input of a batch run into lists in memory. ReadPairList takes a stream line by line
 * and has ReadPair split each line, by tabs or as CSV, into two paths; a malformed line stays in
 * the list with its error, while a failing stream fails the whole list. ListPictures walks a
 * folder tree with a stack of folders still to visit, names a person for each picture and sorts
 * the result; a folder that cannot be listed empties it and sets the error.
 */
#include "cli/BatchInput.h"

#include "cli/LineInput.h"
#include "core/PicturePayload.h"
#include "platform/ReasonTexts.h"

#include <algorithm>
#include <filesystem>
#include <new>

namespace ovrano {
namespace {

namespace fs = std::filesystem;

// Only spaces are dropped. Tabs need no care here, because a line that holds one goes to SplitTabs
// and never reaches the CSV fields.
std::string Trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The fields of a CSV line; false with `error` set when a quote is not closed or text follows one.
bool SplitCsv(const std::string& line, std::vector<std::string>& fields, std::string& error) {
    // Start of the next field. After a comma that ends the line it equals line.size(), which find
    // and substr accept, so "a.jpg," gives a second, empty field rather than one field.
    std::size_t at = 0;
    for (;;) {
        // Looks past blanks only to see whether the field opens with a quote; an unquoted field is
        // cut from `at` and trimmed.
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
                    // Two quotes in a row are one quote of the text: "a""b" is read as a"b. A
                    // single one closes the field.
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
            // Without a further comma the count is huge, and substr cuts it to the rest of the
            // line.
            fields.push_back(Trimmed(line.substr(at, comma - at)));
            if (comma == std::string::npos) {
                return true;
            }
            at = comma + 1;
        }
    }
}

// Fields are kept byte for byte, blanks and quotes included. A tab at the end opens one more empty
// field, so two paths and a final tab make 3 fields and are refused by ReadPair.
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
    // No path can hold a NUL: a C call that opens it would see the name end there.
    if (line.find('\0') != std::string::npos) {
        pair.error = "the line holds a NUL byte";
        return pair;
    }
    std::vector<std::string> fields;
    // One tab anywhere decides for the whole line, even a tab inside CSV quotes.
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

// Goes by the name alone and does not open the file. For "A.JPG" the extension becomes ".jpg",
// compared from position 1 against names without the dot. The size test comes first because
// compare would throw for an empty extension, and it also refuses a name ending in a dot. tolower
// gets an unsigned char, as a negative value would be undefined.
bool IsPictureName(const std::string& name) {
    std::string extension = fs::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::span<const char* const> known = PictureFileExtensions();
    return extension.size() > 1 && std::any_of(known.begin(), known.end(), [&](const char* picture) {
               return extension.compare(1, std::string::npos, picture) == 0;
           });
}

// ".jpg, .jpeg, ..." of the pictures read.
std::string ExtensionList() {
    std::string list;
    for (const char* extension : PictureFileExtensions()) {
        list += (list.empty() ? "." : ", .") + std::string(extension);
    }
    return list;
}

Reason OfFolder(const std::string& folder, Reason why) {
    return Because(reasons::kPartAndWhy, {Plain(folder), std::move(why)});
}

std::string StatusWords(FsStatus status) {
    switch (status) {
    case FsStatus::kNotFound:
        return "not found";
    case FsStatus::kAccessDenied:
        return "permission denied";
    default:
        return "failed";
    }
}

} // namespace

Expected<std::vector<PairLine>> ReadPairList(std::FILE* in) {
    // Declared outside the try block so that the handler can still say how far the reading came.
    std::size_t number = 0;
    try {
        std::vector<PairLine> pairs;
        for (;;) {
            Expected<std::optional<std::string>> read = ReadBoundedLine(in, kMaxPairLineBytes);
            // Counted before the result is looked at, so that a failure names the line it happened
            // on, and blank lines count too: the numbers match those of the list as given.
            ++number;
            if (!read) {
                return FailureOf(Because(reasons::kAtLine, {Plain(std::to_string(number)), read.Why()}));
            }
            if (!*read) {
                return pairs;
            }
            std::string& line = **read;
            // A byte-order mark stands only at the start of a stream; left in, it would become
            // part of the first path.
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
        return FailureOf(Because(reasons::kListNoMemory, {Plain(std::to_string(number))}));
    }
}

FolderListing ListPictures(FileSystem& fileSystem, const std::string& folder) {
    FolderListing listing;
    const FileFacts facts = fileSystem.Stat(folder);
    if (facts.status == FsStatus::kNotFound) {
        listing.error = OfFolder(folder, Because(reasons::kNoSuchFolder));
        return listing;
    }
    if (facts.status != FsStatus::kOk) {
        listing.error = OfFolder(folder, Because(reasons::kCannotBeRead, {Plain(StatusWords(facts.status))}));
        return listing;
    }
    if (!facts.folder) {
        listing.error = OfFolder(folder, Because(reasons::kNotAFolder));
        return listing;
    }
    // Folders still to list: the path and the person its pictures belong to (empty at the top).
    std::vector<std::pair<std::string, std::string>> pending = {{folder, {}}};
    while (!pending.empty()) {
        // Moved into variables of its own before pop_back, since the element goes away there and
        // the loop below adds to the same vector.
        const auto [path, person] = std::move(pending.back());
        pending.pop_back();
        const FolderNames names = fileSystem.ListFolder(path);
        if (names.status != FsStatus::kOk) {
            // One unreadable sub-folder fails the whole listing, so a partial one is not taken for
            // complete; the reason names that sub-folder, not the top one.
            listing.pictures.clear();
            listing.error =
                OfFolder(path, Because(reasons::kCannotBeRead, {Plain(StatusWords(names.status))}));
            return listing;
        }
        for (const std::string& name : names.names) {
            if (name.empty() || name[0] == '.') {
                continue; // hidden, and what hidden folders hold
            }
            const std::string entry = path.ends_with('/') ? path + name : path + "/" + name;
            const FileFacts entryFacts = fileSystem.Stat(entry);
            if (entryFacts.status != FsStatus::kOk) {
                continue; // an entry that cannot be looked at is no picture
            }
            if (entryFacts.folder) {
                // A link to a folder is not followed: it could lead back up.
                if (fileSystem.ReadLink(entry).status != FsStatus::kOk) {
                    // The first sub-folder names the person for everything below it:
                    // known/anna/2020/x.jpg belongs to "anna", not "2020".
                    pending.emplace_back(entry, person.empty() ? name : person);
                }
                continue;
            }
            if (!IsPictureName(name)) {
                ++listing.skipped;
                continue;
            }
            // A picture directly in the top folder is named by its file: anna.jpg gives "anna".
            listing.pictures.push_back({entry, person.empty() ? fs::path(name).stem().string() : person});
        }
    }
    if (listing.pictures.empty()) {
        listing.error = OfFolder(folder, Because(reasons::kNoPicturesInFolder, {Plain(ExtensionList())}));
        return listing;
    }
    // The file system's order is not fixed and the stack visits folders last in, first out;
    // sorting makes the order of records repeatable.
    std::sort(listing.pictures.begin(), listing.pictures.end(),
              [](const FolderPicture& a, const FolderPicture& b) { return a.path < b.path; });
    return listing;
}

} // namespace ovrano
