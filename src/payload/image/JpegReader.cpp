// JPEG decoding and transcoding through TurboJPEG, whole or streamed; the writing is JpegWriter.cpp's.
//
// Damaged scan data: TurboJPEG reports a warning (premature end, extraneous bytes) and still delivers
// the picture with the missing part filled in. We take that picture, as most viewers show it: such
// warnings are common in camera files that are otherwise fine. Errors (a broken header, an
// unsupported process) give no picture.
#include "payload/image/Codecs.h"
#include "payload/image/JpegBands.h"
#include "payload/image/JpegErrorTrap.h"
#include "payload/image/JpegSegments.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"
#include "payload/image/PlaneTransform.h"
#include "payload/image/TurnedJpeg.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jerror.h>
#include <jpeglib.h>
#include <new>
#include <turbojpeg.h>
#include <vector>

namespace ovrano {

namespace {

constexpr int kDecodeFlags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;

// A flat picture in baseline Huffman coding costs a few bits per 8x8 block; progressive EOB runs and
// arithmetic coding go further. No real file comes near this many pixels per byte of input, while a
// bomb (a small file whose header claims a huge frame) does.
constexpr std::uint64_t kMaxJpegPixelsPerByte = 2048;

struct JpegHeader {
    int width = 0;
    int height = 0;
    int subsamp = 0;
    int colorspace = 0;
};

std::optional<JpegHeader> ReadHeader(tjhandle handle, const std::uint8_t* data, std::size_t size) {
    JpegHeader header;
    if (tjDecompressHeader3(handle, data, size, &header.width, &header.height, &header.subsamp,
                            &header.colorspace) != 0) {
        return std::nullopt;
    }
    const auto pixels = static_cast<std::uint64_t>(header.width) * static_cast<std::uint64_t>(header.height);
    if (!FitsImageLimits(header.width, header.height) || pixels > kMaxJpegPixelsPerByte * size) {
        return std::nullopt;
    }
    return header;
}

// Warnings leave a usable picture (see the note at the top).
bool Succeeded(tjhandle handle, int result) {
    return result == 0 || tjGetErrorCode(handle) == TJERR_WARNING;
}

// Photoshop writes CMYK inverted and marks such files with an "Adobe" APP14 segment.
bool HasAdobeMarker(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (auto segment = NextJpegSegment(bytes, 2); segment && segment->marker != kJpegSos;
         segment = NextJpegSegment(bytes, segment->End())) {
        if (segment->marker == kJpegApp14 && segment->length >= 7 && segment->body.size() >= 5 &&
            std::memcmp(segment->body.data(), "Adobe", 5) == 0) {
            return true;
        }
    }
    return false;
}

// The whole picture in `pixelFormat`, `channels` bytes a pixel, in an RgbImage's buffer.
std::optional<RgbImage> Decompress(tjhandle handle, const JpegHeader& header, const std::uint8_t* data,
                                   std::size_t size, int pixelFormat, std::size_t channels) {
    const std::size_t pixels =
        static_cast<std::size_t>(header.width) * static_cast<std::size_t>(header.height);
    RgbImage image{header.width, header.height, std::vector<std::uint8_t>(pixels * channels)};
    const int result = tjDecompress2(handle, data, size, image.pixels.data(), header.width, 0, header.height,
                                     pixelFormat, kDecodeFlags);
    if (!Succeeded(handle, result)) {
        return std::nullopt;
    }
    return image;
}

std::optional<RgbImage> DecodeCmykJpeg(tjhandle handle, const JpegHeader& header, const std::uint8_t* data,
                                       std::size_t size) {
    std::optional<RgbImage> decoded = Decompress(handle, header, data, size, TJPF_CMYK, 4);
    if (!decoded) {
        return std::nullopt;
    }
    RgbImage& image = *decoded;
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // In place: the write position never passes the read position.
    const bool inverted = HasAdobeMarker(data, size);
    std::uint8_t* px = image.pixels.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        unsigned c = px[4 * i], m = px[4 * i + 1], y = px[4 * i + 2], k = px[4 * i + 3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        }
        px[3 * i] = static_cast<std::uint8_t>((c * k + 127) / 255);
        px[3 * i + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        px[3 * i + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
    }
    image.pixels.resize(pixels * 3);
    return decoded;
}

std::optional<RgbImage> DecodeWithHandle(tjhandle handle, const JpegHeader& header, const std::uint8_t* data,
                                         std::size_t size) {
    if (header.colorspace == TJCS_CMYK || header.colorspace == TJCS_YCCK) {
        return DecodeCmykJpeg(handle, header, data, size);
    }
    return Decompress(handle, header, data, size, TJPF_RGB, 3);
}

// Planes of one YUV frame, in our own memory.
struct Planes {
    std::array<std::unique_ptr<std::uint8_t[]>, 3> memory;
    std::array<unsigned char*, 3> pointers{};
    std::array<int, 3> widths{};
    std::array<int, 3> heights{};
};

void AllocatePlane(Planes& planes, int index, int width, int height) {
    planes.widths[index] = width;
    planes.heights[index] = height;
    planes.memory[index] = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(width) *
                                                                          static_cast<std::size_t>(height));
    planes.pointers[index] = planes.memory[index].get();
}

// How many source chroma samples one 4:2:0 sample spans along an axis.
enum class Span { Two, One, Half };

struct ChromaSpans {
    Span x;
    Span y;
};

std::optional<ChromaSpans> SpansTo420(int subsamp) {
    switch (subsamp) {
    case TJSAMP_420:
        return ChromaSpans{Span::One, Span::One};
    case TJSAMP_444:
        return ChromaSpans{Span::Two, Span::Two};
    case TJSAMP_422:
        return ChromaSpans{Span::One, Span::Two};
    case TJSAMP_440:
        return ChromaSpans{Span::Two, Span::One};
    case TJSAMP_411:
        return ChromaSpans{Span::Half, Span::Two};
    default:
        return std::nullopt;
    }
}

int FirstSample(Span span, int i) {
    return span == Span::Two ? 2 * i : span == Span::One ? i : i / 2;
}

// Box filter, as libjpeg's own downsampler; samples past the plane's edge repeat the last one.
void DownsampleChroma(const unsigned char* src, int srcWidth, int srcHeight, unsigned char* dst, int dstWidth,
                      int dstHeight, ChromaSpans spans) {
    for (int y = 0; y < dstHeight; ++y) {
        const int y0 = std::min(FirstSample(spans.y, y), srcHeight - 1);
        const int y1 = std::min(y0 + (spans.y == Span::Two ? 1 : 0), srcHeight - 1);
        const unsigned char* row0 = src + static_cast<std::size_t>(y0) * srcWidth;
        const unsigned char* row1 = src + static_cast<std::size_t>(y1) * srcWidth;
        unsigned char* out = dst + static_cast<std::size_t>(y) * dstWidth;
        // Inside the plane no sample repeats: the common cases without the edge's bounds.
        int x = 0;
        if (spans.x == Span::Two) {
            for (const int inside = std::min(dstWidth, srcWidth / 2); x < inside; ++x) {
                out[x] = static_cast<unsigned char>(
                    (row0[2 * x] + row0[2 * x + 1] + row1[2 * x] + row1[2 * x + 1] + 2) >> 2);
            }
        } else if (spans.x == Span::One) {
            for (const int inside = std::min(dstWidth, srcWidth); x < inside; ++x) {
                out[x] = static_cast<unsigned char>((2 * row0[x] + 2 * row1[x] + 2) >> 2);
            }
        }
        for (; x < dstWidth; ++x) {
            const int x0 = std::min(FirstSample(spans.x, x), srcWidth - 1);
            const int x1 = std::min(x0 + (spans.x == Span::Two ? 1 : 0), srcWidth - 1);
            out[x] = static_cast<unsigned char>((row0[x0] + row0[x1] + row1[x0] + row1[x1] + 2) >> 2);
        }
    }
}

// The encoder reads the luma plane padded to whole 4:2:0 sample pairs; the decoder of a source with
// another subsampling leaves that padding unwritten, so it repeats the last column and row.
void PadLuma(unsigned char* plane, int stride, int rows, int width, int height) {
    if (width < stride) {
        for (int y = 0; y < height; ++y) {
            unsigned char* row = plane + static_cast<std::size_t>(y) * stride;
            std::fill(row + width, row + stride, row[width - 1]);
        }
    }
    for (int y = height; y < rows; ++y) {
        std::memcpy(plane + static_cast<std::size_t>(y) * stride,
                    plane + static_cast<std::size_t>(height - 1) * stride, static_cast<std::size_t>(stride));
    }
}

JpegBytes CompressPlanes(const Planes& planes, int width, int height, int subsamp) {
    const int planeCount = subsamp == TJSAMP_GRAY ? 1 : 3;
    return EncodeInBands(
        width, height, tjMCUWidth[subsamp], tjMCUHeight[subsamp], [&](void* compressor, int top, int rows) {
            std::array<std::uint8_t*, 3> sources{};
            std::array<std::size_t, 3> strides{};
            for (int i = 0; i < planeCount; ++i) {
                // A band starts on an MCU row, so every plane's first row is whole.
                const int planeTop = i == 0 ? top : top / (tjMCUHeight[subsamp] / 8);
                strides[i] = static_cast<std::size_t>(planes.widths[i]);
                sources[i] = planes.pointers[i] + static_cast<std::size_t>(planeTop) * strides[i];
            }
            return CompressPlaneRows(compressor, sources, strides, width, rows, subsamp);
        });
}

} // namespace

std::optional<RgbImage> DecodeJpeg(const std::uint8_t* data, std::size_t size) {
    TjHandle handle(tjInitDecompress());
    if (!handle) {
        return std::nullopt;
    }
    const auto header = ReadHeader(handle.get(), data, size);
    if (!header) {
        return std::nullopt;
    }
    return DecodeWithHandle(handle.get(), *header, data, size);
}

JpegBytes TranscodeJpeg(const std::uint8_t* data, std::size_t size, Orientation orientation) {
    TjHandle decompressor(tjInitDecompress());
    if (!decompressor) {
        return {};
    }
    const auto header = ReadHeader(decompressor.get(), data, size);
    if (!header) {
        return {};
    }
    const bool gray = header->colorspace == TJCS_GRAY;
    const auto spans = SpansTo420(header->subsamp);
    if (!gray && (header->colorspace != TJCS_YCbCr || !spans ||
                  MovesHalfSizeGrid(orientation, header->width, header->height))) {
        const auto image = DecodeWithHandle(decompressor.get(), *header, data, size);
        return image ? EncodeRgbAsJpeg(*image, orientation) : JpegBytes{};
    }

    // Luma goes straight from decoder to encoder, in a plane sized for both; chroma is decoded in the
    // source's subsampling and, unless that is already 4:2:0, box-filtered down to it.
    const int w = header->width;
    const int h = header->height;
    const int outSubsamp = gray ? TJSAMP_GRAY : TJSAMP_420;
    const int lumaWidth = std::max(tjPlaneWidth(0, w, header->subsamp), tjPlaneWidth(0, w, outSubsamp));
    const int lumaHeight = std::max(tjPlaneHeight(0, h, header->subsamp), tjPlaneHeight(0, h, outSubsamp));
    Planes source;
    AllocatePlane(source, 0, lumaWidth, lumaHeight);
    if (!gray) {
        for (int i = 1; i < 3; ++i) {
            AllocatePlane(source, i, tjPlaneWidth(i, w, header->subsamp),
                          tjPlaneHeight(i, h, header->subsamp));
        }
    }
    const int result = tjDecompressToYUVPlanes(decompressor.get(), data, size, source.pointers.data(), w,
                                               source.widths.data(), h, kDecodeFlags);
    if (!Succeeded(decompressor.get(), result)) {
        return {};
    }
    decompressor.reset();
    PadLuma(source.pointers[0], lumaWidth, lumaHeight, tjPlaneWidth(0, w, header->subsamp),
            tjPlaneHeight(0, h, header->subsamp));

    if (!gray && header->subsamp != TJSAMP_420) {
        Planes target;
        for (int i = 1; i < 3; ++i) {
            AllocatePlane(target, i, tjPlaneWidth(i, w, TJSAMP_420), tjPlaneHeight(i, h, TJSAMP_420));
            DownsampleChroma(source.pointers[i], source.widths[i], source.heights[i], target.pointers[i],
                             target.widths[i], target.heights[i], *spans);
            source.memory[i] = std::move(target.memory[i]);
            source.pointers[i] = target.pointers[i];
            source.widths[i] = target.widths[i];
            source.heights[i] = target.heights[i];
        }
    }
    if (orientation != Orientation::Upright) {
        YuvFrame frame{gray, {}};
        for (int i = 0; i < (gray ? 1 : 3); ++i) {
            frame.planes[i] = {source.pointers[i], tjPlaneWidth(i, w, outSubsamp),
                               tjPlaneHeight(i, h, outSubsamp), source.widths[i]};
        }
        frame.planes[0].width = w;
        frame.planes[0].height = h;
        return EncodeTurnedYuv(frame, orientation);
    }
    return CompressPlanes(source, w, h, outSubsamp);
}

namespace {

// Streamed transcoding goes through libjpeg and its error trap: what owns memory lives in RawDecoder.

// As TurboJPEG's scan limit: a progressive file of more scans than any encoder writes is a bomb.
constexpr int kMaxScans = 500;

void LimitScans(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        JumpOutOfLibjpeg(info);
    }
}

// libjpeg's source: the file, through a buffer of our own.
struct FileSource {
    jpeg_source_mgr manager; // first, as JpegErrorTrap's
    ReadableFile* file = nullptr;
    std::uint64_t offset = 0;
    std::vector<JOCTET> buffer;
};

constexpr JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

void StartSource(j_decompress_ptr) {}
void EndSource(j_decompress_ptr) {}

// At the end of the file, an end marker stands in for the missing data, with a warning, as
// TurboJPEG's own source does; a file that cannot be read is an error.
boolean FillSource(j_decompress_ptr info) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    const std::uint64_t left = source->file->Size() - source->offset;
    if (left == 0) {
        WARNMS(info, JWRN_JPEG_EOF);
        source->manager.next_input_byte = kEndOfImage;
        source->manager.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(left, source->buffer.size()));
    if (source->file->ReadAt(source->offset, {source->buffer.data(), take}) != FsStatus::kOk) {
        JumpOutOfLibjpeg(reinterpret_cast<j_common_ptr>(info));
    }
    source->offset += take;
    source->manager.next_input_byte = source->buffer.data();
    source->manager.bytes_in_buffer = take;
    return TRUE;
}

void SkipSource(j_decompress_ptr info, long count) {
    auto* source = reinterpret_cast<FileSource*>(info->src);
    if (count <= 0) {
        return;
    }
    const auto skip = static_cast<std::size_t>(count);
    if (skip <= source->manager.bytes_in_buffer) {
        source->manager.next_input_byte += skip;
        source->manager.bytes_in_buffer -= skip;
        return;
    }
    const std::uint64_t beyond = skip - source->manager.bytes_in_buffer;
    source->offset = std::min(source->file->Size(), source->offset + beyond);
    source->manager.bytes_in_buffer = 0;
}

// The decoding state of one streamed transcoding, and the memory it needs besides the bands.
struct RawDecoder {
    jpeg_decompress_struct info{};
    JpegErrorTrap trap{};
    jpeg_progress_mgr progress{};
    FileSource source;
    bool created = false;

    // One iMCU row of each component as libjpeg writes it.
    std::array<std::vector<JSAMPLE>, 3> rows;
    std::array<std::vector<JSAMPROW>, 3> rowPointers;
    std::array<std::size_t, 3> rowWidths{};
    // The source's chroma rows of one band, for subsamplings other than 4:2:0.
    std::array<std::vector<std::uint8_t>, 3> chroma;

    ~RawDecoder() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
};

constexpr std::size_t kSourceBufferBytes = 256 * 1024;

bool ReadRawHeader(RawDecoder& d, ReadableFile& file) {
    d.info.err = ArmJpegErrorTrap(d.trap);
    if (setjmp(d.trap.jump)) {
        return false;
    }
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.progress.progress_monitor = LimitScans;
    d.info.progress = &d.progress;
    d.source.file = &file;
    d.source.manager.init_source = StartSource;
    d.source.manager.fill_input_buffer = FillSource;
    d.source.manager.skip_input_data = SkipSource;
    d.source.manager.resync_to_restart = jpeg_resync_to_restart;
    d.source.manager.term_source = EndSource;
    d.info.src = &d.source.manager;
    jpeg_save_markers(&d.info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&d.info, TRUE);
    return true;
}

bool StartRaw(RawDecoder& d) {
    if (setjmp(d.trap.jump)) {
        return false;
    }
    d.info.raw_data_out = TRUE;
    d.info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d.info);
    return true;
}

// The source's subsampling as TurboJPEG names it, for the standard layouts of greyscale and YCbCr
// files; -1 for any other.
int RawSubsampling(const jpeg_decompress_struct& info) {
    if (info.jpeg_color_space == JCS_GRAYSCALE && info.num_components == 1) {
        return TJSAMP_GRAY;
    }
    if (info.jpeg_color_space != JCS_YCbCr || info.num_components != 3) {
        return -1;
    }
    for (int i = 1; i < 3; ++i) {
        if (info.comp_info[i].h_samp_factor != 1 || info.comp_info[i].v_samp_factor != 1) {
            return -1;
        }
    }
    for (int subsamp : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_440, TJSAMP_411}) {
        if (info.comp_info[0].h_samp_factor == tjMCUWidth[subsamp] / 8 &&
            info.comp_info[0].v_samp_factor == tjMCUHeight[subsamp] / 8) {
            return subsamp;
        }
    }
    return -1;
}

Orientation SavedOrientation(const jpeg_decompress_struct& info) {
    constexpr std::uint8_t kExif[] = {'E', 'x', 'i', 'f', 0, 0};
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= sizeof kExif &&
            std::memcmp(marker->data, kExif, sizeof kExif) == 0) {
            return ReadExifOrientation(marker->data + sizeof kExif, marker->data_length - sizeof kExif);
        }
    }
    return Orientation::Upright;
}

// What the bands of one transcoding hold: luma (padded as the encoder reads it) and, unless grey,
// 4:2:0 chroma.
struct RawGeometry {
    int width = 0;
    int height = 0;
    int subsamp = 0;    // the source's
    int outSubsamp = 0; // TJSAMP_420 or TJSAMP_GRAY
    int lumaRows = 0;   // rows of the source's luma plane
    int lumaColumns = 0;
    std::size_t lumaStride = 0;
    int chromaRows = 0; // rows and columns of the source's chroma planes
    int chromaColumns = 0;
    std::size_t chromaStride = 0; // of the 4:2:0 chroma planes
    int mcuRows = 0;              // luma rows of one iMCU row of the source
};

bool AllocateRaw(RawDecoder& d) {
    try {
        for (int i = 0; i < d.info.num_components; ++i) {
            const jpeg_component_info& c = d.info.comp_info[i];
            const auto blocks = static_cast<std::size_t>((c.width_in_blocks + c.h_samp_factor - 1) /
                                                         c.h_samp_factor * c.h_samp_factor);
            const int count = c.v_samp_factor * DCTSIZE;
            d.rowWidths[i] = blocks * DCTSIZE;
            d.rows[i].resize(d.rowWidths[i] * static_cast<std::size_t>(count));
            d.rowPointers[i].resize(static_cast<std::size_t>(count));
            for (int r = 0; r < count; ++r) {
                d.rowPointers[i][r] = d.rows[i].data() + d.rowWidths[i] * r;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Room for the source's chroma rows of a band of `rows` rows, for subsamplings other than 4:2:0.
bool ProvideChroma(RawDecoder& d, const RawGeometry& g, int rows) {
    const auto needed = static_cast<std::size_t>(g.chromaColumns) *
                        static_cast<std::size_t>((rows + g.mcuRows - 1) / g.mcuRows * DCTSIZE);
    try {
        for (int i = 1; i < 3; ++i) {
            if (d.chroma[i].size() < needed) {
                d.chroma[i].resize(needed);
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Decodes the source rows of the band [top, top + rows) into it: luma as TurboJPEG's planes hold it,
// padded on the right and below as PadLuma does; chroma box-filtered to 4:2:0.
bool DecodeRawBand(RawDecoder& d, const RawGeometry& g, const BandPlanes& band, int top, int rows,
                   const ChromaSpans* spans) {
    if (setjmp(d.trap.jump)) {
        return false;
    }
    const bool grey = g.outSubsamp == TJSAMP_GRAY;
    const int chromaPerIMcu = DCTSIZE;
    // Luma rows [top, top + rows) come from iMCU rows that start at `top`, which bands keep aligned.
    int lumaDone = 0;
    int chromaDone = 0;
    while (lumaDone < rows && d.info.output_scanline < d.info.output_height) {
        JSAMPARRAY planes[3] = {d.rowPointers[0].data(), grey ? nullptr : d.rowPointers[1].data(),
                                grey ? nullptr : d.rowPointers[2].data()};
        jpeg_read_raw_data(&d.info, planes, static_cast<JDIMENSION>(g.mcuRows));
        for (int r = 0; r < g.mcuRows && top + lumaDone + r < g.lumaRows; ++r) {
            std::uint8_t* out = band.rows[0] + band.strides[0] * static_cast<std::size_t>(lumaDone + r);
            std::memcpy(out, d.rowPointers[0][r], static_cast<std::size_t>(g.lumaColumns));
            std::fill(out + g.lumaColumns, out + g.lumaStride, out[g.lumaColumns - 1]);
        }
        lumaDone += g.mcuRows;
        if (grey) {
            continue;
        }
        const int chromaTop = top / (g.mcuRows / chromaPerIMcu);
        for (int i = 1; i < 3; ++i) {
            for (int r = 0; r < chromaPerIMcu && chromaTop + chromaDone + r < g.chromaRows; ++r) {
                std::uint8_t* out =
                    g.subsamp == TJSAMP_420
                        ? band.rows[i] + band.strides[i] * static_cast<std::size_t>(chromaDone + r)
                        : d.chroma[i].data() + static_cast<std::size_t>(g.chromaColumns) *
                                                   static_cast<std::size_t>(chromaDone + r);
                std::memcpy(out, d.rowPointers[i][r], static_cast<std::size_t>(g.chromaColumns));
            }
        }
        chromaDone += chromaPerIMcu;
    }
    // Rows past the source's luma plane repeat its last one, up to what the encoder reads.
    const int realLuma = std::min(lumaDone, g.lumaRows - top);
    const int wanted = tjPlaneHeight(0, rows, g.outSubsamp);
    for (int r = realLuma; r < wanted; ++r) {
        std::memcpy(band.rows[0] + band.strides[0] * static_cast<std::size_t>(r),
                    band.rows[0] + band.strides[0] * static_cast<std::size_t>(realLuma - 1), g.lumaStride);
    }
    if (!grey && g.subsamp != TJSAMP_420) {
        const int chromaTop = top / (g.mcuRows / chromaPerIMcu);
        const int realChroma = std::min(chromaDone, g.chromaRows - chromaTop);
        for (int i = 1; i < 3; ++i) {
            DownsampleChroma(d.chroma[i].data(), g.chromaColumns, realChroma, band.rows[i],
                             static_cast<int>(band.strides[i]), tjPlaneHeight(i, rows, TJSAMP_420), *spans);
        }
    }
    if (top + rows >= g.height) {
        jpeg_finish_decompress(&d.info);
    }
    return true;
}

} // namespace

std::optional<JpegBytes> StreamJpegAsJpeg(ReadableFile& file) {
    RawDecoder d;
    d.source.manager.next_input_byte = nullptr;
    d.source.manager.bytes_in_buffer = 0;
    try {
        d.source.buffer.resize(kSourceBufferBytes);
    } catch (const std::bad_alloc&) {
        return JpegBytes{};
    }
    // A header that reads only with warnings (stray bytes before a marker) is left to the whole-frame
    // road, which refuses it.
    if (!ReadRawHeader(d, file) || d.trap.manager.num_warnings > 0) {
        return std::nullopt;
    }
    RawGeometry g;
    g.width = static_cast<int>(d.info.image_width);
    g.height = static_cast<int>(d.info.image_height);
    const auto pixels = static_cast<std::uint64_t>(g.width) * static_cast<std::uint64_t>(g.height);
    if (!FitsImageLimits(g.width, g.height) || pixels > kMaxJpegPixelsPerByte * file.Size()) {
        return JpegBytes{};
    }
    g.subsamp = RawSubsampling(d.info);
    const auto spans = SpansTo420(g.subsamp);
    if (g.subsamp < 0 || SavedOrientation(d.info) != Orientation::Upright) {
        return std::nullopt;
    }
    const bool grey = g.subsamp == TJSAMP_GRAY;
    g.outSubsamp = grey ? TJSAMP_GRAY : TJSAMP_420;
    g.lumaRows = tjPlaneHeight(0, g.height, g.subsamp);
    g.lumaColumns = tjPlaneWidth(0, g.width, g.subsamp);
    g.lumaStride = static_cast<std::size_t>(std::max(g.lumaColumns, tjPlaneWidth(0, g.width, g.outSubsamp)));
    g.mcuRows = tjMCUHeight[g.subsamp];
    std::array<PlaneShape, 3> shapes{PlaneShape{g.lumaStride, 1}};
    if (!grey) {
        g.chromaRows = tjPlaneHeight(1, g.height, g.subsamp);
        g.chromaColumns = tjPlaneWidth(1, g.width, g.subsamp);
        g.chromaStride = static_cast<std::size_t>(tjPlaneWidth(1, g.width, TJSAMP_420));
        shapes[1] = shapes[2] = PlaneShape{g.chromaStride, 2};
    }
    if (!StartRaw(d) || !AllocateRaw(d)) {
        return JpegBytes{};
    }
    return EncodeStreamed(
        g.width, g.height, tjMCUWidth[g.outSubsamp], tjMCUHeight[g.outSubsamp],
        std::span<const PlaneShape>(shapes.data(), grey ? 1 : 3),
        [&](const BandPlanes& band, int top, int rows) {
            if (!grey && g.subsamp != TJSAMP_420 && !ProvideChroma(d, g, rows)) {
                return false;
            }
            return DecodeRawBand(d, g, band, top, rows, spans ? &*spans : nullptr);
        },
        [&](void* compressor, const BandPlanes& band, int, int rows) {
            return CompressPlaneRows(compressor, band.rows, band.strides, g.width, rows, g.outSubsamp);
        });
}

} // namespace ovrano
