// The program behind scripts/bench-payload.sh: it makes the test pictures, writes our payload of a
// picture, and writes the payload the way a minimal single-threaded program with the same libraries
// would (the floor that our payload is measured against).
//
// Usage:
//   bench_payload_tool make FOLDER   photo-like test pictures of 3, 12 and 24 MP (JPEG 4:2:0 and 4:4:4,
//                                    PNG RGB and RGBA, 24-bit BMP) and a tiny one for the base figures
//   bench_payload_tool ours FILE     our payload of FILE on standard output
//   bench_payload_tool floor FILE    the floor's payload of FILE on standard output
#include "BenchPictures.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <png.h>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace ovrano {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Passed to both compression calls of the floor, so the direct YUV road and the pixel road work at
// the same quality.
constexpr int kQuality = 75;

// Smooth shapes with fine texture and a few hard edges: compresses like a photograph, not like flat
// colour or noise. Deterministic, so that every run measures the same pictures.
Bytes PhotoLikeRgba(int width, int height) {
    Bytes rgba(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t seed = 42;
    // A linear congruential step that wraps modulo 2^32. The top eight bits are used because the
    // low bits of such a generator repeat quickly; % 33 and - 16 turn them into -16..16. The
    // pictures depend on the order of the draws: red, green, then blue for each pixel.
    auto grain = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 24) % 33) - 16;
    };
    // This wave depends on x alone, so its sine is taken once per column and reused by every row.
    std::vector<double> columnWave(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x) {
        columnWave[x] = std::sin(static_cast<double>(x) / width * 13.0);
    }
    for (int y = 0; y < height; ++y) {
        const double v = static_cast<double>(y) / height;
        const double cv = std::cos(v * 7.0);
        std::uint8_t* p = rgba.data() + static_cast<std::size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, p += 4) {
            const double u = static_cast<double>(x) / width;
            const double shape = std::sin(u * 9.0 + cv) * std::cos(v * 5.0 - u * 3.0);
            // Integer division cuts the picture into blocks of 97 by 89 pixels, and every seventh
            // diagonal of blocks is brightened. Block (0, 0) is on one, and so are (7, 0) and (3,
            // 4); the jump of 40 in red makes the hard edges.
            const bool edge = ((x / 97) + (y / 89)) % 7 == 0;
            // Clamped before the cast, because converting a double outside the range of a byte is
            // undefined. The red peak could reach 128 + 90 + 16 + 40 = 274.
            p[0] = static_cast<std::uint8_t>(
                std::clamp(128 + 90 * shape + grain() + (edge ? 40 : 0), 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(110 + 70 * columnWave[x] + grain(), 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(140 - 80 * shape * v + grain(), 0.0, 255.0));
            // Alpha follows the shape without grain, from 120 up to the clamp at 255, so the RGBA
            // picture has really translucent areas to blend.
            p[3] = static_cast<std::uint8_t>(std::clamp(200 + 80 * shape, 0.0, 255.0));
        }
    }
    return rgba;
}

int Make(const fs::path& folder) {
    struct Size {
        const char* name;
        int width;
        int height;
    };
    const Size sizes[] = {{"tiny", 16, 16}, {"3mp", 2048, 1536}, {"12mp", 4000, 3000}, {"24mp", 6000, 4000}};
    std::error_code error;
    // The error is not looked at here: without the folder the first WriteFile fails, and that is
    // reported below.
    fs::create_directories(folder, error);
    for (const Size& size : sizes) {
        const std::string stem = (folder / size.name).string();
        // The BMP is the last link of the && chain below, so a size whose earlier files failed has
        // no BMP and is made again.
        if (fs::exists(stem + ".bmp")) {
            continue; // made by an earlier run: the pictures never change
        }
        const Bytes rgba = PhotoLikeRgba(size.width, size.height);
        Bytes rgb(static_cast<std::size_t>(size.width) * size.height * 3);
        // Drops alpha without blending: pixel 1 goes from rgba[4..6] to rgb[3..5].
        for (std::size_t i = 0, n = static_cast<std::size_t>(size.width) * size.height; i < n; ++i) {
            std::memcpy(&rgb[3 * i], &rgba[4 * i], 3);
        }
        // Both JPEGs come from the same pixels and differ in subsampling alone, which is what
        // sends FloorJpeg down one road or the other.
        const auto jpeg = [&](int subsamp) {
            return bench::JpegOfPixels(rgba.data(), size.width, size.height, 4, 92, subsamp);
        };
        const bool ok =
            bench::WriteFile(stem + "-420.jpg", jpeg(TJSAMP_420)) &&
            bench::WriteFile(stem + "-444.jpg", jpeg(TJSAMP_444)) &&
            bench::WriteFile(stem + "-rgb.png", bench::PngOfPixels(rgb.data(), size.width, size.height, 3)) &&
            bench::WriteFile(stem + "-rgba.png",
                             bench::PngOfPixels(rgba.data(), size.width, size.height, 4)) &&
            bench::WriteFile(stem + ".bmp", bench::BmpOfPixels(rgba.data(), size.width, size.height, 4));
        if (!ok) {
            std::fprintf(stderr, "bench_payload_tool: cannot write the pictures into %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}

// The floor: the same libraries called the shortest way, on one thread.
struct TjFree {
    void operator()(unsigned char* p) const { tjFree(p); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjFree>;

// Compresses packed pixels to a 4:2:0 JPEG; empty on failure. A pitch of 0 tells TurboJPEG that
// rows follow each other without padding. The null buffer makes the library allocate the output
// itself.
Bytes Compress(const std::uint8_t* pixels, int width, int pitch, int height, int format, int flags) {
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const int result = tjCompress2(handle, pixels, width, pitch, height, format, &buffer, &size, TJSAMP_420,
                                   kQuality, TJFLAG_ACCURATEDCT | flags);
    tjDestroy(handle);
    // Takes ownership before the copy below, so that the library's buffer is freed even if
    // allocating the vector throws.
    const TjBuffer owner(buffer);
    return result == 0 ? Bytes(buffer, buffer + size) : Bytes{};
}

// Re-encodes a JPEG by one of two roads, chosen from its header. Any failing step leaves `out`
// empty, and the handle is destroyed at the single exit.
Bytes FloorJpeg(const Bytes& file) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colorspace = 0;
    Bytes out;
    if (tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsamp, &colorspace) == 0) {
        // The output is 4:2:0 too, so such a source needs neither colour conversion nor resampling
        // of chroma. Other layouts, 4:4:4 for instance, go through RGB.
        if (subsamp == TJSAMP_420 && colorspace == TJCS_YCbCr) {
            // The transcoding road: YUV planes in, YUV planes out.
            std::vector<Bytes> planes(3);
            unsigned char* pointers[3];
            int strides[3];
            for (int i = 0; i < 3; ++i) {
                // Strides equal to the plane widths leave no gaps. A 16x16 picture takes 256 + 64
                // + 64 = 384 bytes, half of its 768 in RGB; odd sizes are rounded up by the
                // library's own functions.
                strides[i] = tjPlaneWidth(i, width, TJSAMP_420);
                planes[i].resize(static_cast<std::size_t>(strides[i]) * tjPlaneHeight(i, height, TJSAMP_420));
                pointers[i] = planes[i].data();
            }
            if (tjDecompressToYUVPlanes(handle, file.data(), file.size(), pointers, width, strides, height,
                                        TJFLAG_ACCURATEDCT) == 0) {
                tjhandle compressor = tjInitCompress();
                unsigned char* buffer = nullptr;
                unsigned long size = 0;
                const unsigned char* sources[3] = {pointers[0], pointers[1], pointers[2]};
                if (tjCompressFromYUVPlanes(compressor, sources, width, strides, height, TJSAMP_420, &buffer,
                                            &size, kQuality, TJFLAG_ACCURATEDCT) == 0) {
                    out.assign(buffer, buffer + size);
                }
                // Outside the if, so that the buffer is released whether or not compression
                // succeeded; `out` already has its own copy.
                tjFree(buffer);
                tjDestroy(compressor);
            }
        } else {
            Bytes rgb(static_cast<std::size_t>(width) * height * 3);
            if (tjDecompress2(handle, file.data(), file.size(), rgb.data(), width, 0, height, TJPF_RGB,
                              TJFLAG_ACCURATEDCT) == 0) {
                out = Compress(rgb.data(), width, 0, height, TJPF_RGB, 0);
            }
        }
    }
    tjDestroy(handle);
    return out;
}

// Reads through libpng's simplified interface, which converts any colour type to 8-bit RGB.
// png_image_finish_read releases the reader's state on success and on failure, so no
// png_image_free is needed.
Bytes FloorPng(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        return {};
    }
    // Must come before PNG_IMAGE_SIZE, which computes from this format; until now it holds the
    // file's own format, perhaps with alpha.
    image.format = PNG_FORMAT_RGB;
    Bytes rgb(PNG_IMAGE_SIZE(image));
    // Translucent pixels are blended onto white. With a null background libpng would blend onto
    // the zeros in the buffer, which is black.
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) {
        return {};
    }
    return Compress(rgb.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height), TJPF_RGB,
                    0);
}

// A 24-bit bottom-up BMP with a 40-byte header, as `make` writes it.
Bytes FloorBmp(const Bytes& file) {
    // 14 bytes of file header and 40 of picture header; the reads at 10, 18 and 22 below rely on
    // it.
    if (file.size() < 54) {
        return {};
    }
    // Builds a little-endian number byte by byte, whatever the host's byte order or the alignment.
    // Widening before the shift keeps a high top byte from overflowing an int.
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 |
               std::uint32_t{file[at + 2]} << 16 | std::uint32_t{file[at + 3]} << 24;
    };
    const int width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    // BMP rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes of pixels and a
    // pitch of 16.
    const int pitch = (width * 3 + 3) / 4 * 4;
    if (file.size() < u32(10) + static_cast<std::size_t>(pitch) * height) {
        return {};
    }
    // The pixels are compressed straight from the file's bytes: TJPF_BGR and TJFLAG_BOTTOMUP
    // describe their order, so nothing is swapped or flipped first.
    return Compress(file.data() + u32(10), width, pitch, height, TJPF_BGR, TJFLAG_BOTTOMUP);
}

// Base64 and form encoding in one pass: '+', '/' and '=' are escaped as they are written, with no
// intermediate text.
std::string FormBase64(const Bytes& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    // Four characters for three bytes, plus half as much again for escapes: 300 bytes reserve 616.
    // It is only a guess at the size, and the string grows if escapes are more frequent.
    text.reserve(bytes.size() / 3 * 4 * 3 / 2 + 16);
    auto put = [&](unsigned v) {
        const char c = kAlphabet[v];
        if (c == '+') {
            text += "%2B";
        } else if (c == '/') {
            text += "%2F";
        } else {
            text += c;
        }
    };
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const unsigned v = unsigned{bytes[i]} << 16 | unsigned{bytes[i + 1]} << 8 | bytes[i + 2];
        // The bytes of "Man" give 19, 22, 5 and 46, hence "TWFu". The first shift needs no mask
        // because v has 24 bits.
        put(v >> 18), put((v >> 12) & 63), put((v >> 6) & 63), put(v & 63);
    }
    // The last one or two bytes are filled up with zero bits: 0xFF alone gives 63 and 48,
    // "%2Fw%3D%3D", and "Ma" gives "TWE%3D".
    if (bytes.size() - i == 1) {
        put(bytes[i] >> 2), put((bytes[i] & 3u) << 4);
        text += "%3D%3D";
    } else if (bytes.size() - i == 2) {
        put(bytes[i] >> 2), put(((bytes[i] & 3u) << 4) | (bytes[i + 1] >> 4)), put((bytes[i + 1] & 15u) << 2);
        text += "%3D";
    }
    return text;
}

// Chooses the reader by the first two bytes, not by the file's name. An unreadable or very short
// file, an unknown signature and a failed reader all end as an empty string, which Print reports.
std::string Floor(const std::string& path) {
    const auto file = ReadFileBytes(path);
    if (!file || file->size() < 4) {
        return {};
    }
    const Bytes& f = *file;
    Bytes jpeg;
    if (f[0] == 0xFF && f[1] == 0xD8) {
        jpeg = FloorJpeg(f);
    } else if (f[0] == 0x89 && f[1] == 'P') {
        jpeg = FloorPng(f);
    } else if (f[0] == 'B' && f[1] == 'M') {
        jpeg = FloorBmp(f);
    }
    return jpeg.empty() ? std::string() : FormBase64(jpeg);
}

// Adds no newline, so the bytes on standard output are exactly the payload. A short write counts
// as failure.
int Print(const std::string& payload) {
    if (payload.empty()) {
        std::fputs("bench_payload_tool: no payload\n", stderr);
        return 1;
    }
    return std::fwrite(payload.data(), 1, payload.size(), stdout) == payload.size() ? 0 : 1;
}

} // namespace

int Main(int argc, char** argv) {
    // A wrong number of arguments leaves the mode empty, which matches no branch and ends at the
    // usage text with status 2; failed work gives 1.
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode == "make") {
        return Make(argv[2]);
    }
    if (mode == "ours") {
        return Print(GetBase64ImgA(argv[2]));
    }
    if (mode == "floor") {
        return Print(Floor(argv[2]));
    }
    std::fputs("usage: bench_payload_tool make FOLDER | ours FILE | floor FILE\n", stderr);
    return 2;
}

} // namespace ovrano

int main(int argc, char** argv) {
    return ovrano::Main(argc, argv);
}
