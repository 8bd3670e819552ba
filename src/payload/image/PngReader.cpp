// PNG decoding through libpng's simplified API, which keeps libpng's longjmp error handling inside
// the library and composites alpha onto the background that we give it.
#include "payload/image/Codecs.h"
#include "payload/image/JpegBands.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"
#include "payload/image/PngChunks.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstring>
#include <new>
#include <png.h>
#include <turbojpeg.h>
#include <vector>
#include <zlib.h>

namespace ovrano {

namespace {

// Deflate turns at most 258 bytes into one match of two or more bits; 1032 is its ratio limit.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

// Whether every chunk before the first IDAT lies whole within the file of `size` bytes, read through
// `read(offset, span)`. libpng sets aside the length that such a chunk declares before reading it, so
// a file of a hundred bytes could make it ask for 2 GB; a chunk that runs past the end makes the
// decoding fail anyway, so refusing the file first changes no outcome.
template <class Read> bool ChunksBeforeImageDataFit(std::uint64_t size, Read read) {
    if (size < kPngSignatureBytes) {
        return true; // libpng refuses it by itself
    }
    bool imageDataReached = false;
    const bool walked = WalkPngChunks(size, read, [&](const PngChunk& chunk) {
        imageDataReached = chunk.Is("IDAT");
        return !imageDataReached;
    });
    return walked && imageDataReached;
}

// The least number of filtered bytes that the header's frame needs; a file that could not inflate to
// this is a bomb, whatever it claims.
std::uint64_t MinimumRawBytes(const std::uint8_t* data, std::size_t size, std::uint64_t width,
                              std::uint64_t height) {
    if (size < 26 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return 0;
    }
    const unsigned depth = data[24];
    unsigned channels = 1;
    switch (data[25]) {
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    const std::uint64_t rowBytes = (width * depth * channels + 7) / 8;
    return height * (1 + rowBytes);
}

} // namespace

// Whether the IHDR declares 16-bit samples and Adam7 interlacing.
bool IsDeepInterlaced(const std::uint8_t* data, std::size_t size) {
    return size >= 29 && std::memcmp(data + 12, "IHDR", 4) == 0 && data[24] == 16 && data[28] == 1;
}

// The picture through libpng's simplified API, which does every conversion to 8-bit sRGB and the
// composite onto white; `deep` when it is a 16-bit interlaced one, which it must not decode itself.
std::optional<RgbImage> DecodeSimply(const std::uint8_t* data, std::size_t size, bool& deep) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const bool chunksFit =
        ChunksBeforeImageDataFit(size, [data](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), data + offset, out.size());
            return true;
        });
    if (!chunksFit || !png_image_begin_read_from_memory(&image, data, size)) {
        return std::nullopt;
    }
    const std::unique_ptr<png_image, PngImageFree> guard(&image);
    if (!FitsImageLimits(image.width, image.height) ||
        MinimumRawBytes(data, size, image.width, image.height) > kMaxDeflateRatio * size) {
        return std::nullopt;
    }
    deep = IsDeepInterlaced(data, size);
    if (deep) {
        return std::nullopt;
    }
    // 16-bit samples without colour information are sRGB, as every viewer takes them; libpng would
    // otherwise read them as linear light and brighten them.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGB;
    RgbImage out{static_cast<int>(image.width), static_cast<int>(image.height),
                 std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 3)};
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        return std::nullopt;
    }
    return out;
}

namespace {

// Streamed decoding goes through libpng's row API. Its errors jump back to the setjmp in the function
// that made the failing call; only trivially destructible objects live in the frames between the two.
[[noreturn]] void JumpOut(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void StayQuiet(png_structp, png_const_charp) {}

// Owns libpng's reading state, and feeds it the file through a buffer of its own.
class RowReader {
public:
    explicit RowReader(ReadableFile& file) : m_file(file) {
        m_png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, JumpOut, StayQuiet);
        if (m_png) {
            m_info = png_create_info_struct(m_png);
            png_set_read_fn(m_png, this, Read);
        }
    }
    ~RowReader() {
        if (m_png) {
            png_destroy_read_struct(&m_png, m_info ? &m_info : nullptr, nullptr);
        }
    }
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // False when libpng could not start or the buffer cannot be had.
    bool Ready() {
        if (!m_info) {
            return false;
        }
        try {
            m_buffer.resize(kBufferBytes);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    png_structp Png() const { return m_png; }
    png_infop Info() const { return m_info; }

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;

    static void Read(png_structp png, png_bytep out, std::size_t count) {
        auto* self = static_cast<RowReader*>(png_get_io_ptr(png));
        while (count > 0) {
            if (self->m_start == self->m_end) {
                const std::uint64_t left = self->m_file.Size() - self->m_offset;
                const auto take =
                    static_cast<std::size_t>(std::min<std::uint64_t>(left, self->m_buffer.size()));
                if (take == 0 ||
                    self->m_file.ReadAt(self->m_offset, {self->m_buffer.data(), take}) != FsStatus::kOk) {
                    png_error(png, "read failed");
                }
                self->m_offset += take;
                self->m_start = 0;
                self->m_end = take;
            }
            const std::size_t n = std::min(count, self->m_end - self->m_start);
            std::memcpy(out, self->m_buffer.data() + self->m_start, n);
            self->m_start += n;
            out += n;
            count -= n;
        }
    }

    ReadableFile& m_file;
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_offset = 0;
    std::size_t m_start = 0;
    std::size_t m_end = 0;
};

bool ReadInfo(const RowReader& reader) {
    if (setjmp(png_jmpbuf(reader.Png()))) {
        return false;
    }
    png_read_info(reader.Png(), reader.Info());
    return true;
}

// The file gamma of sRGB in libpng's fixed point (1 / 2.2).
constexpr png_fixed_point kSrgbFileGamma = 45455;

// Rows as the whole-frame decoder gives them: its sRGB output equals the stored samples when the file
// declares sRGB, or no gamma, or the gamma of sRGB; any other gamma it converts.
bool StoredSamplesAreOutput(const RowReader& reader) {
    png_structp png = reader.Png();
    png_infop info = reader.Info();
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || png_get_bit_depth(png, info) != 8 ||
        png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
        return false;
    }
    const int colourType = png_get_color_type(png, info);
    if (colourType != PNG_COLOR_TYPE_RGB && colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
        return false;
    }
    png_fixed_point gamma = 0;
    return png_get_valid(png, info, PNG_INFO_sRGB) != 0 || png_get_gAMA_fixed(png, info, &gamma) == 0 ||
           gamma == kSrgbFileGamma;
}

using CompositeTable = std::array<std::uint8_t, 256 * 256>;

void PutBig32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void PutChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data, std::size_t size) {
    PutBig32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    PutBig32(out, static_cast<std::uint32_t>(crc32_z(crc32(0L, Z_NULL, 0), out.data() + start, size + 4)));
}

// The whole-frame decoder composites onto white in linear light, through libpng's own gamma tables;
// the streamed rows take the result from libpng itself, so that both give the same bytes. Entry
// [alpha * 256 + value] is the composite of one 8-bit channel. Null when it cannot be made.
std::unique_ptr<CompositeTable> MakeCompositeTable() {
    try {
        // A 256 x 256 RGBA picture of every value under every alpha, stored uncompressed.
        constexpr std::size_t kRowBytes = 1 + 256 * 4;
        std::vector<std::uint8_t> rows(256 * kRowBytes);
        for (std::size_t alpha = 0; alpha < 256; ++alpha) {
            std::uint8_t* row = rows.data() + alpha * kRowBytes;
            row[0] = 0; // no filter
            for (std::size_t value = 0; value < 256; ++value) {
                std::uint8_t* px = row + 1 + 4 * value;
                px[0] = px[1] = px[2] = static_cast<std::uint8_t>(value);
                px[3] = static_cast<std::uint8_t>(alpha);
            }
        }
        std::vector<std::uint8_t> deflated(compressBound(rows.size()));
        uLongf deflatedSize = deflated.size();
        if (compress2(deflated.data(), &deflatedSize, rows.data(), rows.size(), 0) != Z_OK) {
            return nullptr;
        }
        std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        const std::uint8_t header[13] = {0, 0, 1, 0, 0, 0, 1, 0, 8, PNG_COLOR_TYPE_RGB_ALPHA, 0, 0, 0};
        PutChunk(png, "IHDR", header, sizeof header);
        PutChunk(png, "IDAT", deflated.data(), deflatedSize);
        PutChunk(png, "IEND", nullptr, 0);
        const auto decoded = DecodePng(png.data(), png.size());
        if (!decoded) {
            return nullptr;
        }
        auto table = std::make_unique<CompositeTable>();
        for (std::size_t i = 0; i < table->size(); ++i) {
            (*table)[i] = decoded->pixels[3 * i];
        }
        return table;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

const CompositeTable* WhiteComposite() {
    static const std::unique_ptr<CompositeTable> table = MakeCompositeTable();
    return table.get();
}

// Rows into `out`, `stride` apart; RGBA rows go through `rgba` and are composited onto white. After
// the last row, the rest of the file is read and checked too, as the whole-frame decoder does.
// libpng's errors jump out of this function, to ReadRows.
void ReadRowsOrJump(const RowReader& reader, std::uint8_t* out, std::size_t stride, int count,
                    std::uint8_t* rgba, const CompositeTable* composite, bool last) {
    png_structp png = reader.Png();
    const png_uint_32 width = png_get_image_width(png, reader.Info());
    for (int y = 0; y < count; ++y, out += stride) {
        if (!composite) {
            png_read_row(png, out, nullptr);
            continue;
        }
        png_read_row(png, rgba, nullptr);
        const std::uint8_t* px = rgba;
        std::uint8_t* rgb = out;
        for (png_uint_32 x = 0; x < width; ++x, px += 4, rgb += 3) {
            const std::uint8_t* blend = composite->data() + std::size_t{px[3]} * 256;
            rgb[0] = blend[px[0]];
            rgb[1] = blend[px[1]];
            rgb[2] = blend[px[2]];
        }
    }
    if (last) {
        png_read_end(png, nullptr);
    }
}

bool ReadRows(const RowReader& reader, std::uint8_t* out, std::size_t stride, int count, std::uint8_t* rgba,
              const CompositeTable* composite, bool last) {
    if (setjmp(png_jmpbuf(reader.Png()))) {
        return false;
    }
    ReadRowsOrJump(reader, out, stride, count, rgba, composite, last);
    return true;
}

} // namespace

std::optional<JpegBytes> StreamPngAsJpeg(ReadableFile& file, std::span<const std::uint8_t> head) {
    const bool chunksFit =
        ChunksBeforeImageDataFit(file.Size(), [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
            return file.ReadAt(offset, out) == FsStatus::kOk;
        });
    RowReader reader(file);
    if (!chunksFit || !reader.Ready() || !ReadInfo(reader) || !StoredSamplesAreOutput(reader)) {
        return std::nullopt;
    }
    const png_uint_32 width = png_get_image_width(reader.Png(), reader.Info());
    const png_uint_32 height = png_get_image_height(reader.Png(), reader.Info());
    if (!FitsImageLimits(width, height) ||
        MinimumRawBytes(head.data(), head.size(), width, height) > kMaxDeflateRatio * file.Size()) {
        return std::nullopt;
    }
    if (ReadPngOrientation(file) != Orientation::Upright) {
        return std::nullopt;
    }
    const bool alpha = png_get_color_type(reader.Png(), reader.Info()) == PNG_COLOR_TYPE_RGB_ALPHA;
    const CompositeTable* composite = alpha ? WhiteComposite() : nullptr;
    std::vector<std::uint8_t> rgba;
    try {
        rgba.resize(alpha ? std::size_t{width} * 4 : 0);
    } catch (const std::bad_alloc&) {
        return JpegBytes{};
    }
    if (alpha && !composite) {
        return JpegBytes{};
    }
    const std::size_t stride = std::size_t{width} * 3;
    const PlaneShape shape{stride, 1};
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    return EncodeStreamed(
        w, h, tjMCUWidth[TJSAMP_420], tjMCUHeight[TJSAMP_420], {&shape, 1},
        [&](const BandPlanes& band, int top, int rows) {
            return ReadRows(reader, band.rows[0], stride, rows, rgba.data(), composite, top + rows == h);
        },
        [&](void* compressor, const BandPlanes& band, int, int rows) {
            return CompressRows(compressor, band.rows[0], w, rows, static_cast<int>(stride), TJPF_RGB, 0);
        });
}

namespace {

// Debian 12's libpng (1.6.39) simplified API puts some rows of a 16-bit interlaced picture's passes
// in the wrong place. Such a picture is de-interlaced here through the row API, at its full depth, and
// handed to the simplified API as a plain PNG of the same samples and the same chunks before its image
// data (gamma, colour space, transparency), stored without compression; so that every conversion
// stays libpng's own. Errors jump out of this function, to Deinterlace.
void ReadAllRowsOrJump(const RowReader& reader, std::uint8_t* raw, std::size_t stride, std::uint32_t height,
                       png_bytep* rows) {
    png_structp png = reader.Png();
    png_set_interlace_handling(png);
    png_read_update_info(png, reader.Info());
    for (std::uint32_t y = 0; y < height; ++y) {
        raw[std::size_t{y} * stride] = 0; // filter type None
        rows[y] = raw + std::size_t{y} * stride + 1;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
}

bool ReadAllRows(const RowReader& reader, std::uint8_t* raw, std::size_t stride, std::uint32_t height,
                 png_bytep* rows) {
    if (setjmp(png_jmpbuf(reader.Png()))) {
        return false;
    }
    ReadAllRowsOrJump(reader, raw, stride, height, rows);
    return true;
}

std::optional<std::vector<std::uint8_t>> Deinterlace(const std::uint8_t* data, std::size_t size) {
    MemoryFile file({data, size});
    RowReader reader(file);
    if (!reader.Ready() || !ReadInfo(reader)) {
        return std::nullopt;
    }
    const png_uint_32 height = png_get_image_height(reader.Png(), reader.Info());
    const std::size_t rowBytes = png_get_rowbytes(reader.Png(), reader.Info());
    const std::size_t stride = rowBytes + 1;
    std::vector<std::uint8_t> raw(stride * height);
    std::vector<png_bytep> rows(height);
    if (!ReadAllRows(reader, raw.data(), stride, height, rows.data())) {
        return std::nullopt;
    }
    // Signature, IHDR without interlacing, the chunks between IHDR and the first IDAT as they are, one
    // IDAT of stored deflate blocks (within the limits it stays under 2 GiB), IEND.
    std::vector<std::uint8_t> plain(data, data + kPngSignatureBytes);
    std::uint8_t header[13];
    std::memcpy(header, data + 16, sizeof header);
    header[12] = 0;
    PutChunk(plain, "IHDR", header, sizeof header);
    WalkPngChunks(
        size,
        [data](std::uint64_t offset, std::span<std::uint8_t> out) {
            std::memcpy(out.data(), data + offset, out.size());
            return true;
        },
        [&](const PngChunk& chunk) {
            if (chunk.Is("IDAT")) {
                return false;
            }
            if (!chunk.Is("IHDR") && chunk.fits) {
                plain.insert(plain.end(), data + chunk.at, data + chunk.at + chunk.length + 12);
            }
            return true;
        });
    constexpr std::size_t kStoredBlock = 65535;
    const std::size_t blocks = std::max<std::size_t>(1, (raw.size() + kStoredBlock - 1) / kStoredBlock);
    const std::size_t streamBytes = 2 + blocks * 5 + raw.size() + 4;
    PutBig32(plain, static_cast<std::uint32_t>(streamBytes));
    const std::size_t crcStart = plain.size();
    plain.reserve(plain.size() + 4 + streamBytes + 4 + 12);
    plain.insert(plain.end(), {'I', 'D', 'A', 'T', 0x78, 0x01});
    for (std::size_t at = 0, block = 0; block < blocks; ++block, at += kStoredBlock) {
        const std::size_t n = std::min(kStoredBlock, raw.size() - at);
        const auto len = static_cast<std::uint16_t>(n);
        plain.insert(plain.end(), {static_cast<std::uint8_t>(block + 1 == blocks ? 1 : 0),
                                   static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8),
                                   static_cast<std::uint8_t>(~len), static_cast<std::uint8_t>(~len >> 8)});
        plain.insert(plain.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                     raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    PutBig32(plain, static_cast<std::uint32_t>(adler32_z(adler32(0L, Z_NULL, 0), raw.data(), raw.size())));
    PutBig32(plain, static_cast<std::uint32_t>(
                        crc32_z(crc32(0L, Z_NULL, 0), plain.data() + crcStart, plain.size() - crcStart)));
    PutChunk(plain, "IEND", nullptr, 0);
    return plain;
}

} // namespace

std::optional<RgbImage> DecodePng(const std::uint8_t* data, std::size_t size) {
    bool deep = false;
    std::optional<RgbImage> image = DecodeSimply(data, size, deep);
    if (!deep) {
        return image;
    }
    try {
        const std::optional<std::vector<std::uint8_t>> plain = Deinterlace(data, size);
        return plain ? DecodeSimply(plain->data(), plain->size(), deep) : std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
