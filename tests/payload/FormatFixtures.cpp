/*
 * Encodes raw pixels into WebP, HEIF, GIF, 16-bit PNG and TIFF files held in memory, and measures
 * how close a decoded payload comes to its source. Each encoder is driven through its library's C
 * interface. WebP returns a buffer that is copied, while the others append to a byte vector
 * through callbacks. Failures are gathered in flags or short-circuited conditions, so that the
 * library objects are still released before an empty result is returned. Textured supplies a
 * source picture, Payload runs a file through the JPEG encoder and decodes the result, and Psnr
 * compares that with the source.
 */
#include "payload/FormatFixtures.h"

#include "support/PictureBytes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <gif_lib.h>
#include <libheif/heif.h>
#include <memory>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace ovrano {

namespace {

// Copies the buffer that libwebp allocated and then frees it, so the caller's `data` is empty
// afterwards and must not be cleared again.
Bytes FromWebPData(WebPData& data) {
    Bytes out(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return out;
}

} // namespace

// The picture is first encoded as a plain still. Only when there is Exif data is that still
// unpacked into a mux and assembled again with the extra chunk.
Bytes MakeWebp(const Pixels& pixels, bool lossless, const Bytes& exif, int quality) {
    std::uint8_t* encoded = nullptr;
    const int stride = pixels.width * pixels.channels;
    std::size_t size = 0;
    if (pixels.channels == 4) {
        size = lossless ? WebPEncodeLosslessRGBA(pixels.samples.data(), pixels.width, pixels.height, stride,
                                                 &encoded)
                        : WebPEncodeRGBA(pixels.samples.data(), pixels.width, pixels.height, stride,
                                         static_cast<float>(quality), &encoded);
    } else {
        size = lossless ? WebPEncodeLosslessRGB(pixels.samples.data(), pixels.width, pixels.height, stride,
                                                &encoded)
                        : WebPEncodeRGB(pixels.samples.data(), pixels.width, pixels.height, stride,
                                        static_cast<float>(quality), &encoded);
    }
    // A refused picture leaves size 0 and a null pointer, which gives an empty vector and the
    // early return below.
    Bytes still(encoded, encoded + size);
    WebPFree(encoded);
    if (still.empty() || exif.empty()) {
        return still;
    }
    WebPMux* mux = WebPMuxNew();
    const WebPData image{still.data(), still.size()};
    const WebPData chunk{exif.data(), exif.size()};
    WebPData assembled{};
    Bytes out;
    // The 1 makes the mux keep its own copies of image and chunk. The first step that fails stops
    // the chain and leaves `out` empty, and the mux is deleted either way.
    if (WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
        WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK &&
        WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
        out = FromWebPData(assembled);
    }
    WebPMuxDelete(mux);
    return out;
}

// The canvas takes its size from the first frame. Each frame is read as four bytes per pixel
// whatever its `channels` says, so RGB frames must not be passed.
Bytes MakeAnimatedWebp(const std::vector<Pixels>& frames) {
    if (frames.empty()) {
        return {};
    }
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(frames[0].width, frames[0].height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    bool ok = encoder != nullptr;
    int timestamp = 0;
    for (const Pixels& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        // Lossless encoding works on ARGB samples. This must be set before the import, which fills
        // either the ARGB or the YUV planes according to it.
        picture.use_argb = 1;
        picture.width = frame.width;
        picture.height = frame.height;
        // After one failure the later frames are neither imported nor added, but each picture is
        // still initialised and freed.
        ok = ok && WebPPictureImportRGBA(&picture, frame.samples.data(), frame.width * 4) &&
             WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPData assembled{};
    // The null frame marks the end time, which gives the last frame its duration: two frames start
    // at 0 and 100 ms and the animation ends at 200 ms.
    ok = ok && WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr) &&
         WebPAnimEncoderAssemble(encoder, &assembled);
    WebPAnimEncoderDelete(encoder);
    return ok ? FromWebPData(assembled) : Bytes{};
}

// Copies the pixels into a libheif image, encodes it into the context and then writes the context
// out through a callback. Every failure falls through to the same cleanup at the end and gives
// empty bytes.
Bytes MakeHeif(const Pixels& pixels, int orientation, bool av1, int quality) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    Bytes out;
    const bool alpha = pixels.channels == 4;
    // The conditions run in order and stop at the first error, so an encoder or image that was not
    // created is still null at the cleanup, which tests for that.
    if (heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC,
                                            &encoder)
                .code == heif_error_Ok &&
        heif_image_create(pixels.width, pixels.height, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image)
                .code == heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, pixels.width, pixels.height, 8).code ==
            heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const std::size_t rowBytes = std::size_t(pixels.width) * pixels.channels;
        for (int y = 0; y < pixels.height; ++y) {
            // libheif picks the stride of its plane, which can be wider than a row of pixels, so
            // the rows are copied one at a time.
            std::memcpy(plane + std::size_t(y) * stride, pixels.samples.data() + y * rowBytes, rowBytes);
        }
        heif_encoder_set_lossy_quality(encoder, quality);
        heif_encoding_options* options = heif_encoding_options_alloc();
        // libheif numbers its orientations as Exif does, 1 to 8, so a cast is enough. A value
        // outside that range isn't checked here.
        options->image_orientation = static_cast<heif_orientation>(orientation);
        heif_image_handle* handle = nullptr;
        if (heif_context_encode_image(context, image, encoder, options, &handle).code == heif_error_Ok) {
            // The context keeps the encoded image, so the handle can go before the file is
            // written.
            heif_image_handle_release(handle);
            heif_writer writer{};
            writer.writer_api_version = 1;
            writer.write = [](heif_context*, const void* data, size_t size, void* user) {
                auto* bytes = static_cast<Bytes*>(user);
                bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data),
                              static_cast<const std::uint8_t*>(data) + size);
                return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
            };
            // A write that fails midway may already have appended bytes, so they are dropped.
            if (heif_context_write(context, &writer, &out).code != heif_error_Ok) {
                out.clear();
            }
        }
        heif_encoding_options_free(options);
    }
    if (image) {
        heif_image_release(image);
    }
    if (encoder) {
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return out;
}

// Writes one global colour map and then each frame in turn, with an optional transparency
// extension before its image. `indices` must hold width * height entries for every frame, as rows
// are cut from it without a check.
Bytes MakeGif(int screenWidth, int screenHeight, const std::vector<Rgb>& palette,
              const std::vector<GifFrame>& frames) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int size) {
            auto* bytes = static_cast<Bytes*>(file->UserData);
            bytes->insert(bytes->end(), data, data + size);
            return size;
        },
        &error);
    if (!gif) {
        return {};
    }
    // The colour map holds a power of two entries.
    int count = 2;
    // Five colours give a map of 8, and the entries beyond the palette stay black. A palette of
    // one colour or none still gets two entries.
    while (count < static_cast<int>(palette.size())) {
        count *= 2;
    }
    std::vector<GifColorType> colours(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < palette.size(); ++i) {
        colours[i] = {palette[i][0], palette[i][1], palette[i][2]};
    }
    ColorMapObject* map = GifMakeMapObject(count, colours.data());
    // The version goes out with the screen descriptor, so it has to be chosen first. The graphic
    // control extension belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, screenWidth, screenHeight, 8, 0, map) == GIF_OK;
    for (const GifFrame& frame : frames) {
        if (frame.transparent >= 0) {
            // The flag bit 0x01 turns the transparent index on, the delay is 10 hundredths of a
            // second with its low byte first, and the index comes last.
            const GifByteType control[4] = {0x01, 10, 0, static_cast<GifByteType>(frame.transparent)};
            ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        }
        ok = ok && EGifPutImageDesc(gif, frame.left, frame.top, frame.width, frame.height, frame.interlaced,
                                    nullptr) == GIF_OK;
        // Interlaced rows are written in the order of the four passes.
        std::vector<int> order;
        // For a height of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. giflib
        // writes lines as they come and doesn't reorder them, so the sorting has to happen here.
        if (frame.interlaced) {
            for (auto [start, step] :
                 {std::array{0, 8}, std::array{4, 8}, std::array{2, 4}, std::array{1, 2}}) {
                for (int y = start; y < frame.height; y += step) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < frame.height; ++y) {
                order.push_back(y);
            }
        }
        for (int y : order) {
            // EGifPutLine takes a pointer to mutable pixels, so each row is copied out of the
            // const frame.
            Bytes row(frame.indices.begin() + std::ptrdiff_t(y) * frame.width,
                      frame.indices.begin() + std::ptrdiff_t(y + 1) * frame.width);
            ok = ok && EGifPutLine(gif, row.data(), frame.width) == GIF_OK;
        }
    }
    GifFreeMapObject(map);
    // The close comes first in the condition so that it runs even after an earlier error. It also
    // writes the trailer, so its own failure spoils the file as well.
    ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
    return ok ? out : Bytes{};
}

// Turns the samples into big-endian rows and hands libpng all of them at once. `samples` must hold
// width * height * channels values, and `channels` must be 1 to 4 because it indexes the colour
// types.
Bytes MakePng16(int width, int height, int channels, const std::vector<std::uint16_t>& samples,
                bool interlaced, const PngChunks& chunks) {
    static constexpr int kTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                     PNG_COLOR_TYPE_RGB_ALPHA};
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(std::size_t(width) * channels * 2));
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width * channels; ++i) {
            const std::uint16_t v = samples[std::size_t(y) * width * channels + i];
            // PNG stores the high byte first, so 0x1234 becomes 12 34 on any host.
            rows[y][2 * i] = static_cast<std::uint8_t>(v >> 8);
            rows[y][2 * i + 1] = static_cast<std::uint8_t>(v);
        }
        // `rows` already has its full size, so these pointers stay valid until the picture is
        // written.
        pointers.push_back(rows[y].data());
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng reports an error by jumping back to this point, so it has to be set before the
    // writing calls. The vectors are declared earlier and are destroyed normally by the return.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, std::size_t size) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + size);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 kTypes[channels - 1], interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (chunks.gamma != 0) {
        png_set_gAMA(png, info, chunks.gamma);
    }
    // Three samples are read for every colour type, so the pointer must address three values even
    // for a grey picture. libpng stores `gray` or the RGB triple according to the colour type.
    if (chunks.transparent) {
        png_color_16 colour{};
        colour.gray = chunks.transparent[0];
        colour.red = chunks.transparent[0];
        colour.green = chunks.transparent[1];
        colour.blue = chunks.transparent[2];
        png_set_tRNS(png, info, nullptr, 0, &colour);
    }
    png_set_rows(png, info, pointers.data());
    // libpng makes the Adam7 passes itself from the full rows, so interlaced and plain pictures
    // get the same input.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

namespace {

// A growing file in memory for libtiff to write into.
struct MemoryTiff {
    Bytes bytes;
    // Position shared by the read, write and seek callbacks. It may lie beyond the end of `bytes`.
    toff_t offset = 0;
};

tmsize_t ReadTiff(thandle_t handle, void* out, tmsize_t count) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // Reads are cut at the end of the data: with 10 bytes, offset 8 and a count of 4, two bytes
    // are given. An offset beyond the end gives a count of 0.
    const auto take = static_cast<tmsize_t>(std::min<toff_t>(
        static_cast<toff_t>(count), file->bytes.size() - std::min<toff_t>(file->offset, file->bytes.size())));
    std::memcpy(out, file->bytes.data() + file->offset, static_cast<std::size_t>(take));
    file->offset += static_cast<toff_t>(take);
    return take;
}

tmsize_t WriteTiff(thandle_t handle, void* data, tmsize_t count) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // The file grows only when a write passes its end, and any gap is filled with zeros: 4 bytes
    // at offset 20 of an 8-byte file make it 24 long. Writes inside it overwrite in place, as when
    // libtiff goes back to patch an offset.
    if (file->bytes.size() < file->offset + count) {
        file->bytes.resize(file->offset + count);
    }
    std::memcpy(file->bytes.data() + file->offset, data, static_cast<std::size_t>(count));
    file->offset += static_cast<toff_t>(count);
    return count;
}

toff_t SeekTiff(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // Seeking past the end doesn't grow the file, which is left to the next write.
    file->offset = (whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->bytes.size() : 0) + offset;
    return file->offset;
}

// Writes one complete page: tags first, because libtiff sizes strips and tiles from them, then the
// pixels, then the directory. False means that libtiff refused some of the data.
bool WritePage(TIFF* tiff, const Pixels& pixels, const TiffOptions& options) {
    const int samples = options.grey ? 1 : pixels.channels;
    const int bytesPerSample = options.bitsPerSample / 8;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, pixels.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, pixels.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, options.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 options.grey    ? PHOTOMETRIC_MINISBLACK
                 : options.ycbcr ? PHOTOMETRIC_YCBCR
                                 : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, options.planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, options.compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, options.orientation);
    // RGB accounts for three samples, so the fourth has to be declared as an extra one, here alpha
    // that isn't multiplied into the colours.
    if (samples == 4) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    // The JPEG tags belong to the codec and are known to libtiff only once the compression is set,
    // so this has to follow the compression tag.
    if (options.compression == COMPRESSION_JPEG) {
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, 95);
        if (options.ycbcr) {
            // The codec takes RGB rows and stores them as subsampled YCbCr.
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        }
    }
    // One sample of the source in every sample of the file: 8-bit values repeat in both bytes of 16.
    const auto sample = [&](int x, int y, int c) {
        return pixels.samples[(std::size_t(y) * pixels.width + x) * pixels.channels + c];
    };
    const auto put = [&](std::uint8_t* out, std::uint8_t value) {
        std::fill(out, out + bytesPerSample, value);
    };
    if (options.tiled) {
        // TIFF wants tile sides that are multiples of 16.
        constexpr int kTile = 16;
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, kTile);
        Bytes tile(std::size_t(kTile) * kTile * samples * bytesPerSample);
        for (int ty = 0; ty < pixels.height; ty += kTile) {
            for (int tx = 0; tx < pixels.width; tx += kTile) {
                // Tiles at the right and bottom edges are filled only in part. With a width of 20
                // the second tile gets 4 columns, and without this reset the rest would hold
                // pixels of the tile before.
                std::fill(tile.begin(), tile.end(), 0);
                for (int y = 0; y < kTile && ty + y < pixels.height; ++y) {
                    for (int x = 0; x < kTile && tx + x < pixels.width; ++x) {
                        for (int c = 0; c < samples; ++c) {
                            put(tile.data() + ((std::size_t(y) * kTile + x) * samples + c) * bytesPerSample,
                                sample(tx + x, ty + y, c));
                        }
                    }
                }
                if (TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0) < 0) {
                    return false;
                }
            }
        }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, options.rowsPerStrip);
        // RGB in separate planes takes three passes with one sample per pixel, and interleaved RGB
        // one pass with three. A plane is written to its last row before the next one starts.
        const int planes = options.planar ? samples : 1;
        const int perPixel = options.planar ? 1 : samples;
        Bytes row(std::size_t(pixels.width) * perPixel * bytesPerSample);
        for (int plane = 0; plane < planes; ++plane) {
            for (int y = 0; y < pixels.height; ++y) {
                for (int x = 0; x < pixels.width; ++x) {
                    for (int c = 0; c < perPixel; ++c) {
                        put(row.data() + (std::size_t(x) * perPixel + c) * bytesPerSample,
                            sample(x, y, options.planar ? plane : c));
                    }
                }
                if (TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y),
                                      static_cast<std::uint16_t>(plane)) < 0) {
                    return false;
                }
            }
        }
    }
    // This ends the page and starts an empty directory, so a second page has to set all its tags
    // again.
    return TIFFWriteDirectory(tiff) != 0;
}

} // namespace

Bytes MakeTiff(const Pixels& pixels, const TiffOptions& options) {
    MemoryTiff file;
    // The close callback does nothing because `file` belongs to this function. The null mapping
    // callbacks leave libtiff with plain reads and writes.
    TIFF* tiff = TIFFClientOpen(
        "fixture", "w", &file, ReadTiff, WriteTiff, SeekTiff, [](thandle_t) { return 0; },
        [](thandle_t handle) { return static_cast<toff_t>(static_cast<MemoryTiff*>(handle)->bytes.size()); },
        nullptr, nullptr);
    if (!tiff) {
        return {};
    }
    bool ok = WritePage(tiff, pixels, options);
    if (ok && options.secondPage) {
        // The second page shares every option with the first but may have its own size and
        // channels.
        TiffOptions second = options;
        second.secondPage = nullptr;
        ok = WritePage(tiff, *options.secondPage, second);
    }
    // Closing flushes what libtiff still holds and frees it, so `file.bytes` is complete only
    // after this line.
    TIFFClose(tiff);
    return ok ? file.bytes : Bytes{};
}

Pixels Textured(int width, int height) {
    Pixels p{width, height, 3, Bytes(std::size_t(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p.samples.data() + (std::size_t(y) * width + x) * 3;
            // Ramps in red and green and rings around (48, 32) in blue, with small remainder terms
            // as texture. Pixel (10, 4) gives red 20 + 4 + 0 = 24, green 200 - 8 + 7 = 199 and
            // blue 2228 / 12 = 185.
            px[0] = static_cast<std::uint8_t>(2 * x + y + (x * y) % 5);
            px[1] = static_cast<std::uint8_t>(200 - 2 * y + (x * 7) % 9);
            px[2] = static_cast<std::uint8_t>(((x - 48) * (x - 48) + (y - 32) * (y - 32)) / 12);
        }
    }
    return p;
}

Bytes Png(const Pixels& p) {
    return PngOfPixels(p.samples.data(), p.width, p.height, p.channels);
}

DecodedJpeg Payload(const Bytes& file) {
    return DecodeJpegBytes(EncodeAsJpeg(file.data(), file.size()));
}

double Psnr(const DecodedJpeg& out, const Pixels& source) {
    if (out.width != source.width || out.height != source.height) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = 0; i < out.rgb.size(); ++i) {
        // One index serves both buffers, so `source` must have three channels.
        const double d = double(out.rgb[i]) - source.samples[i];
        sum += d * d;
    }
    const double mse = sum / double(out.rgb.size());
    // A mean squared error of 1 gives about 48.1 dB. Equal pictures would divide by zero and get
    // 99 instead.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

} // namespace ovrano
