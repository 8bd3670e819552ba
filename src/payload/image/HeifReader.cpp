// HEIF decoding (HEIC) through libheif, which applies the picture's rotation, mirror and crop
// as it decodes, and converts any bit depth and chroma to 8-bit interleaved RGB or RGBA.
#include "payload/image/Codecs.h"
#include "payload/image/Limits.h"

#include <libheif/heif.h>
#include <memory>
#include <new>
#include <vector>

namespace ovrano {

namespace {

// libheif's plug-ins are loaded by its first initialisation and unloaded by the last one.
struct HeifLibrary {
    HeifLibrary() { heif_init(nullptr); }
    ~HeifLibrary() { heif_deinit(); }
    HeifLibrary(const HeifLibrary&) = delete;
    HeifLibrary& operator=(const HeifLibrary&) = delete;
};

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

std::optional<RgbImage> PrimaryImage(const std::uint8_t* data, std::size_t size) {
    static const HeifLibrary library;
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context) {
        return std::nullopt;
    }
    // Every image in the file, tiles of a grid included, is bounded before it is decoded (libheif
    // refuses a side that reaches the limit it is given).
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(kMaxImageSide) + 1);
    if (heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr).code !=
        heif_error_Ok) {
        return std::nullopt;
    }
    heif_image_handle* primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok) {
        return std::nullopt;
    }
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    const int declaredWidth = heif_image_handle_get_width(handle.get());
    const int declaredHeight = heif_image_handle_get_height(handle.get());
    if (declaredWidth <= 0 || declaredHeight <= 0 ||
        !FitsImageLimits(std::uint64_t(declaredWidth), std::uint64_t(declaredHeight))) {
        return std::nullopt;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) {
        return std::nullopt;
    }
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    if (heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!plane || width <= 0 || height <= 0 ||
        !FitsImageLimits(std::uint64_t(width), std::uint64_t(height)) ||
        heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
        return std::nullopt;
    }
    const int channels = alpha ? 4 : 3;
    if (stride < width * channels) {
        return std::nullopt;
    }
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    RgbImage out{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3)};
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = plane + std::size_t(y) * std::size_t(stride);
        std::uint8_t* rgb = out.pixels.data() + std::size_t(y) * std::size_t(width) * 3;
        if (alpha) {
            CompositeOntoWhite(row, std::size_t(width), premultiplied, rgb);
        } else {
            std::copy(row, row + std::size_t(width) * 3, rgb);
        }
    }
    return out;
}

} // namespace

std::optional<OrientedImage> DecodeHeif(const std::uint8_t* data, std::size_t size) {
    try {
        std::optional<RgbImage> image = PrimaryImage(data, size);
        if (!image) {
            return std::nullopt;
        }
        return OrientedImage{std::move(*image), Orientation::Upright};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
