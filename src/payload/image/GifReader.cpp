// GIF decoding through giflib's record API: the records up to the first frame are read, the first
// frame's rows decoded and the rest of the file left alone, so that a long animation costs no more than
// its first picture.
#include "payload/image/Codecs.h"
#include "payload/image/Limits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <gif_lib.h>
#include <memory>
#include <new>
#include <vector>

namespace ovrano {

namespace {

// An LZW code of at most 12 bits stands for at most 4096 pixels: a picture of more pixels than this
// ratio allows for the file's size is a bomb, whatever its header claims. It bounds the whole canvas,
// not only the frame: a small frame placed far out on a vast screen is the same bomb.
constexpr std::uint64_t kMaxLzwPixelsPerByte = 4096 * 8 / 12 + 1;

struct MemoryInput {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t offset = 0;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    const std::size_t take = std::min(static_cast<std::size_t>(count), input->size - input->offset);
    std::memcpy(out, input->data + input->offset, take);
    input->offset += take;
    return static_cast<int>(take);
}

struct GifClose {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// Skips an extension's sub-blocks; takes the transparent colour from a graphic control extension.
bool ReadExtension(GifFileType* gif, int& transparent) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) {
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        transparent = (block[1] & 0x01) ? block[4] : -1;
    }
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) {
            return false;
        }
    }
    return true;
}

std::optional<RgbImage> FirstFrame(GifFileType* gif, std::size_t fileSize) {
    int transparent = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &record) != GIF_OK) {
            return std::nullopt;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif, transparent)) {
                return std::nullopt;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) {
            return std::nullopt; // the end, or damage, before any frame
        }
        break;
    }
    if (DGifGetImageDesc(gif) != GIF_OK) {
        return std::nullopt;
    }
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!map || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
        return std::nullopt;
    }
    const std::uint64_t width = std::max<std::uint64_t>(gif->SWidth, std::uint64_t(frame.Left) + frame.Width);
    const std::uint64_t height =
        std::max<std::uint64_t>(gif->SHeight, std::uint64_t(frame.Top) + frame.Height);
    if (!FitsImageLimits(width, height) || width * height > kMaxLzwPixelsPerByte * fileSize) {
        return std::nullopt;
    }
    // Indexes past the colour map are black, as browsers show them; the transparent one white.
    std::array<std::array<std::uint8_t, 3>, 256> colours{};
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        colours[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    }
    if (transparent >= 0) {
        colours[transparent] = {255, 255, 255};
    }
    RgbImage out{static_cast<int>(width), static_cast<int>(height),
                 std::vector<std::uint8_t>(width * height * 3, 255)};
    std::vector<GifByteType> line(static_cast<std::size_t>(frame.Width));
    const auto drawRow = [&](int y) {
        std::uint8_t* rgb = out.pixels.data() + ((std::size_t(frame.Top) + y) * width + frame.Left) * 3;
        for (GifByteType index : line) {
            std::memcpy(rgb, colours[index].data(), 3);
            rgb += 3;
        }
    };
    // Interlaced rows come in four passes: every 8th from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    const int passes = frame.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int start = frame.Interlace ? kStart[pass] : 0;
        const int step = frame.Interlace ? kStep[pass] : 1;
        for (int y = start; y < frame.Height; y += step) {
            if (DGifGetLine(gif, line.data(), frame.Width) != GIF_OK) {
                return std::nullopt;
            }
            drawRow(y);
        }
    }
    return out;
}

} // namespace

std::optional<OrientedImage> DecodeGif(const std::uint8_t* data, std::size_t size) {
    MemoryInput input{data, size};
    int error = 0;
    const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, ReadMemory, &error));
    if (!gif) {
        return std::nullopt;
    }
    try {
        std::optional<RgbImage> image = FirstFrame(gif.get(), size);
        if (!image) {
            return std::nullopt;
        }
        return OrientedImage{std::move(*image), Orientation::Upright};
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
