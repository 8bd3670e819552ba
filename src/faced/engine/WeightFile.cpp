/*
 * Turns a manifest and a weights file into named float tensors. Loading reads both files whole,
 * compares their digests with the expected ones and only then parses, so nothing of a file that
 * differs reaches the JSON parser. Parsing walks the manifest's entries in order with one running
 * byte offset, which ties each tensor to its data; that order must therefore be kept, and the
 * offset must end exactly at the end of the data. Failures travel up as messages, gaining a path
 * or tensor name on the way.
 */
#include "faced/engine/WeightFile.h"

#include "platform/JsonPtr.h"

#include <cstring>
#include <limits>
#include <memory>
#include <sodium.h>

namespace ovrano::faced {

namespace {

// Far above the real files (6 MB and 20 kB); keeps a wrong path such as a device from being read whole.
constexpr std::size_t kMaxWeightFileBytes = 256u << 20;
// Bounds the running element count in ParseTensor: a product of two factors of at most 2^28 is at
// most 2^56, so the 64-bit multiplication cannot wrap before the check sees it.
constexpr std::uint64_t kMaxTensorElements = 1u << 28;

Expected<std::vector<std::uint8_t>> ReadWholeFile(FileSystem& fileSystem, const std::string& path) {
    const OpenedFile opened = fileSystem.OpenForReading(path, kMaxWeightFileBytes, AtLink::kFollow);
    if (opened.status == FsStatus::kTooLarge) {
        return Failure{path + " is larger than any weights file"};
    }
    if (opened.status != FsStatus::kOk) {
        return Failure{CannotOpen(path, opened)};
    }
    std::vector<std::uint8_t> bytes(opened.file->Size());
    if (opened.file->ReadAt(0, bytes) != FsStatus::kOk) {
        return Failure{"cannot read " + path};
    }
    return bytes;
}

// Reads one tensor at `offset` and moves `offset` past its data, on success only. The caller must
// pass an offset no greater than bytes.size(); starting from 0, the size check below keeps that
// true for the next entry.
Expected<WeightTensor> ParseTensor(const cJSON* entry, std::span<const std::uint8_t> bytes,
                                   std::size_t& offset) {
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(entry, "name");
    const cJSON* shape = cJSON_GetObjectItemCaseSensitive(entry, "shape");
    const cJSON* dtype = cJSON_GetObjectItemCaseSensitive(entry, "dtype");
    if (!cJSON_IsString(name) || !cJSON_IsArray(shape) || !cJSON_IsString(dtype)) {
        return Failure{"manifest entry without name, shape or dtype"};
    }
    WeightTensor tensor;
    tensor.name = name->valuestring;
    // Graph constants come as int32; they are read as numbers like the rest.
    const bool integer = std::strcmp(dtype->valuestring, "int32") == 0;
    if (!integer && std::strcmp(dtype->valuestring, "float32") != 0) {
        return Failure{tensor.name + ": unsupported dtype " + dtype->valuestring};
    }
    // Starting at 1 makes an empty shape a scalar with one element, while a dimension of 0 gives a
    // tensor without values that takes no bytes.
    std::uint64_t count = 1;
    const cJSON* dim = nullptr;
    cJSON_ArrayForEach(dim, shape) {
        // The range is tested before the cast, since converting a double outside int's range is
        // undefined. The comparison after it rejects fractions: 2.5 becomes 2, which differs.
        if (!cJSON_IsNumber(dim) || dim->valuedouble < 0 || dim->valuedouble > kMaxTensorElements ||
            dim->valuedouble != static_cast<double>(static_cast<int>(dim->valuedouble))) {
            return Failure{tensor.name + ": bad shape"};
        }
        tensor.shape.push_back(static_cast<int>(dim->valuedouble));
        count *= static_cast<std::uint64_t>(tensor.shape.back());
        if (count > kMaxTensorElements) {
            return Failure{tensor.name + ": tensor too large"};
        }
    }

    // Without a quantization entry the data are plain four-byte values. With one, its own dtype
    // sets the stored width, and the entry's outer dtype no longer affects the decoding.
    std::size_t elementBytes = 4;
    double scale = 1;
    double minimum = 0;
    const cJSON* quantization = cJSON_GetObjectItemCaseSensitive(entry, "quantization");
    if (quantization != nullptr) {
        const cJSON* qtype = cJSON_GetObjectItemCaseSensitive(quantization, "dtype");
        const cJSON* qscale = cJSON_GetObjectItemCaseSensitive(quantization, "scale");
        const cJSON* qmin = cJSON_GetObjectItemCaseSensitive(quantization, "min");
        if (!cJSON_IsString(qtype) || !cJSON_IsNumber(qscale) || !cJSON_IsNumber(qmin)) {
            return Failure{tensor.name + ": incomplete quantization"};
        }
        if (std::strcmp(qtype->valuestring, "uint8") == 0) {
            elementBytes = 1;
        } else if (std::strcmp(qtype->valuestring, "uint16") == 0) {
            elementBytes = 2;
        } else {
            return Failure{tensor.name + ": unsupported quantization " + qtype->valuestring};
        }
        scale = qscale->valuedouble;
        minimum = qmin->valuedouble;
    }

    const std::uint64_t size = count * elementBytes;
    // Subtracting on the right avoids a sum that could wrap, and relies on offset never exceeding
    // bytes.size(). With 100 bytes and offset 90, a uint8 tensor of 10 elements fits and one of 11
    // fails.
    if (size > bytes.size() - offset) {
        return Failure{"weights file ends inside " + tensor.name};
    }
    const std::uint8_t* data = bytes.data() + offset;
    tensor.values.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < tensor.values.size(); ++i) {
        if (elementBytes == 4 && integer) {
            std::int32_t value = 0;
            // Copied rather than read through a pointer, because a preceding uint8 or uint16
            // tensor can leave the data at an address not aligned for four-byte values.
            std::memcpy(&value, data + 4 * i, 4);
            tensor.values[i] = static_cast<float>(value);
        } else if (elementBytes == 4) {
            // The files are little-endian, as is every machine this runs on.
            std::memcpy(&tensor.values[i], data + 4 * i, 4);
        } else if (elementBytes == 2) {
            // The low byte comes first: bytes 0x34, 0x12 give 0x1234, or 4660. With scale 0.5 and
            // minimum -10 that becomes 2320.
            const unsigned q = data[2 * i] | (data[2 * i + 1] << 8);
            tensor.values[i] = static_cast<float>(q * scale + minimum);
        } else {
            tensor.values[i] = static_cast<float>(data[i] * scale + minimum);
        }
    }
    offset += static_cast<std::size_t>(size);
    return tensor;
}

} // namespace

// The system's error number wins over the status when there is one, as it gives the more exact
// reason.
std::string CannotOpen(const std::string& what, const OpenedFile& opened) {
    std::string reason;
    if (opened.error != 0) {
        reason = std::strerror(opened.error);
    } else {
        switch (opened.status) {
        case FsStatus::kNotFound:
            reason = "not found";
            break;
        case FsStatus::kAccessDenied:
            reason = "access denied";
            break;
        case FsStatus::kTooLarge:
            reason = "too large";
            break;
        default:
            reason = "not a readable file";
            break;
        }
    }
    return "cannot open " + what + ": " + reason;
}

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // Two digits for each of the 32 digest bytes, plus the terminating zero that sodium_bin2hex
    // writes: 65 characters.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

Expected<std::vector<WeightTensor>> ParseWeights(std::string_view manifestJson,
                                                 std::span<const std::uint8_t> weightBytes) {
    JsonPtr root(cJSON_ParseWithLength(manifestJson.data(), manifestJson.size()));
    if (!root) {
        return Failure{"manifest is not JSON"};
    }
    // A graph model carries its manifest beside the graph.
    const cJSON* groups = cJSON_IsObject(root.get())
                              ? cJSON_GetObjectItemCaseSensitive(root.get(), "weightsManifest")
                              : root.get();
    // One group only, because the offsets count through a single weights file. An object without
    // weightsManifest yields a null pointer here, which cJSON_IsArray rejects.
    if (!cJSON_IsArray(groups) || cJSON_GetArraySize(groups) != 1) {
        return Failure{"manifest must hold exactly one weight group"};
    }
    const cJSON* weights = cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(groups, 0), "weights");
    if (!cJSON_IsArray(weights)) {
        return Failure{"manifest group without weights"};
    }
    std::vector<WeightTensor> tensors;
    std::size_t offset = 0;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, weights) {
        auto tensor = ParseTensor(entry, weightBytes, offset);
        if (!tensor) {
            return Failure{tensor.Error()};
        }
        tensors.push_back(std::move(*tensor));
    }
    // ParseTensor already stops at data that are too short, so this catches bytes left over, a
    // sign that the manifest and the data do not belong together.
    if (offset != weightBytes.size()) {
        return Failure{"weights file holds " + std::to_string(weightBytes.size()) +
                       " bytes, the manifest describes " + std::to_string(offset)};
    }
    return tensors;
}

Expected<LoadedModel> LoadModel(FileSystem& fileSystem, const WeightFiles& files) {
    // Must precede the hashing below. Calling it again for another model is harmless: it then
    // returns 1, and only a negative result is a failure.
    if (sodium_init() < 0) {
        return Failure{"libsodium cannot start"};
    }
    auto manifest = ReadWholeFile(fileSystem, files.manifestPath);
    if (!manifest) {
        return Failure{manifest.Error()};
    }
    auto weights = ReadWholeFile(fileSystem, files.weightsPath);
    if (!weights) {
        return Failure{weights.Error()};
    }
    // The digest is taken from the bytes in memory that are parsed later, so a change on disk
    // after reading has no effect. The comparison is of text, so the expected digest must be in
    // lower case.
    if (Sha256Hex(*manifest) != files.manifestSha256) {
        return Failure{files.manifestPath + " does not match its pinned SHA-256; refusing it"};
    }
    if (Sha256Hex(*weights) != files.weightsSha256) {
        return Failure{files.weightsPath + " does not match its pinned SHA-256; refusing it"};
    }
    LoadedModel model;
    model.manifest.assign(manifest->begin(), manifest->end());
    auto tensors = ParseWeights(model.manifest, *weights);
    if (!tensors) {
        return Failure{files.manifestPath + ": " + tensors.Error()};
    }
    model.tensors = std::move(*tensors);
    return model;
}

Expected<std::vector<WeightTensor>> LoadWeights(FileSystem& fileSystem, const WeightFiles& files) {
    auto model = LoadModel(fileSystem, files);
    if (!model) {
        return Failure{model.Error()};
    }
    // The move is needed: a member of a local object is not moved implicitly on return, and the
    // tensors would be copied.
    return std::move(model->tensors);
}

Expected<std::vector<float>> FiltersToOutInRowCol(const WeightTensor& filters) {
    if (filters.shape.size() != 4) {
        return Failure{filters.name + ": filters must have four dimensions"};
    }
    const std::size_t rows = filters.shape[0];
    const std::size_t cols = filters.shape[1];
    const std::size_t ins = filters.shape[2];
    const std::size_t outs = filters.shape[3];
    std::vector<float> result(filters.values.size());
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            for (std::size_t i = 0; i < ins; ++i) {
                for (std::size_t o = 0; o < outs; ++o) {
                    // Both indices are row-major, each over its own order of dimensions. For shape
                    // [3, 3, 2, 4] and r=1, c=2, i=1, o=3, the value at ((1*3+2)*2+1)*4+3 = 47
                    // goes to ((3*2+1)*3+1)*3+2 = 68.
                    result[((o * ins + i) * rows + r) * cols + c] =
                        filters.values[((r * cols + c) * ins + i) * outs + o];
                }
            }
        }
    }
    return result;
}

} // namespace ovrano::faced
