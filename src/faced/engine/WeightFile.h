// Reading of the face descriptor network's weights as the face-api package ships them: a TensorFlow.js
// weights manifest (JSON) that lists the tensors, and one binary file that holds their data
// concatenated in the manifest's order, each tensor either plain little-endian float32 or int32, or
// quantised (uint8 or uint16 values q standing for q * scale + min).
#pragma once

#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrano::faced {

struct WeightTensor {
    std::string name;
    std::vector<int> shape;
    std::vector<float> values; // row-major in the order of shape; int32 tensors converted
};

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

// Why a model file could not be opened, for a load's failure: "cannot open " + what, then the system's
// reason ("No such file or directory"), or the file system's status where it gives no error number.
std::string CannotOpen(const std::string& what, const OpenedFile& opened);

// Parses a manifest with one weight group (alone, or as the weightsManifest of a graph model) and the bytes
// of its weights file. Fails when the manifest is not of that form, names a dtype other than float32/int32 or
// a quantisation other than uint8/uint16, or when the byte count differs from what the manifest describes.
Expected<std::vector<WeightTensor>> ParseWeights(std::string_view manifestJson,
                                                 std::span<const std::uint8_t> weightBytes);

struct WeightFiles {
    std::string manifestPath;
    std::string weightsPath;
    // Expected SHA-256 of each file (hex); a file that differs is refused before it is parsed.
    std::string manifestSha256;
    std::string weightsSha256;
};

// Reads, checks and parses both files. Fails on a file that cannot be read, a digest mismatch or any
// failure of ParseWeights; the message names the file.
Expected<std::vector<WeightTensor>> LoadWeights(FileSystem& fileSystem, const WeightFiles& files);

// The same, keeping the manifest's text: a graph model describes its network there.
struct LoadedModel {
    std::string manifest;
    std::vector<WeightTensor> tensors;
};
Expected<LoadedModel> LoadModel(FileSystem& fileSystem, const WeightFiles& files);

// Conv filters stored as [kh, kw, in, out] rearranged as (out, in, kh, kw), the layout dlib's conv
// layers use. Fails when the tensor is not four-dimensional.
Expected<std::vector<float>> FiltersToOutInRowCol(const WeightTensor& filters);

} // namespace ovrano::faced
