// Plane turning for the eight Exif orientations; see PlaneTransform.h.
#include "payload/image/PlaneTransform.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace ovrano {

namespace {

// Writes `count` samples from `src` on into `dst` in reverse order.
template <int kBytes> void ReverseSamples(const std::uint8_t* src, int count, std::uint8_t* dst) {
    int x = 0;
#if defined(__SSE2__)
    if constexpr (kBytes == 1) {
        // Sixteen bytes at a time: dwords reversed, then words within dwords, then bytes within words.
        for (; x + 16 <= count; x += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + count - 16 - x));
            v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), v);
        }
    }
#endif
    for (; x < count; ++x) {
        std::memcpy(dst + std::ptrdiff_t{x} * kBytes, src + std::ptrdiff_t{count - 1 - x} * kBytes, kBytes);
    }
}

// Orientations 2 to 4: each shown row is one stored row, reversed where left and right swap.
template <int kBytes>
void CopyKeptRows(const PlaneView& plane, bool mirror, bool flip, int firstRow, int rowCount,
                  std::uint8_t* out, std::ptrdiff_t outStride) {
    const std::size_t rowBytes = static_cast<std::size_t>(plane.width) * kBytes;
    for (int i = 0; i < rowCount; ++i) {
        const int row = flip ? plane.height - 1 - (firstRow + i) : firstRow + i;
        const std::uint8_t* src = plane.data + row * plane.stride;
        std::uint8_t* dst = out + i * outStride;
        if (!mirror) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        ReverseSamples<kBytes>(src, plane.width, dst);
    }
}

// Orientations 5 to 8: shown row r is a stored column, and shown column c a stored row.
struct SwappedAxes {
    const PlaneView& plane;
    int firstColumn;       // stored column of the band's first row
    bool columnsFromRight; // stored column of shown row r: width - 1 - r (7, 8) or r (5, 6)
    bool rowsFromRight;    // shown column of stored row y: height - 1 - y (6, 7) or y (5, 8)
    std::uint8_t* out;
    std::ptrdiff_t outStride;

    SwappedAxes(const PlaneView& p, Orientation o, int firstRow, std::uint8_t* o_out, std::ptrdiff_t stride)
        : plane(p), columnsFromRight(o == Orientation::Transversed || o == Orientation::Turned270),
          rowsFromRight(o == Orientation::Turned90 || o == Orientation::Transversed), out(o_out),
          outStride(stride) {
        firstColumn = columnsFromRight ? plane.width - 1 - firstRow : firstRow;
    }
    int Column(int bandRow) const { return columnsFromRight ? firstColumn - bandRow : firstColumn + bandRow; }
    int ShownColumn(int y) const { return rowsFromRight ? plane.height - 1 - y : y; }
};

// Band rows [r0, r1) from stored rows [y0, y1). Walking the stored rows in order and writing one
// sample into each band row reads the plane in the order it lies in memory.
template <int kBytes> void CopySwappedSamples(const SwappedAxes& a, int r0, int r1, int y0, int y1) {
    const std::ptrdiff_t step = a.columnsFromRight ? -kBytes : kBytes;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = a.plane.data + y * a.plane.stride + std::ptrdiff_t{a.Column(r0)} * kBytes;
        std::uint8_t* dst = a.out + r0 * a.outStride + std::ptrdiff_t{a.ShownColumn(y)} * kBytes;
        for (int r = r0; r < r1; ++r, src += step, dst += a.outStride) {
            std::memcpy(dst, src, kBytes);
        }
    }
}

#if defined(__SSE2__)
// Eight rows of eight bytes, `srcStep` apart, become eight rows of eight bytes, `dstStep` apart:
// row j of the output holds byte j of every input row, in input order.
void Transpose8x8(const std::uint8_t* src, std::ptrdiff_t srcStep, std::uint8_t* dst,
                  std::ptrdiff_t dstStep) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) {
        r[i] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i * srcStep));
    }
    const __m128i b0 = _mm_unpacklo_epi8(r[0], r[1]), b1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i b2 = _mm_unpacklo_epi8(r[4], r[5]), b3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i c0 = _mm_unpacklo_epi16(b0, b1), c1 = _mm_unpackhi_epi16(b0, b1);
    const __m128i c2 = _mm_unpacklo_epi16(b2, b3), c3 = _mm_unpackhi_epi16(b2, b3);
    const __m128i d[4] = {_mm_unpacklo_epi32(c0, c2), _mm_unpackhi_epi32(c0, c2), _mm_unpacklo_epi32(c1, c3),
                          _mm_unpackhi_epi32(c1, c3)};
    for (int i = 0; i < 4; ++i) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * i) * dstStep), d[i]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (2 * i + 1) * dstStep),
                         _mm_unpackhi_epi64(d[i], d[i]));
    }
}

// Whole 8x8 tiles of one-byte samples; the edges that fill no tile go sample by sample. Stored rows
// are read in the order that makes shown columns ascend, stored columns in the order of band rows.
void CopySwappedBytes(const SwappedAxes& a, int rowCount) {
    const int tileRows = rowCount / 8 * 8;
    const int tileHeight = a.plane.height / 8 * 8;
    const std::ptrdiff_t srcStep = a.rowsFromRight ? -a.plane.stride : a.plane.stride;
    const std::ptrdiff_t dstStep = a.columnsFromRight ? -a.outStride : a.outStride;
    for (int y = 0; y < tileHeight; y += 8) {
        const int firstStoredRow = a.rowsFromRight ? y + 7 : y;
        const int firstShownColumn = a.ShownColumn(firstStoredRow);
        // Rows a stride apart defeat the hardware's prefetcher; ask for the next tile's rows.
        if (y + 16 <= a.plane.height) {
            const std::uint8_t* ahead = a.plane.data + (y + 8) * a.plane.stride + a.Column(0) -
                                        (a.columnsFromRight ? rowCount - 1 : 0);
            for (int i = 0; i < 8; ++i) {
                _mm_prefetch(reinterpret_cast<const char*>(ahead + i * a.plane.stride), _MM_HINT_T0);
            }
        }
        for (int r = 0; r < tileRows; r += 8) {
            const int lowColumn = a.columnsFromRight ? a.Column(r + 7) : a.Column(r);
            const int firstBandRow = a.columnsFromRight ? r + 7 : r;
            Transpose8x8(a.plane.data + firstStoredRow * a.plane.stride + lowColumn, srcStep,
                         a.out + firstBandRow * a.outStride + firstShownColumn, dstStep);
        }
        CopySwappedSamples<1>(a, tileRows, rowCount, y, y + 8);
    }
    CopySwappedSamples<1>(a, 0, rowCount, tileHeight, a.plane.height);
}
#endif

template <int kBytes>
void CopySwappedRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount,
                     std::uint8_t* out, std::ptrdiff_t outStride) {
    const SwappedAxes axes(plane, orientation, firstRow, out, outStride);
#if defined(__SSE2__)
    if constexpr (kBytes == 1) {
        return CopySwappedBytes(axes, rowCount);
    }
#endif
    CopySwappedSamples<kBytes>(axes, 0, rowCount, 0, plane.height);
}

template <int kBytes>
void CopyRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount, std::uint8_t* out,
              std::ptrdiff_t outStride) {
    switch (orientation) {
    case Orientation::Upright:
        return CopyKeptRows<kBytes>(plane, false, false, firstRow, rowCount, out, outStride);
    case Orientation::Mirrored:
        return CopyKeptRows<kBytes>(plane, true, false, firstRow, rowCount, out, outStride);
    case Orientation::Turned180:
        return CopyKeptRows<kBytes>(plane, true, true, firstRow, rowCount, out, outStride);
    case Orientation::Flipped:
        return CopyKeptRows<kBytes>(plane, false, true, firstRow, rowCount, out, outStride);
    default:
        return CopySwappedRows<kBytes>(plane, orientation, firstRow, rowCount, out, outStride);
    }
}

} // namespace

void CopyShownRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount,
                   std::uint8_t* out, std::ptrdiff_t outStride) {
    if (plane.bytesPerSample == 3) {
        CopyRows<3>(plane, orientation, firstRow, rowCount, out, outStride);
    } else {
        CopyRows<1>(plane, orientation, firstRow, rowCount, out, outStride);
    }
}

} // namespace ovrano
