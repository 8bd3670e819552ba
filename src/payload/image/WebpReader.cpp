// WebP decoding through libwebp: still pictures through its decoder straight into our buffer, the
// first frame of an animation through its animation decoder, which composes frames on the canvas.
#include "payload/image/Codecs.h"
#include "payload/image/Limits.h"

#include <memory>
#include <new>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>

namespace ovrano {

namespace {

// Lets unique_ptr hand the decoder back to libwebp, so each early return in FirstFrame frees it.
struct AnimDecoderFree {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Decodes a single frame; nullopt when libwebp refuses the data, the canvas exceeds the limits or
// there is no frame to get.
std::optional<RgbImage> FirstFrame(const std::uint8_t* data, std::size_t size) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return std::nullopt;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData webp{data, size};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderFree> decoder(WebPAnimDecoderNew(&webp, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
        !FitsImageLimits(info.canvas_width, info.canvas_height)) {
        return std::nullopt;
    }
    // Points into memory that the decoder owns: it must not be freed here, and it must be read
    // before the decoder is destroyed.
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
        return std::nullopt;
    }
    // One factor is widened first, since both are 32-bit and their product would otherwise wrap
    // before it reached size_t.
    const std::size_t pixels = std::size_t{info.canvas_width} * info.canvas_height;
    RgbImage out{static_cast<int>(info.canvas_width), static_cast<int>(info.canvas_height),
                 std::vector<std::uint8_t>(pixels * 3)};
    CompositeOntoWhite(canvas, pixels, false, out.pixels.data());
    return out;
}

// An opaque picture is decoded directly into the result; one with alpha goes to a four-byte buffer
// first and is then composited down to three bytes per pixel.
std::optional<RgbImage> Still(const std::uint8_t* data, std::size_t size,
                              const WebPBitstreamFeatures& features) {
    const std::size_t pixels = std::size_t(features.width) * std::size_t(features.height);
    const int channels = features.has_alpha ? 4 : 3;
    RgbImage out{features.width, features.height, std::vector<std::uint8_t>(pixels * 3)};
    std::vector<std::uint8_t> rgba(features.has_alpha ? pixels * 4 : 0);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        return std::nullopt;
    }
    config.output.colorspace = features.has_alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = features.has_alpha ? rgba.data() : out.pixels.data();
    // Rows are packed without padding: 100 by 50 pixels with alpha give a stride of 400 and a size
    // of 20000.
    config.output.u.RGBA.stride = features.width * channels;
    config.output.u.RGBA.size = pixels * static_cast<std::size_t>(channels);
    const VP8StatusCode status = WebPDecode(data, size, &config);
    // Frees only what libwebp allocated itself; with is_external_memory set, our vectors are left
    // alone.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        return std::nullopt;
    }
    if (features.has_alpha) {
        CompositeOntoWhite(rgba.data(), pixels, false, out.pixels.data());
    }
    return out;
}

} // namespace

std::optional<OrientedImage> DecodeWebp(const std::uint8_t* data, std::size_t size) {
    WebPBitstreamFeatures features;
    // The header's dimensions are checked before any pixel buffer is sized from them.
    if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK ||
        !FitsImageLimits(static_cast<std::uint64_t>(features.width),
                         static_cast<std::uint64_t>(features.height))) {
        return std::nullopt;
    }
    // The pixel vectors can be large; running out of memory is reported like an undecodable
    // picture.
    try {
        std::optional<RgbImage> image =
            features.has_animation ? FirstFrame(data, size) : Still(data, size, features);
        if (!image) {
            return std::nullopt;
        }
        return OrientedImage{std::move(*image), ReadWebpOrientation(data, size)};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
