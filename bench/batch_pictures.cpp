// The pictures of scripts/bench-batch.sh: COUNT pictures made from labelled photos (one folder per
// person), each photo at most 640 px on its longer side and in variants (as it is, mirrored, lighter,
// mirrored and darker), written as 24-bit BMP: the first half into OUT/known/<person>/, the rest into
// OUT/unknown/, and every two of them as a line of OUT/pairs.csv.
//
// Usage: bench_batch_pictures PHOTOS OUT COUNT
#include "payload/image/Decode.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using ovrano::RgbImage;

namespace {

// Longest side, in pixels, that a source photo keeps; Shrunk reduces anything larger.
constexpr int kMaxSide = 640;
// Number of looks that Variant knows, numbered 0 to 3. The loop in main also uses it to cap how
// many pictures the photos can yield.
constexpr int kVariants = 4;

// Scales by picking the nearest source pixel, without averaging. A picture already within the
// limit comes back as a copy and is never enlarged.
RgbImage Shrunk(const RgbImage& image) {
    const int longer = std::max(image.width, image.height);
    if (longer <= kMaxSide) {
        return image;
    }
    RgbImage out;
    // Integer division could take the short side of a very narrow picture to 0, so it is held at
    // 1. A 4000 x 3000 photo becomes 640 x 480, and a 2000 x 2 strip becomes 640 x 1.
    out.width = std::max(1, image.width * kMaxSide / longer);
    out.height = std::max(1, image.height * kMaxSide / longer);
    out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            // Since x stays below out.width, the result stays below image.width: for 4000 to 640,
            // the last column 639 reads source column 3993.
            const int sx = x * image.width / out.width;
            const int sy = y * image.height / out.height;
            std::copy_n(&image.pixels[(static_cast<std::size_t>(sy) * image.width + sx) * 3], 3,
                        &out.pixels[(static_cast<std::size_t>(y) * out.width + x) * 3]);
        }
    }
    return out;
}

// Variant 0 is an unchanged copy, 1 is mirrored, 2 is lighter by 25 and 3 is mirrored and darker
// by 25. The size stays the same, so one index formula serves both pictures.
RgbImage Variant(const RgbImage& image, int variant) {
    RgbImage out = image;
    const bool mirrored = variant == 1 || variant == 3;
    const int light = variant == 2 ? 25 : variant == 3 ? -25 : 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int sx = mirrored ? image.width - 1 - x : x;
            for (int c = 0; c < 3; ++c) {
                // The sum is kept as an int so that it can leave the byte range before clamping:
                // 250 + 25 gives 275, stored as 255. Narrowed directly, it would wrap to 19.
                const int value =
                    image.pixels[(static_cast<std::size_t>(y) * image.width + sx) * 3 + c] + light;
                out.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3 + c] =
                    static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
    }
    return out;
}

// Appends the low `size` bytes of the value, lowest byte first, as BMP fields need. Size must be
// at most 4, because a 32-bit value cannot be shifted further.
void Put(std::vector<char>& bytes, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
}

bool WriteBmp(const fs::path& path, const RgbImage& image) {
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 has 15 bytes of pixels and takes
    // 16.
    const std::uint32_t rowBytes = (image.width * 3 + 3) / 4 * 4;
    const std::uint32_t dataBytes = rowBytes * image.height;
    // The fields have no names in the output, so their order and sizes are the format: a 14-byte
    // file header, then a 40-byte info header. Together they make the 54 used for the file size
    // and for the offset of the pixels.
    std::vector<char> bytes = {'B', 'M'};
    Put(bytes, 54 + dataBytes, 4);
    Put(bytes, 0, 4);
    Put(bytes, 54, 4);
    Put(bytes, 40, 4);
    Put(bytes, image.width, 4);
    Put(bytes, static_cast<std::uint32_t>(-image.height), 4); // top-down rows
    Put(bytes, 1, 2);
    Put(bytes, 24, 2);
    Put(bytes, 0, 4);
    Put(bytes, dataBytes, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 2835, 4);
    Put(bytes, 0, 4);
    Put(bytes, 0, 4);
    for (int y = 0; y < image.height; ++y) {
        const std::size_t start = bytes.size();
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 3];
            // BMP stores blue, green, red, while the source holds red first.
            bytes.insert(bytes.end(),
                         {static_cast<char>(p[2]), static_cast<char>(p[1]), static_cast<char>(p[0])});
        }
        // Fills the row with zeros up to rowBytes, which keeps the next row aligned and the total
        // equal to dataBytes.
        bytes.resize(start + rowBytes, 0);
    }
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open is reported here too, since writing to an unopened stream leaves it in a
    // failed state.
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: bench_batch_pictures PHOTOS OUT COUNT\n", stderr);
        return 2;
    }
    const fs::path photos = argv[1];
    const fs::path out = argv[2];
    const int count = std::atoi(argv[3]);
    // The shrunk pictures stay in memory because the loop below may come back to each photo once
    // per variant.
    struct Photo {
        std::string person;
        std::string stem;
        RgbImage image;
    };
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(photos)) {
        const std::string extension = entry.path().extension().string();
        // The comparison is case-sensitive, so a file ending in ".JPG" is passed over.
        if (entry.is_regular_file() && (extension == ".jpg" || extension == ".jpeg" || extension == ".png")) {
            paths.push_back(entry.path());
        }
    }
    // Directory iteration has no defined order; sorting makes the same folder and COUNT select the
    // same pictures on every run.
    std::sort(paths.begin(), paths.end());
    std::vector<Photo> sources;
    for (const fs::path& path : paths) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), {});
        // Files that do not decode are skipped without a message. The person is the name of the
        // folder directly above the photo, however deep that folder lies.
        if (auto image = ovrano::DecodeImage(bytes.data(), bytes.size())) {
            sources.push_back({path.parent_path().filename().string(), path.stem().string(), Shrunk(*image)});
        }
    }
    if (sources.empty()) {
        std::fputs("bench_batch_pictures: no photos\n", stderr);
        return 1;
    }
    std::vector<std::string> made;
    // Every photo is used once before any gets its next variant. With 10 photos, i = 23 takes
    // photo 3 in variant 2, and the loop ends at 40 pictures even if COUNT is larger.
    for (int i = 0; i < count && i < static_cast<int>(sources.size()) * kVariants; ++i) {
        const Photo& photo = sources[i % sources.size()];
        const int variant = i / static_cast<int>(sources.size());
        const std::string name = photo.stem + "-v" + std::to_string(variant) + ".bmp";
        // With COUNT 7, pictures 0 to 2 go under known. The unknown folder is flat, so the person
        // goes into the file name to keep equal photo names of different people apart.
        const fs::path path = i < count / 2 ? out / "known" / photo.person / name
                                            : out / "unknown" / (photo.person + "-" + name);
        fs::create_directories(path.parent_path());
        if (!WriteBmp(path, Variant(photo.image, variant))) {
            std::fprintf(stderr, "bench_batch_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        made.push_back(path.string());
    }
    std::ofstream pairs(out / "pairs.csv");
    // Starting b after a gives each pair once and never pairs a picture with itself: 4 pictures
    // make 6 lines. The file grows with the square of the count.
    for (std::size_t a = 0; a < made.size(); ++a) {
        for (std::size_t b = a + 1; b < made.size(); ++b) {
            pairs << made[a] << ',' << made[b] << '\n';
        }
    }
    std::printf("%zu pictures from %zu photos\n", made.size(), sources.size());
    return 0;
}
