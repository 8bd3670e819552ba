/*
 * Reads neural network weights from a JSON manifest, which gives each tensor's name, shape and
 * number type, and a binary file with their bytes one after another. IndexedFilters, kManifest and
 * Weights describe the same three small tensors and must be changed together. The tests parse them
 * from memory, spoil them one way at a time, then write them to disk, where LoadWeights also
 * compares digests. The last tests use the real model files and are skipped where the weights are
 * absent.
 */
#include "faced/engine/ModelCatalogue.h"
#include "faced/engine/WeightFile.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>

namespace ovrano::faced {

namespace {

// Copies the floats as they lie in memory, four bytes each, so they have the byte order of the
// machine that runs the test.
std::vector<std::uint8_t> FloatBytes(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// Filters [kh=2, kw=3, in=2, out=2] whose value tells its own indices: 1000 kh + 100 kw + 10 in + out.
std::vector<float> IndexedFilters() {
    std::vector<float> values;
    // The output index runs fastest, as the shape's order asks. Row 1, column 2, in 0, out 1 holds
    // 1201 and stands at place ((1 * 3 + 2) * 2 + 0) * 2 + 1 = 21.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 2; ++i)
                for (int o = 0; o < 2; ++o)
                    values.push_back(1000.0f * r + 100.0f * c + 10.0f * i + o);
    return values;
}

// A quantised entry names two types: the inner one is how the numbers are stored, the outer one
// what they become, as stored * scale + min. The three tensors take 96 + 2 + 4 = 102 bytes.
constexpr char kManifest[] = R"([{"paths": ["w.bin"], "weights": [
  {"name": "conv/filters", "shape": [2, 3, 2, 2], "dtype": "float32"},
  {"name": "conv/bias", "shape": [2], "dtype": "float32",
   "quantization": {"dtype": "uint8", "scale": 0.5, "min": -1.0}},
  {"name": "fc", "shape": [2, 1], "dtype": "float32",
   "quantization": {"dtype": "uint16", "scale": 0.001, "min": 2.0}}
]}])";

std::vector<std::uint8_t> Weights() {
    std::vector<std::uint8_t> bytes = FloatBytes(IndexedFilters());
    Append(bytes, {0, 7});             // bias: -1.0, 2.5
    // Low byte first: 0x2710 is 10000, and 10000 * 0.001 + 2.0 = 12.0.
    Append(bytes, {0x10, 0x27, 0, 0}); // fc: 10000 -> 12.0, 0 -> 2.0
    return bytes;
}

TEST(WeightFile, ReadsFloatAndQuantisedTensorsInManifestOrder) {
    const auto tensors = ParseWeights(kManifest, Weights());
    ASSERT_TRUE(tensors) << tensors.Error();
    ASSERT_EQ(tensors->size(), 3u);
    EXPECT_EQ((*tensors)[0].name, "conv/filters");
    EXPECT_EQ((*tensors)[0].shape, (std::vector<int>{2, 3, 2, 2}));
    EXPECT_EQ((*tensors)[0].values, IndexedFilters());
    EXPECT_EQ((*tensors)[1].values, (std::vector<float>{-1.0f, 2.5f}));
    ASSERT_EQ((*tensors)[2].values.size(), 2u);
    // Compared with a tolerance because 0.001 has no exact binary value; the bias above, with a
    // scale of 0.5, can be compared exactly.
    EXPECT_FLOAT_EQ((*tensors)[2].values[0], 12.0f);
    EXPECT_FLOAT_EQ((*tensors)[2].values[1], 2.0f);
}

TEST(WeightFile, ReadsTheManifestOfAGraphModelBesideItsGraph) {
    const std::string graphModel = R"({"format": "graph-model", "modelTopology": {"node": []},
      "weightsManifest": )" + std::string(kManifest) +
                                   "}";
    const auto tensors = ParseWeights(graphModel, Weights());
    ASSERT_TRUE(tensors) << tensors.Error();
    ASSERT_EQ(tensors->size(), 3u);
    EXPECT_EQ((*tensors)[0].values, IndexedFilters());
    // Without weightsManifest there is nothing that says how to cut up the bytes, so the object is
    // refused.
    EXPECT_FALSE(ParseWeights(R"({"format": "graph-model"})", Weights()));
}

TEST(WeightFile, ReadsInt32ConstantsAsNumbers) {
    constexpr char manifest[] = R"([{"paths": ["w.bin"], "weights": [
      {"name": "size", "shape": [2], "dtype": "int32"},
      {"name": "count", "shape": [], "dtype": "int32", "quantization": {"dtype": "uint8", "scale": 1, "min": 5118}}
    ]}])";
    // Low byte first: 0, 2, 0, 0 is 512, and four times 0xFF is -1. The ninth byte is the
    // quantised count, 0 * 1 + 5118; its empty shape means a single number, not none.
    const std::vector<std::uint8_t> bytes = {0, 2, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    const auto tensors = ParseWeights(manifest, bytes);
    ASSERT_TRUE(tensors) << tensors.Error();
    ASSERT_EQ(tensors->size(), 2u);
    EXPECT_EQ((*tensors)[0].values, (std::vector<float>{512.0f, -1.0f}));
    EXPECT_TRUE((*tensors)[1].shape.empty());
    EXPECT_EQ((*tensors)[1].values, (std::vector<float>{5118.0f}));
}

TEST(WeightFile, FiltersGoFromRowColInOutToOutInRowCol) {
    const auto tensors = ParseWeights(kManifest, Weights());
    ASSERT_TRUE(tensors) << tensors.Error();
    const auto oihw = FiltersToOutInRowCol((*tensors)[0]);
    ASSERT_TRUE(oihw) << oihw.Error();
    ASSERT_EQ(oihw->size(), 24u);
    // The same number must be found under the new order. Out 1, in 0, row 1, column 2 is now at
    // ((1 * 2 + 0) * 2 + 1) * 3 + 2 = 17 and still holds 1201, which stood at 21 in the file.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 2; ++i)
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ((*oihw)[((o * 2 + i) * 2 + r) * 3 + c],
                              1000.0f * r + 100.0f * c + 10.0f * i + o)
                        << "out " << o << " in " << i << " row " << r << " col " << c;

    EXPECT_FALSE(FiltersToOutInRowCol((*tensors)[1])) << "a bias has no filter layout";
}

struct BadWeightsCase {
    const char* what;
    std::string manifest;
    std::vector<std::uint8_t> weights;
};

// Prints the description alone, so a failure does not dump the manifest and all the weights.
void PrintTo(const BadWeightsCase& c, std::ostream* os) {
    *os << c.what;
}

class BadWeights : public testing::TestWithParam<BadWeightsCase> {};

TEST_P(BadWeights, AreRefusedWithAMessage) {
    const auto tensors = ParseWeights(GetParam().manifest, GetParam().weights);
    ASSERT_FALSE(tensors);
    EXPECT_FALSE(tensors.Error().empty());
}

// Takes the bytes by value, so the caller's copy stays whole. drop must not be greater than their
// number, or the subtraction wraps round.
std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> bytes, std::size_t drop) {
    bytes.resize(bytes.size() - drop);
    return bytes;
}

// Changes the first match only. The text must occur: otherwise find gives npos and replace throws
// std::out_of_range, so rewording kManifest can break the cases below.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    WeightFile, BadWeights,
    testing::Values(
        BadWeightsCase{"weights cut short", kManifest, Cut(Weights(), 1)},
        BadWeightsCase{"bytes left over", kManifest,
                       [] {
                           auto w = Weights();
                           // One byte more than the 102 the manifest accounts for. Leftover bytes
                           // are refused just as missing ones are.
                           w.push_back(0);
                           return w;
                       }()},
        BadWeightsCase{"not JSON", "[{", Weights()},
        BadWeightsCase{"two groups", "[{\"weights\": []}, {\"weights\": []}]", {}},
        BadWeightsCase{"other dtype", Replace(kManifest, "\"float32\"}", "\"bool\"}"), Weights()},
        BadWeightsCase{"other quantisation", Replace(kManifest, "\"uint16\"", "\"float16\""), Weights()},
        BadWeightsCase{"negative dimension", Replace(kManifest, "[2, 1]", "[2, -1]"), Weights()},
        BadWeightsCase{"entry without shape", Replace(kManifest, "\"shape\": [2], ", ""), Weights()}),
    [](const testing::TestParamInfo<BadWeightsCase>& info) {
        std::string name = info.param.what;
        // GoogleTest takes only letters, digits and underscores in these names, so "not JSON"
        // becomes "not_JSON". Names must also be unique, so two descriptions may not differ only
        // in punctuation.
        for (char& c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

class WeightFilesOnDisk : public testing::Test {
protected:
    void SetUp() override {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // any test loads it.
        std::ofstream(m_dir.Path() / "m.json", std::ios::binary) << kManifest;
        const auto weights = Weights();
        std::ofstream(m_dir.Path() / "w.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(weights.data()),
                   static_cast<std::streamsize>(weights.size()));
        m_files.manifestPath = (m_dir.Path() / "m.json").string();
        m_files.weightsPath = (m_dir.Path() / "w.bin").string();
        // strlen leaves out the closing zero byte, which the stream above did not write either;
        // with sizeof the digest would not match the file.
        m_files.manifestSha256 =
            Sha256Hex({reinterpret_cast<const std::uint8_t*>(kManifest), std::strlen(kManifest)});
        m_files.weightsSha256 = Sha256Hex(weights);
    }

    TempDir m_dir;
    WeightFiles m_files;
};

TEST_F(WeightFilesOnDisk, LoadWhenBothDigestsMatch) {
    const auto tensors = LoadWeights(DefaultFileSystem(), m_files);
    ASSERT_TRUE(tensors) << tensors.Error();
    EXPECT_EQ(tensors->size(), 3u);
}

TEST_F(WeightFilesOnDisk, RefuseAFileWhoseDigestDiffers) {
    WeightFiles wrongWeights = m_files;
    // Changes one digit to another that is sure to differ, and keeps the digest's length and form.
    wrongWeights.weightsSha256[0] = wrongWeights.weightsSha256[0] == '0' ? '1' : '0';
    const auto refused = LoadWeights(DefaultFileSystem(), wrongWeights);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Error().find("w.bin"), std::string::npos) << refused.Error();
    EXPECT_NE(refused.Error().find("SHA-256"), std::string::npos) << refused.Error();

    WeightFiles wrongManifest = m_files;
    // Again 64 hex digits, so that the comparison is what fails and not the form of the digest.
    wrongManifest.manifestSha256 = std::string(64, 'a');
    EXPECT_FALSE(LoadWeights(DefaultFileSystem(), wrongManifest));
}

TEST_F(WeightFilesOnDisk, RefuseAChangedByteEvenWithTheSameLength) {
    // Opening for both reading and writing keeps the content; std::ios::out alone would empty the
    // file first.
    std::fstream file(m_files.weightsPath, std::ios::in | std::ios::out | std::ios::binary);
    // Byte 5 lies inside the second float. The file would still parse, so only the digest can give
    // the change away.
    file.seekp(5);
    file.put('\x7F');
    // Closed before loading, so that the changed byte has left the stream's buffer.
    file.close();
    EXPECT_FALSE(LoadWeights(DefaultFileSystem(), m_files));
}

TEST_F(WeightFilesOnDisk, MissingFileIsAnErrorWithTheSystemsReason) {
    std::filesystem::remove(m_files.weightsPath);
    const auto missing = LoadWeights(DefaultFileSystem(), m_files);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Error(), "cannot open " + m_files.weightsPath + ": No such file or directory");

    WeightFiles underAFile = m_files;
    // The path now goes through a regular file as if it were a folder, which the system reports
    // with a different reason than a missing file.
    underAFile.manifestPath += "/m.json";
    const auto notAFolder = LoadWeights(DefaultFileSystem(), underAFile);
    ASSERT_FALSE(notAFolder);
    EXPECT_EQ(notAFolder.Error(), "cannot open " + underAFile.manifestPath + ": Not a directory");
}

TEST(Sha256Hex, KnownDigest) {
    const std::string abc = "abc";
    EXPECT_EQ(Sha256Hex({reinterpret_cast<const std::uint8_t*>(abc.data()), abc.size()}),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FaceApiWeights, PinnedSsdFilesLoadAndRefuseACutCopy) {
    const std::string dir = OVRANO_MODEL_DIR;
    const WeightFiles files = SsdWeightFiles(dir);
    if (!std::filesystem::exists(files.weightsPath)) {
        GTEST_SKIP() << "no SSD weights in " << dir;
    }
    const auto tensors = LoadWeights(DefaultFileSystem(), files);
    ASSERT_TRUE(tensors) << tensors.Error();
    // The order matters below: the last tensor is the one that loses bytes when the file is cut.
    EXPECT_EQ(tensors->back().name, "Output/extra_dim");

    // The manifest with its weights cut short: refused by the parser, not read past the end.
    const auto manifest = ReadFileBytes(files.manifestPath);
    auto weights = ReadFileBytes(files.weightsPath);
    ASSERT_TRUE(manifest && weights);
    weights->resize(weights->size() - 100);
    // ParseWeights is given the bytes directly, past the digest check in LoadWeights, which would
    // otherwise refuse the cut copy first.
    const auto cut = ParseWeights(
        std::string_view(reinterpret_cast<const char*>(manifest->data()), manifest->size()), *weights);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.Error().find("Output/extra_dim"), std::string::npos) << cut.Error();
}

TEST(FaceApiWeights, PinnedFilesLoadAsTheNetworksTensors) {
    const std::string dir = OVRANO_MODEL_DIR;
    if (!std::filesystem::exists(dir + "/model/face_recognition_model.bin")) {
        GTEST_SKIP() << "no face-api files in " << dir;
    }
    const auto tensors = LoadWeights(DefaultFileSystem(), FaceApiWeightFiles(dir));
    ASSERT_TRUE(tensors) << tensors.Error();
    // The count together with the first and last names shows that the manifest was read from end
    // to end and in its order.
    ASSERT_EQ(tensors->size(), 117u);
    EXPECT_EQ(tensors->front().name, "conv32_down/conv/filters");
    EXPECT_EQ(tensors->front().shape, (std::vector<int>{7, 7, 3, 32}));
    EXPECT_EQ(tensors->back().name, "fc");
    EXPECT_EQ(tensors->back().shape, (std::vector<int>{256, 128}));
}

} // namespace

} // namespace ovrano::faced
