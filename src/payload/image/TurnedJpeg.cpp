// Band-wise JPEG encoding of turned frames through libjpeg; see TurnedJpeg.h.
//
// libjpeg's errors jump back through JpegErrorTrap, so the jump skips no destructor: everything that
// owns memory lives outside the frames between the two.
#include "payload/image/TurnedJpeg.h"

#include "payload/image/JpegBands.h"
#include "payload/image/JpegErrorTrap.h"
#include "payload/image/Limits.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <turbojpeg.h>

namespace ovrano {

namespace {

// Rows of the shown picture per band: four 4:2:0 MCU rows. Where the axes swap, a band reads 64
// neighbouring bytes of every stored row, one cache line.
constexpr int kBandRows = 64;

void StartDestination(j_compress_ptr) {}
void EndDestination(j_compress_ptr) {}
// The buffer has the worst-case size of the frame's encoding; running out of it is an error.
boolean DestinationFull(j_compress_ptr info) {
    JumpOutOfLibjpeg(reinterpret_cast<j_common_ptr>(info));
}

// Owns one libjpeg compression object and writes into one fixed buffer.
struct Compression {
    jpeg_compress_struct info{};
    JpegErrorTrap trap{};
    jpeg_destination_mgr destination{};
    JpegBytes out;

    Compression() { info.err = ArmJpegErrorTrap(trap); }
    ~Compression() { jpeg_destroy_compress(&info); }
    Compression(const Compression&) = delete;
    Compression& operator=(const Compression&) = delete;

    // False when the buffer cannot be had.
    bool Allocate(int width, int height, bool grey) {
        out = AllocateJpegOutput(width, height, grey ? TJSAMP_GRAY : TJSAMP_420);
        destination.next_output_byte = out.data.get();
        destination.free_in_buffer = out.size;
        destination.init_destination = StartDestination;
        destination.empty_output_buffer = DestinationFull;
        destination.term_destination = EndDestination;
        return out.data != nullptr;
    }
    JpegBytes Finish() {
        out.size -= destination.free_in_buffer;
        return std::move(out);
    }
};

// Called after setjmp, as every libjpeg call is.
void Configure(Compression& c, int width, int height, bool grey, bool raw) {
    jpeg_create_compress(&c.info);
    c.info.dest = &c.destination;
    c.info.image_width = static_cast<JDIMENSION>(width);
    c.info.image_height = static_cast<JDIMENSION>(height);
    c.info.input_components = grey ? 1 : 3;
    c.info.in_color_space = grey ? JCS_GRAYSCALE : raw ? JCS_YCbCr : JCS_RGB;
    jpeg_set_defaults(&c.info);
    jpeg_set_colorspace(&c.info, grey ? JCS_GRAYSCALE : JCS_YCbCr);
    jpeg_set_quality(&c.info, kJpegQuality, TRUE);
    c.info.dct_method = JDCT_ISLOW;
    c.info.raw_data_in = raw ? TRUE : FALSE;
    if (!grey) {
        c.info.comp_info[0].h_samp_factor = c.info.comp_info[0].v_samp_factor = 2;
        for (int i = 1; i < 3; ++i) {
            c.info.comp_info[i].h_samp_factor = c.info.comp_info[i].v_samp_factor = 1;
        }
    }
}

// One plane's band: rows of the shown plane, each padded on the right with its last sample to a whole
// number of MCU widths, and rows past the plane's end repeating its last row, as libjpeg reads them.
class PlaneBand {
public:
    PlaneBand(const PlaneView& plane, Orientation orientation, int mcuWidth, int rows)
        : m_plane(plane), m_orientation(orientation), m_width(ShownWidth(plane, orientation)),
          m_height(ShownHeight(plane, orientation)),
          m_stride((static_cast<std::size_t>(m_width) + mcuWidth - 1) / mcuWidth * mcuWidth *
                   plane.bytesPerSample),
          m_rows(rows), m_memory(std::make_unique_for_overwrite<std::uint8_t[]>(m_stride * rows)) {
        for (int i = 0; i < rows; ++i) {
            m_pointers[i] = m_memory.get() + m_stride * i;
        }
    }

    // Fills the band from shown row `first` on; `first` lies within the plane.
    void Fill(int first) {
        const int real = std::min(m_rows, m_height - first);
        CopyShownRows(m_plane, m_orientation, first, real, m_memory.get(),
                      static_cast<std::ptrdiff_t>(m_stride));
        const std::size_t bytes = m_plane.bytesPerSample;
        const std::size_t used = static_cast<std::size_t>(m_width) * bytes;
        for (int i = 0; i < real && used < m_stride; ++i) {
            for (std::size_t at = used; at < m_stride; at += bytes) {
                std::memcpy(m_pointers[i] + at, m_pointers[i] + used - bytes, bytes);
            }
        }
        for (int i = real; i < m_rows; ++i) {
            std::memcpy(m_pointers[i], m_pointers[real - 1], m_stride);
        }
    }
    JSAMPARRAY Rows(int first) { return m_pointers.data() + first; }

private:
    PlaneView m_plane;
    Orientation m_orientation;
    int m_width;
    int m_height;
    std::size_t m_stride;
    int m_rows;
    std::unique_ptr<std::uint8_t[]> m_memory;
    std::array<JSAMPROW, kBandRows> m_pointers{};
};

// The frame's bands; plane 0 has kBandRows rows, chroma planes half as many.
struct YuvBands {
    int componentCount;
    std::array<PlaneBand*, 3> bands;
};

// Both compress the shown rows [top, top + rows) as a JPEG of their own, `width` wide.
bool CompressYuv(Compression& c, int width, int top, int rows, YuvBands& bands) {
    if (setjmp(c.trap.jump)) {
        return false;
    }
    const bool grey = bands.componentCount == 1;
    Configure(c, width, rows, grey, true);
    jpeg_start_compress(&c.info, TRUE);
    const int rowsPerCall = grey ? 8 : 16;
    for (int band = 0; band < rows; band += kBandRows) {
        for (int i = 0; i < bands.componentCount; ++i) {
            bands.bands[i]->Fill(i == 0 ? top + band : (top + band) / 2);
        }
        for (int row = 0; row < kBandRows && c.info.next_scanline < c.info.image_height; row += rowsPerCall) {
            JSAMPARRAY planes[3];
            for (int i = 0; i < bands.componentCount; ++i) {
                planes[i] = bands.bands[i]->Rows(i == 0 ? row : row / 2);
            }
            jpeg_write_raw_data(&c.info, planes, static_cast<JDIMENSION>(rowsPerCall));
        }
    }
    jpeg_finish_compress(&c.info);
    return true;
}

bool CompressRgb(Compression& c, int width, int top, int rows, PlaneBand& band) {
    if (setjmp(c.trap.jump)) {
        return false;
    }
    Configure(c, width, rows, false, false);
    jpeg_start_compress(&c.info, TRUE);
    while (c.info.next_scanline < c.info.image_height) {
        const int first = static_cast<int>(c.info.next_scanline);
        band.Fill(top + first);
        const int count = std::min(kBandRows, rows - first);
        for (int done = 0; done < count;) {
            done += static_cast<int>(
                jpeg_write_scanlines(&c.info, band.Rows(done), static_cast<JDIMENSION>(count - done)));
        }
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// Large pictures are encoded in slices of whole MCU rows on all cores, as the upright road does;
// each slice turns its own rows. The compression handle that EncodeInBands offers is not used.
constexpr int kMcuSide420 = 16;
constexpr int kMcuSideGrey = 8;

} // namespace

JpegBytes EncodeTurnedYuv(const YuvFrame& frame, Orientation orientation) {
    const PlaneView& luma = frame.planes[0];
    const int width = ShownWidth(luma, orientation);
    const int height = ShownHeight(luma, orientation);
    if (!FitsImageLimits(width, height)) {
        return {};
    }
    const int mcu = frame.grey ? kMcuSideGrey : kMcuSide420;
    return EncodeInBands(width, height, mcu, mcu, [&](void*, int top, int rows) -> JpegBytes {
        Compression c;
        if (!c.Allocate(width, rows, frame.grey)) {
            return {};
        }
        if (frame.grey) {
            PlaneBand y(luma, orientation, kMcuSideGrey, kBandRows);
            YuvBands bands{1, {&y, nullptr, nullptr}};
            return CompressYuv(c, width, top, rows, bands) ? c.Finish() : JpegBytes{};
        }
        PlaneBand y(luma, orientation, kMcuSide420, kBandRows);
        PlaneBand cb(frame.planes[1], orientation, kMcuSide420 / 2, kBandRows / 2);
        PlaneBand cr(frame.planes[2], orientation, kMcuSide420 / 2, kBandRows / 2);
        YuvBands bands{3, {&y, &cb, &cr}};
        return CompressYuv(c, width, top, rows, bands) ? c.Finish() : JpegBytes{};
    });
}

JpegBytes EncodeTurnedRgb(const RgbImage& image, Orientation orientation) {
    if (!FitsImageLimits(image.width, image.height) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 3) {
        return {};
    }
    const PlaneView plane{image.pixels.data(), image.width, image.height, std::ptrdiff_t{image.width} * 3, 3};
    const int width = ShownWidth(plane, orientation);
    const int height = ShownHeight(plane, orientation);
    return EncodeInBands(width, height, kMcuSide420, kMcuSide420, [&](void*, int top, int rows) -> JpegBytes {
        Compression c;
        if (!c.Allocate(width, rows, false)) {
            return {};
        }
        PlaneBand band(plane, orientation, 1, kBandRows);
        return CompressRgb(c, width, top, rows, band) ? c.Finish() : JpegBytes{};
    });
}

} // namespace ovrano
