// The faceplugin descriptor: what it refuses to load, and on the face-api sample photos (skipped where
// the set-up has not fetched them or the model) that it tells one person from another.
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/Similarity.h"
#include "faced/engine/WeightFile.h"
#include "faced/engine/describe/OnnxDescriptor.h"
#include "payload/image/Decode.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <chrono>
#include <dlib/image_processing/shape_predictor.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ovrano::faced {

namespace {

// An engine whose detections no processor-time bound stops: what the tests find must not depend on the
// machine's speed (a sanitized build runs ten times slower). The bound has a test of its own.
std::unique_ptr<FaceEngine> UnboundedEngine(std::shared_ptr<const FaceModels> models) {
    return MakeDlibFaceEngine(std::move(models), kSmallFaceBudget, std::chrono::milliseconds::zero());
}

const std::string kModelDir = OVRANO_MODEL_DIR;
const std::string kFacepluginDir = OVRANO_FACEPLUGIN_DIR;

// Protocol buffer fields, enough to write a small ONNX model by hand.
void Varint(std::vector<std::uint8_t>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

void NumberField(std::vector<std::uint8_t>& out, int field, std::uint64_t value) {
    Varint(out, static_cast<std::uint64_t>(field) << 3);
    Varint(out, value);
}

void BytesField(std::vector<std::uint8_t>& out, int field, const std::vector<std::uint8_t>& bytes) {
    Varint(out, static_cast<std::uint64_t>(field) << 3 | 2);
    Varint(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void TextField(std::vector<std::uint8_t>& out, int field, const std::string& text) {
    BytesField(out, field, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A float tensor of this name and shape, as a graph's input or output.
std::vector<std::uint8_t> FloatValue(const std::string& name, const std::vector<int>& shape) {
    std::vector<std::uint8_t> dims;
    for (const int size : shape) {
        std::vector<std::uint8_t> dim;
        NumberField(dim, 1, static_cast<std::uint64_t>(size));
        BytesField(dims, 1, dim);
    }
    std::vector<std::uint8_t> tensor;
    NumberField(tensor, 1, 1); // float
    BytesField(tensor, 2, dims);
    std::vector<std::uint8_t> type;
    BytesField(type, 1, tensor);
    std::vector<std::uint8_t> value;
    TextField(value, 1, name);
    BytesField(value, 2, type);
    return value;
}

// A network that reads the face's input and gives every number of it back, flattened: loads and runs,
// but is no descriptor.
std::vector<std::uint8_t> FlatteningModel() {
    std::vector<std::uint8_t> node;
    TextField(node, 1, "input");
    TextField(node, 2, "output");
    TextField(node, 3, "flatten");
    TextField(node, 4, "Flatten");
    std::vector<std::uint8_t> graph;
    BytesField(graph, 1, node);
    TextField(graph, 2, "flat");
    BytesField(graph, 11, FloatValue("input", {1, 3, 112, 112}));
    BytesField(graph, 12, FloatValue("output", {1, 37632}));
    std::vector<std::uint8_t> opset;
    NumberField(opset, 2, 11);
    std::vector<std::uint8_t> model;
    NumberField(model, 1, 7);
    BytesField(model, 8, opset);
    BytesField(model, 7, graph);
    return model;
}

struct Refusal {
    const char* what;
    std::vector<std::uint8_t> bytes; // empty: no file at all
    bool pinnedDigest;               // else the digest of these bytes, so that they are read
    const char* says;
};

TEST(OnnxDescriptor, RefusesAModelItCannotUseNamingTheFile) {
    const TempDir dir;
    const std::vector<Refusal> cases = {
        {"missing", {}, true, "cannot read the descriptor model"},
        {"not the pinned file", {1, 2, 3}, true, "does not match its pinned SHA-256"},
        {"damaged", {0x08, 0x07, 0x3a, 0xff, 0x01, 0x0a}, false, "is not a descriptor network"},
        {"mis-shaped", FlatteningModel(), false, "gives 37632 numbers for a face, not 512"},
    };
    for (const Refusal& c : cases) {
        ModelFile file = FacepluginModelFile(dir.Path().string());
        file.path = (dir.Path() / (std::string(c.what) + ".onnx")).string();
        if (!c.bytes.empty()) {
            dir.Write(std::string(c.what) + ".onnx", c.bytes);
        }
        if (!c.pinnedDigest) {
            file.sha256 = Sha256Hex(c.bytes);
        }
        const auto loaded = OnnxDescriptor::Load(DefaultFileSystem(), file);
        ASSERT_FALSE(loaded) << c.what;
        EXPECT_NE(loaded.Error().find(c.says), std::string::npos) << c.what << ": " << loaded.Error();
        EXPECT_NE(loaded.Error().find(file.path), std::string::npos) << c.what << ": " << loaded.Error();
    }
}

// The descriptor aligns on five points that only 68 landmarks give: a 5-point landmark model (here one
// of no trees, which dlib reads as any other) is refused at load, with the reason.
TEST(OnnxDescriptor, IsRefusedWithLandmarksItCannotAlignBy) {
    if (!std::filesystem::exists(FacepluginModelFile(kFacepluginDir).path)) {
        GTEST_SKIP() << "no faceplugin model in " << kFacepluginDir;
    }
    const TempDir dir;
    const std::string path = (dir.Path() / "five_points.dat").string();
    {
        std::ofstream out(path, std::ios::binary);
        dlib::serialize(dlib::shape_predictor(dlib::zeros_matrix<float>(10, 1), {}, {}), out);
    }
    const auto models =
        FaceModels::Load(DefaultFileSystem(), path, FacepluginModelFile(kFacepluginDir), std::nullopt);
    ASSERT_FALSE(models);
    EXPECT_NE(models.Error().find("cannot align a face by 5 landmarks; it needs 68"), std::string::npos)
        << models.Error();
}

RgbImage Crop(const RgbImage& image, int left, int top, int width, int height) {
    RgbImage crop;
    crop.width = width;
    crop.height = height;
    crop.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const auto* from = &image.pixels[(static_cast<std::size_t>(top + y) * image.width + left) * 3];
        std::copy(from, from + width * 3, &crop.pixels[static_cast<std::size_t>(y) * width * 3]);
    }
    return crop;
}

RgbImage Sample(int n) {
    const auto bytes = ReadFileBytes(kModelDir + "/demo/sample" + std::to_string(n) + ".jpg");
    const auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
    return image.value_or(RgbImage{});
}

class FacepluginEngine : public testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(FacepluginModelFile(kFacepluginDir).path) ||
            !std::filesystem::exists(LandmarkWeightFiles(kModelDir).weightsPath) ||
            !std::filesystem::exists(kModelDir + "/demo/sample6.jpg")) {
            GTEST_SKIP() << "no faceplugin model in " << kFacepluginDir << " or no face-api files in "
                         << kModelDir;
        }
        auto models = FaceModels::Load(DefaultFileSystem(), LandmarkWeightFiles(kModelDir),
                                       FacepluginModelFile(kFacepluginDir), SsdWeightFiles(kModelDir));
        ASSERT_TRUE(models) << models.Error();
        EXPECT_EQ((*models)->Describer(), DescriptorKind::kFaceplugin);
        m_engine = UnboundedEngine(*models);
    }

    FaceDescriptor LargestFace(const RgbImage& image) {
        const auto faces = m_engine->FindFaces(image);
        EXPECT_FALSE(faces.empty());
        return faces.empty() ? FaceDescriptor{} : m_engine->Describe(image, faces.front());
    }

    std::unique_ptr<FaceEngine> m_engine;
};

// The demo pictures of scripts/demo-pictures.sh: one woman in two photos, another in a third.
TEST_F(FacepluginEngine, TellsOnePersonFromAnother) {
    const FaceDescriptor a = LargestFace(Crop(Sample(1), 1253, 36, 600, 700));
    const FaceDescriptor b = LargestFace(Crop(Sample(3), 847, 57, 600, 700));
    const FaceDescriptor other = LargestFace(Crop(Sample(6), 77, 322, 600, 700));
    for (const FaceDescriptor* descriptor : {&a, &b, &other}) {
        EXPECT_EQ(descriptor->kind, DescriptorKind::kFaceplugin);
        ASSERT_EQ(descriptor->values.size(), 512u);
        double squares = 0;
        for (const float value : descriptor->values) {
            squares += static_cast<double>(value) * value;
        }
        EXPECT_NEAR(squares, 1.0, 1e-4);
    }
    EXPECT_LT(DescriptorDistance(a, b), kFacepluginMatchDistance);
    EXPECT_GT(DescriptorDistance(a, other), kFacepluginMatchDistance);
    EXPECT_GT(DescriptorDistance(b, other), kFacepluginMatchDistance);
}

// Each engine runs a network of its own: two engines describe one face alike, at the same time.
TEST_F(FacepluginEngine, EnginesOverOneModelDescribeAlike) {
    const RgbImage face = Crop(Sample(1), 1253, 36, 600, 700);
    const FaceDescriptor first = LargestFace(face);
    auto models = FaceModels::Load(DefaultFileSystem(), LandmarkWeightFiles(kModelDir),
                                   FacepluginModelFile(kFacepluginDir), std::nullopt);
    ASSERT_TRUE(models) << models.Error();
    const auto second = UnboundedEngine(*models);
    const auto faces = second->FindFaces(face);
    ASSERT_FALSE(faces.empty());
    EXPECT_LT(DescriptorDistance(first, second->Describe(face, faces.front())), 1e-4);
}

} // namespace

} // namespace ovrano::faced
