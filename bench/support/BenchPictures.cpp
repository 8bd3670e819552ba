/*
 * Writes picture files, finds them again below a folder and wraps a picture's bytes in a request
 * body, each function working alone.
 */
#include "BenchPictures.h"

#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"

#include <algorithm>
#include <fstream>

namespace ovrano::bench {

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    if (bytes.empty()) {
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends here, since writing to an unopened stream sets its error state.
    return static_cast<bool>(out);
}

std::vector<std::filesystem::path> PicturesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        // The comparison is case-sensitive: "a.JPG" is left out.
        if (entry.is_regular_file() && (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".bmp")) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting gives every run the same sequence.
    std::sort(files.begin(), files.end());
    return files;
}

std::string DetectionBody(const Bytes& picture, std::string_view account) {
    const std::string name(account);
    return "app_id=" + name + "&app_key=" + name +
           "&img=" + UrlEncode(Base64Encode(picture.data(), static_cast<std::uint32_t>(picture.size())));
}

} // namespace ovrano::bench
