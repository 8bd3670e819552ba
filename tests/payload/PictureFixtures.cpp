/*
 * Builds small pictures in memory and reads encoded ones back, so that tests can compare colours
 * without files on disk. A Quadrants picture becomes pixels by asking At for the quadrant of each
 * position; MakeJpeg hands these to MakeJpegFromRgb, while MakePng packs the samples itself and
 * drives libpng directly. The JPEG and PNG makers throw on failure, whereas DecodeJpegBytes and
 * FormDecode report bad input through an empty result. The functions share no state and can be
 * called in any order.
 */
#include "payload/PictureFixtures.h"

#include "support/PictureBytes.h"

#include <cctype>
#include <csetjmp>
#include <png.h>
#include <stdexcept>
#include <turbojpeg.h>

namespace ovrano {

// Bit 0 of q picks the right half and bit 1 the lower half, matching At. In a 64 x 64 picture q =
// 3 spans 32 to 64 on both axes, which gives (48, 48), well away from the borders that JPEG blurs.
std::array<int, 2> Quadrants::Centre(int q) const {
    const int left = q % 2 == 0 ? 0 : width / 2;
    const int right = q % 2 == 0 ? width / 2 : width;
    const int top = q < 2 ? 0 : height / 2;
    const int bottom = q < 2 ? height / 2 : height;
    return {(left + right) / 2, (top + bottom) / 2};
}

Bytes MakeJpeg(const Quadrants& picture, int subsamp, int quality) {
    Bytes rgb(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& c = picture.colours[picture.At(x, y)];
            std::copy(c.begin(), c.end(),
                      rgb.begin() + (static_cast<std::ptrdiff_t>(y) * picture.width + x) * 3);
        }
    }
    return MakeJpegFromRgb(rgb, picture.width, picture.height, subsamp, quality);
}

Bytes MakeJpegFromRgb(const Bytes& rgb, int width, int height, int subsamp, int quality) {
    Bytes jpeg = JpegOfPixels(rgb.data(), width, height, 3, quality, subsamp, TJFLAG_ACCURATEDCT);
    // An empty result means that encoding failed; throwing here keeps a test from going on with an
    // empty file.
    if (jpeg.empty()) {
        throw std::runtime_error("cannot make a JPEG");
    }
    return jpeg;
}

Bytes MakePngFromRgb(const Bytes& rgb, int width, int height) {
    Bytes png = PngOfPixels(rgb.data(), width, height, 3);
    if (png.empty()) {
        throw std::runtime_error("cannot make a PNG");
    }
    return png;
}

namespace {

// libpng calls this many times for one picture, so it must append. The io pointer is the vector
// given to png_set_write_fn, which has to outlive the writing.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Stores sample number `index` of a row, counted in samples and not in pixels. The value must fit
// in `bits`, or it would spill into its neighbours in a packed byte.
void PutBits(Bytes& row, int index, int bits, unsigned value) {
    if (bits == 16) {
        // PNG stores 16-bit samples with the high byte first.
        row[2 * index] = static_cast<std::uint8_t>(value >> 8);
        row[2 * index + 1] = static_cast<std::uint8_t>(value);
    } else if (bits == 8) {
        row[index] = static_cast<std::uint8_t>(value);
    } else {
        const int perByte = 8 / bits;
        // The leftmost sample takes the highest bits. With 2 bits, index 5 is the second sample of
        // byte 1, so the shift is 8 - 2 * 2 = 4.
        const int shift = 8 - bits * (index % perByte + 1);
        // OR keeps the samples already packed into this byte, which relies on rows that start
        // zeroed and on writing each sample once.
        row[index / perByte] = static_cast<std::uint8_t>(row[index / perByte] | (value << shift));
    }
}

} // namespace

// Packs every row first and only then starts libpng. A palette picture needs a depth of at least 2
// bits, because its indices run from 0 to 3.
Bytes MakePng(const Quadrants& picture, int colourType, int bitDepth, bool interlaced,
              std::array<std::uint16_t, 4> alphas) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    int channels = 1;
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    // Rounds up to whole bytes: 5 grey pixels of 2 bits are 10 bits and take 2 bytes.
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) * channels * bitDepth + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(picture.height), Bytes(rowBytes));
    std::vector<png_bytep> rowPointers;
    // The pointers stay valid because `rows` is not resized after this.
    for (auto& row : rows) {
        rowPointers.push_back(row.data());
    }
    const unsigned maxValue = (1u << bitDepth) - 1;
    auto sample = [&](unsigned eightBit) {
        // Multiplying by 257 repeats the byte, so 255 becomes 65535 and full intensity stays full.
        // Lower depths keep the top bits: 200 at 4 bits becomes 12.
        return bitDepth == 16 ? eightBit * 257 : eightBit >> (8 - bitDepth);
    };
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const int q = picture.At(x, y);
            const Rgb& c = picture.colours[q];
            // Alphas are given in 16 bits; an 8-bit picture takes the high byte, so 65535 becomes
            // 255.
            const unsigned alpha = bitDepth == 16 ? alphas[q] : alphas[q] >> 8;
            Bytes& row = rows[static_cast<std::size_t>(y)];
            switch (colourType) {
            case PNG_COLOR_TYPE_PALETTE:
                PutBits(row, x, bitDepth, static_cast<unsigned>(q));
                break;
            case PNG_COLOR_TYPE_GRAY:
                PutBits(row, x, bitDepth, sample(c[0]) & maxValue);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                PutBits(row, 2 * x, bitDepth, sample(c[0]));
                PutBits(row, 2 * x + 1, bitDepth, alpha);
                break;
            default:
                for (int i = 0; i < 3; ++i) {
                    PutBits(row, channels * x + i, bitDepth, sample(c[i]));
                }
                if (channels == 4) {
                    PutBits(row, 4 * x + 3, bitDepth, alpha);
                }
                break;
            }
        }
    }
    // libpng reports errors by jumping back here. The vectors are built before this point, so a
    // jump skips none of their constructors or destructors, and the throw then releases them
    // normally.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("cannot make a PNG");
    }
    png_set_write_fn(png, &out, AppendToVector, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
                 bitDepth, colourType, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency must be set before png_write_info, which writes them ahead of the
    // image data.
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        std::array<png_color, 4> entries{};
        std::array<png_byte, 4> transparency{};
        for (std::size_t i = 0; i < 4; ++i) {
            entries[i] = {picture.colours[i][0], picture.colours[i][1], picture.colours[i][2]};
            transparency[i] = static_cast<png_byte>(alphas[i] >> 8);
        }
        png_set_PLTE(png, info, entries.data(), 4);
        png_set_tRNS(png, info, transparency.data(), 4, nullptr);
    }
    png_write_info(png, info);
    if (interlaced) {
        png_set_interlace_handling(png);
    }
    png_write_image(png, rowPointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Index values must stay below 16 for RLE4, where each one has to fit in half a byte.
Bytes EncodeRle(int width, int height, bool rle4, const std::function<std::uint8_t(int, int)>& index) {
    Bytes out;
    for (int stored = 0; stored < height; ++stored) {
        // BMP rows are stored from the bottom up, so the first stored row is y = height - 1.
        const int y = height - 1 - stored;
        int x = 0;
        while (x < width) {
            const std::uint8_t v = index(x, y);
            int run = 1;
            // The count is a single byte, so a run of 300 equal pixels is written as 255 and then
            // 45.
            while (x + run < width && run < 255 && index(x + run, y) == v) {
                ++run;
            }
            out.push_back(static_cast<std::uint8_t>(run));
            // An RLE4 run alternates between the two halves of its byte; equal halves, such as
            // 0x33 for index 3, give one solid colour.
            out.push_back(rle4 ? static_cast<std::uint8_t>((v << 4) | v) : v);
            x += run;
        }
        out.push_back(0);
        // 0, 0 ends a row and 0, 1 ends the picture; the last row gets only the latter.
        out.push_back(stored + 1 == height ? 1 : 0);
    }
    return out;
}

Rgb DecodedJpeg::At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

DecodedJpeg DecodeJpegBytes(const Bytes& jpeg) {
    DecodedJpeg decoded;
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsamp = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsamp, &colourspace) == 0) {
        Bytes rgb(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0) {
            // Filled in only after both the header and the pixels decode, so a failure leaves
            // width and height at 0 and subsamp at -1.
            decoded = {width, height, subsamp, std::move(rgb)};
        }
    }
    tjDestroy(handle);
    return decoded;
}

std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (std::isalnum(static_cast<unsigned char>(text[i]))) {
            out += text[i];
        } else if (text.compare(i, 3, "%2B") == 0) {
            // Skips two characters here and the third through the loop's own increment. Only
            // upper-case escapes match, so "%2b" is refused.
            out += '+', i += 2;
        } else if (text.compare(i, 3, "%2F") == 0) {
            out += '/', i += 2;
        } else if (text.compare(i, 3, "%3D") == 0) {
            out += '=', i += 2;
        } else {
            // A bare '+', '/' or '=' also ends here, so a payload that was left unescaped is
            // noticed.
            return {};
        }
    }
    return out;
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::abs(int{a[i]} - int{b[i]}) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace ovrano
