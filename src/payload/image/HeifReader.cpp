// HEIF decoding (HEIC) through libheif, which applies the picture's rotation, mirror and crop
// as it decodes, and converts any bit depth and chroma to 8-bit interleaved RGB or RGBA.
#include "payload/image/Codecs.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"

#include <algorithm>
#include <libheif/heif.h>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace ovrano {

namespace {

// libheif's plug-ins are loaded by its first initialisation and unloaded by the last one.
struct HeifLibrary {
    HeifLibrary() { heif_init(nullptr); }
    ~HeifLibrary() { heif_deinit(); }
    // A copy's destructor would call heif_deinit with no heif_init of its own to match, so copying
    // is ruled out.
    HeifLibrary(const HeifLibrary&) = delete;
    HeifLibrary& operator=(const HeifLibrary&) = delete;
};

// These deleters need no null test, as unique_ptr runs a deleter only when it holds a pointer.
struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// The primary image decoded by libheif, which owns its interleaved rows.
struct DecodedHeif {
    // Declaration order matters: members are destroyed from the last to the first, so the image
    // goes before the handle and the handle before the context they came from.
    std::unique_ptr<heif_context, ContextFree> context;
    std::unique_ptr<heif_image_handle, HandleRelease> handle;
    std::unique_ptr<heif_image, ImageRelease> image;
    // Borrowed from `image`, so valid only while that lives; moving the struct keeps it valid,
    // since only the pointer's ownership moves.
    const std::uint8_t* rows = nullptr;
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
    bool alpha = false;
    bool premultiplied = false;
};

// Parses the file, checks the declared size, decodes, then checks what came out. Any failure gives
// nullopt, and the owners in `out` release whatever had been made by then.
std::optional<DecodedHeif> PrimaryImage(const std::uint8_t* data, std::size_t size) {
    // Built on the first call and kept until the program exits, so later calls don't initialise
    // the library again.
    static const HeifLibrary library;
    DecodedHeif out;
    out.context.reset(heif_context_alloc());
    if (!out.context) {
        return std::nullopt;
    }
    // Every image in the file, tiles of a grid included, is bounded before it is decoded (libheif
    // refuses a side that reaches the limit it is given).
    heif_context_set_maximum_image_size_limit(out.context.get(), static_cast<int>(kMaxImageSide) + 1);
    // The context reads from `data` in place, so the caller's bytes must stay valid until decoding
    // is over.
    if (heif_context_read_from_memory_without_copy(out.context.get(), data, size, nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(out.context.get(), &primary).code != heif_error_Ok) {
        return std::nullopt;
    }
    out.handle.reset(primary);
    const int declaredWidth = heif_image_handle_get_width(out.handle.get());
    const int declaredHeight = heif_image_handle_get_height(out.handle.get());
    // Zero and negative sizes are refused before the casts, which would turn -1 into a huge
    // unsigned number.
    if (declaredWidth <= 0 || declaredHeight <= 0 ||
        !FitsImageLimits(std::uint64_t(declaredWidth), std::uint64_t(declaredHeight))) {
        return std::nullopt;
    }
    out.alpha = heif_image_handle_has_alpha_channel(out.handle.get()) != 0;
    out.premultiplied = heif_image_handle_is_premultiplied_alpha(out.handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
        return std::nullopt;
    }
    // Asks for 8-bit samples from deeper pictures too; the bit-depth check after decoding refuses
    // any other result.
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(out.handle.get(), &decoded, heif_colorspace_RGB,
                          out.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get())
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    out.image.reset(decoded);
    // The size is read again from the decoded image, because the row loops walk this buffer and
    // not the one the handle declared.
    out.width = heif_image_get_width(out.image.get(), heif_channel_interleaved);
    out.height = heif_image_get_height(out.image.get(), heif_channel_interleaved);
    int stride = 0;
    out.rows = heif_image_get_plane_readonly(out.image.get(), heif_channel_interleaved, &stride);
    const int channels = out.alpha ? 4 : 3;
    // The limits are tested before the width is multiplied. A stride may exceed the pixels of a
    // row but not fall short: 100 pixels with alpha need at least 400 bytes.
    if (!out.rows || out.width <= 0 || out.height <= 0 ||
        !FitsImageLimits(std::uint64_t(out.width), std::uint64_t(out.height)) ||
        heif_image_get_bits_per_pixel_range(out.image.get(), heif_channel_interleaved) != 8 ||
        stride < out.width * channels) {
        return std::nullopt;
    }
    out.stride = static_cast<std::size_t>(stride);
    return out;
}

// Packs the rows without padding, three bytes a pixel. With a width of 5 and a stride of 16, row 2
// is read from byte 32 and written at byte 30.
RgbImage Composited(const DecodedHeif& decoded) {
    RgbImage out{decoded.width, decoded.height,
                 std::vector<std::uint8_t>(std::size_t(decoded.width) * std::size_t(decoded.height) * 3)};
    for (int y = 0; y < decoded.height; ++y) {
        const std::uint8_t* row = decoded.rows + std::size_t(y) * decoded.stride;
        std::uint8_t* rgb = out.pixels.data() + std::size_t(y) * std::size_t(decoded.width) * 3;
        if (decoded.alpha) {
            CompositeOntoWhite(row, std::size_t(decoded.width), decoded.premultiplied, rgb);
        } else {
            std::copy(row, row + std::size_t(decoded.width) * 3, rgb);
        }
    }
    return out;
}

} // namespace

// The picture is marked upright because its rotation is already in the pixels; turning it again
// would be wrong. Running out of memory here counts as a failed decode.
std::optional<OrientedImage> DecodeHeif(const std::uint8_t* data, std::size_t size) {
    try {
        const std::optional<DecodedHeif> decoded = PrimaryImage(data, size);
        if (!decoded) {
            return std::nullopt;
        }
        return OrientedImage{Composited(*decoded), Orientation::Upright};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

JpegBytes EncodeHeifAsJpeg(const std::uint8_t* data, std::size_t size) {
    try {
        const std::optional<DecodedHeif> decoded = PrimaryImage(data, size);
        if (!decoded) {
            return {};
        }
        // Only a picture with alpha needs the flattened copy. Opaque rows go to the encoder
        // straight from libheif's buffer, with its stride, while `decoded` keeps them alive.
        if (decoded->alpha) {
            return EncodeRgbAsJpeg(Composited(*decoded));
        }
        return EncodeRgbRowsAsJpeg(decoded->rows, decoded->width, decoded->height, decoded->stride);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

} // namespace ovrano
