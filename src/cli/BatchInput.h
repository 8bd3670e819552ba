// What the batch forms of ovrano-compare read: pair lists (from a stream: a file, a pipe or standard
// input) and folders of pictures (through the FileSystem given). Nothing here prints; a line that is
// not a pair and a folder that cannot be listed come back with their reason in words.
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace ovrano {

struct PairLine {
    std::size_t line = 0; // from 1, in the list as given
    std::string path1;
    std::string path2;
    std::string error; // why the line is not a pair; empty when it is one
};

// The pairs of a list, one a line: "picture1,picture2" (CSV: a field may be quoted with ", a quote
// inside written "", blanks around an unquoted field dropped) or, when the line holds a tab,
// "picture1<TAB>picture2" taken as it is. Blank lines are skipped; a UTF-8 byte-order mark and a
// CR before the line break are dropped. The list as a whole fails, with the reason, where a line is
// longer than kMaxPairLineBytes (no list of paths has one: the input is something else, such as
// /dev/zero), where the stream cannot be read, and where memory runs out: "line 3: longer than 65536
// bytes".
inline constexpr std::size_t kMaxPairLineBytes = 64 * 1024;
Expected<std::vector<PairLine>> ReadPairList(std::FILE* in);

struct FolderPicture {
    std::string path;
    std::string name; // the person: its first sub-folder under the folder given, else its file name
                      // without the extension
};

struct FolderListing {
    std::vector<FolderPicture> pictures; // sorted by path
    std::size_t skipped = 0;             // files that are not pictures by their name
    Reason error;                        // why the folder cannot be used; empty when it can
};

// Every picture (a name with one of PictureFileExtensions(), in any case) in the folder and its
// sub-folders, hidden names left out, links to folders not followed; read through `fileSystem`. A
// folder that is missing, unreadable or holds no picture is an error.
FolderListing ListPictures(FileSystem& fileSystem, const std::string& folder);

} // namespace ovrano
