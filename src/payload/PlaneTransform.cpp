// Plane turning for the eight Exif orientations; see PlaneTransform.h.
#include "PlaneTransform.h"

#include <algorithm>
#include <cstring>

namespace ovrano {

namespace {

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
        const std::uint8_t* from = src + rowBytes - kBytes;
        for (int x = 0; x < plane.width; ++x, from -= kBytes, dst += kBytes) {
            std::memcpy(dst, from, kBytes);
        }
    }
}

// Orientations 5 to 8: shown row r is a stored column, and shown column c a stored row. Walking the
// stored rows in order and writing one sample into each shown row of the band reads the plane once
// per band, in the order it lies in memory.
template <int kBytes>
void CopySwappedRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount,
                     std::uint8_t* out, std::ptrdiff_t outStride) {
    // Stored column of shown row r: r for 5 and 6, width - 1 - r for 7 and 8. Shown column of stored
    // row y: y for 5 and 8, height - 1 - y for 6 and 7.
    const bool columnsFromRight =
        orientation == Orientation::Transversed || orientation == Orientation::Turned270;
    const bool rowsFromRight =
        orientation == Orientation::Turned90 || orientation == Orientation::Transversed;
    const int firstColumn = columnsFromRight ? plane.width - 1 - firstRow : firstRow;
    const std::ptrdiff_t columnStep = columnsFromRight ? -kBytes : kBytes;
    for (int y = 0; y < plane.height; ++y) {
        const int shownColumn = rowsFromRight ? plane.height - 1 - y : y;
        const std::uint8_t* src = plane.data + y * plane.stride + std::ptrdiff_t{firstColumn} * kBytes;
        std::uint8_t* dst = out + std::ptrdiff_t{shownColumn} * kBytes;
        for (int i = 0; i < rowCount; ++i, src += columnStep, dst += outStride) {
            if constexpr (kBytes == 1) {
                *dst = *src;
            } else {
                std::memcpy(dst, src, kBytes);
            }
        }
    }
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
