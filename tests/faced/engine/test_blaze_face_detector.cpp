// The BlazeFace detector: its anchors and the decoding of a face from an anchor's values, the graph
// interpreter on a small made-up graph (the way from its outputs to faces in picture pixels, and every
// reason to refuse a model, from disk), then the real model, where fetched, on a darkened face.
#include "faced/engine/BlazeFaceDetector.h"
#include "faced/engine/ModelCatalogue.h"
#include "payload/encoding/Base64.h"
#include "payload/image/Decode.h"
#include "platform/FileSystem.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <random>

namespace ovrano::faced {

namespace {

// Anchors run cell by cell along each row, with a cell's own anchors next to each other, the 16 x
// 16 map before the 8 x 8 one: 16 * 16 * 2 + 8 * 8 * 6 = 896. An anchor sits in the middle of its
// cell, so its centre is (column + 0.5) * cell size.
TEST(BlazeFaceAnchors, CoverBothMapsCellByCellInTheOutputsOrder) {
    const std::vector<BlazeFacePoint> anchors = BlazeFaceAnchors();
    // Stops the test here on a wrong count, since the table below indexes up to 895.
    ASSERT_EQ(anchors.size(), kBlazeFaceAnchorCount);
    struct Case {
        std::size_t index;
        double x;
        double y;
    };
    // Index 32 is cell 16 of the first map, so row 1, column 0, and y = 1.5 * 16 = 24. Index 518
    // is 6 past the start of the second map, so its cell 1, and x = 1.5 * 32 = 48.
    const Case cases[] = {
        {0, 8, 8},       {1, 8, 8},     // the 16 x 16 map: two anchors a cell of 16 px
        {2, 24, 8},      {32, 8, 24},   // the next cell along, the next row
        {511, 248, 248},                // its last
        {512, 16, 16},   {517, 16, 16}, // the 8 x 8 map: six anchors a cell of 32 px
        {518, 48, 16},   {512 + 6 * 8, 16, 48},
        {895, 240, 240},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(anchors[c.index].x, c.x) << c.index;
        EXPECT_DOUBLE_EQ(anchors[c.index].y, c.y) << c.index;
    }
}

// The 16 values are the centre's offset, the width and height, then six keypoints as x, y pairs.
// They are already in pixels: the decoding adds them to the anchor and does not scale them by an
// anchor size.
TEST(BlazeFaceDecoding, OffsetsFromTheAnchorSizesAsTheyAre) {
    struct Case {
        const char* what;
        BlazeFacePoint anchor;
        // A shorter list in the table leaves the rest of the array zero, so the first case has a
        // box of no size with its keypoints on the anchor.
        std::array<float, kBlazeFaceValues> values;
        double left, top, right, bottom;
        // Keypoints are offset from the anchor, not from the moved box centre. In the second case
        // the centre is (104, 48), which gives the box 84 to 124 by 38 to 58, while the first
        // keypoint is (100 + 1, 50 + 2).
        BlazeFacePoint firstKeypoint, lastKeypoint;
    };
    // The last case moves the centre to (0, 0) with a size of 16, so the box starts at -8:
    // decoding does not clip a box to the picture.
    const Case cases[] = {
        {"nothing but the anchor", {100, 50}, {}, 100, 50, 100, 50, {100, 50}, {100, 50}},
        // Wider than high, so that a mix-up of the axes shows.
        {"moved and sized",
         {100, 50},
         {4, -2, 40, 20, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, -30, 7},
         84,
         38,
         124,
         58,
         {101, 52},
         {70, 57}},
        {"at the picture's corner", {8, 8}, {-8, -8, 16, 16}, -8, -8, 8, 8, {8, 8}, {8, 8}},
    };
    for (const Case& c : cases) {
        const BlazeFaceFace face = DecodeBlazeFace(c.anchor, c.values, 0.75f);
        EXPECT_DOUBLE_EQ(face.left, c.left) << c.what;
        EXPECT_DOUBLE_EQ(face.top, c.top) << c.what;
        EXPECT_DOUBLE_EQ(face.right, c.right) << c.what;
        EXPECT_DOUBLE_EQ(face.bottom, c.bottom) << c.what;
        EXPECT_DOUBLE_EQ(face.keypoints.front().x, c.firstKeypoint.x) << c.what;
        EXPECT_DOUBLE_EQ(face.keypoints.front().y, c.firstKeypoint.y) << c.what;
        EXPECT_DOUBLE_EQ(face.keypoints.back().x, c.lastKeypoint.x) << c.what;
        EXPECT_DOUBLE_EQ(face.keypoints.back().y, c.lastKeypoint.y) << c.what;
        EXPECT_FLOAT_EQ(face.score, 0.75f) << c.what;
    }
}

// A made-up graph with the real one's inputs, outputs and kinds of nodes. Its filters are zero, so each
// output is its bias: every anchor of the 16 x 16 map's first kind scores sigmoid(3) with a box 12 x 10
// beside its centre, every other anchor sigmoid(-20).
struct Graph {
    struct GraphNode {
        std::string name;
        std::string op;
        std::vector<std::string> inputs;
        // JSON text that goes into the graph as it is, so it must be a whole object. Nodes without
        // attributes keep the empty one.
        std::string attr = "{}";
    };
    std::vector<GraphNode> nodes;
    // The order counts: Json() lists the tensors and WeightBytes() lays out their values in this
    // same order, and the manifest carries no offsets that could put a mismatch right.
    std::vector<WeightTensor> tensors;

    // Joins the manifest as plain text without escaping, so names and operations must hold no
    // quotes or backslashes. The tests change nodes and tensors first and call this afterwards, so
    // the text shows their changes.
    std::string Json() const {
        std::string json = R"({"format": "graph-model", "modelTopology": {"node": [)";
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            // The std::string around the literal is needed: the separator before it is a char
            // pointer, and two of those cannot be added.
            json += (i ? ", " : "") + std::string(R"({"name": ")") + nodes[i].name + R"(", "op": ")" +
                    nodes[i].op + R"(", "input": [)";
            for (std::size_t j = 0; j < nodes[i].inputs.size(); ++j) {
                json += (j ? ", \"" : "\"") + nodes[i].inputs[j] + "\"";
            }
            json += R"(], "attr": )" + nodes[i].attr + "}";
        }
        json += R"(]}, "weightsManifest": [{"paths": ["g.bin"], "weights": [)";
        for (std::size_t i = 0; i < tensors.size(); ++i) {
            json += (i ? ", " : "") + std::string(R"({"name": ")") + tensors[i].name + R"(", "shape": [)";
            for (std::size_t j = 0; j < tensors[i].shape.size(); ++j) {
                json += (j ? ", " : "") + std::to_string(tensors[i].shape[j]);
            }
            json += R"(], "dtype": "float32"})";
        }
        return json + "]}]}";
    }

    // Puts the values of the tensors end to end as 4-byte floats, with no padding or header
    // between them, to match the float32 entries of the manifest.
    std::vector<std::uint8_t> WeightBytes() const {
        std::vector<std::uint8_t> bytes;
        for (const WeightTensor& tensor : tensors) {
            // The old size is where this tensor starts. The resize may move the buffer, so the
            // copy asks for data() again afterwards.
            const std::size_t at = bytes.size();
            bytes.resize(at + tensor.values.size() * 4);
            std::memcpy(bytes.data() + at, tensor.values.data(), tensor.values.size() * 4);
        }
        return bytes;
    }

    // The name must be in the graph, as the search result is dereferenced unchecked. The reference
    // lets a case edit the node in place and holds until the node list grows.
    GraphNode& Node(const std::string& name) {
        return *std::find_if(nodes.begin(), nodes.end(), [&](const GraphNode& n) { return n.name == name; });
    }
    WeightTensor& Tensor(const std::string& name) {
        return *std::find_if(tensors.begin(), tensors.end(),
                             [&](const WeightTensor& t) { return t.name == name; });
    }
};

// Gives the Base64 text with its JSON quotes, so callers can paste it as a value or join several
// with commas into a list. String attributes in the graph are written this way.
std::string B64(const std::string& text) {
    return "\"" +
           Base64Encode(reinterpret_cast<const std::uint8_t*>(text.data()),
                        static_cast<std::uint32_t>(text.size())) +
           "\"";
}

// Builds the attributes of a convolution; the pooling node borrows them too. The stride applies to
// height and width alone: 2 gives ["1", "2", "2", "1"] in NHWC order, with integers written as
// strings. The fused argument is the inside of a list, already quoted by B64, so two operations
// are passed joined by a comma.
std::string ConvAttr(int stride, const std::string& padding, const std::string& fused = B64("BiasAdd"),
                     const std::string& dilations = R"(["1", "1", "1", "1"])") {
    const std::string s = std::to_string(stride);
    return R"({"data_format": {"s": )" + B64("NHWC") + R"(}, "strides": {"list": {"i": ["1", ")" + s +
           R"(", ")" + s + R"(", "1"]}}, "padding": {"s": )" + B64(padding) +
           R"(}, "dilations": {"list": {"i": )" + dilations + R"(}}, "fused_ops": {"list": {"s": [)" + fused +
           "]}}}";
}

// The number of values is the product of the dimensions: {1, 1, 32, 2} gives 64 zeros.
WeightTensor Zeros(const std::string& name, std::vector<int> shape) {
    std::size_t count = 1;
    for (const int dim : shape) {
        count *= dim;
    }
    return {name, std::move(shape), std::vector<float>(count, 0.0f)};
}

WeightTensor Values(const std::string& name, std::vector<float> values) {
    // The items of a braced list are evaluated from left to right, so the size is read before the
    // move empties the vector.
    return {name, {static_cast<int>(values.size())}, std::move(values)};
}

// The picture shrinks from 256 to 16 cells a side in one convolution of stride 16, giving 24
// channels. Padding widens them to 32, from which one branch makes the 16 x 16 outputs, and a
// pooling of stride 2 leads to the 8 x 8 ones. With zero filters the picture has no influence on
// the result.
Graph MadeUpGraph() {
    Graph g;
    const std::string input =
        R"({"shape": {"shape": {"dim": [{"size": "1"}, {"size": "256"}, {"size": "256"}, {"size": "3"}]}}})";
    // Two anchors of 16 values each for a cell of the 16 x 16 map. The second anchor's half stays
    // zero.
    std::vector<float> regressors(32, 0.0f);
    const float firstKind[6] = {2, -1, 12, 10, 3, 4}; // centre offset, width, height, first keypoint
    std::copy(std::begin(firstKind), std::end(firstKind), regressors.begin());
    // Each row of pads is the amount before and after one axis, so the last row adds 8 channels
    // behind the 24. The reshape targets keep the number of values: 16 * 16 * 32 = 512 * 16 and 8
    // * 8 * 96 = 384 * 16. They are stored as floats like the other tensors.
    g.tensors = {Zeros("w16", {16, 16, 3, 24}),     Values("b16", std::vector<float>(24, 0.0f)),
                 Zeros("wdw", {3, 3, 24, 1}),       WeightTensor{"pads", {4, 2}, {0, 0, 0, 0, 0, 0, 0, 8}},
                 Zeros("ws16", {1, 1, 32, 2}),      Values("bs16", {3, -20}),
                 Zeros("wr16", {1, 1, 32, 32}),     Values("br16", regressors),
                 Zeros("ws8", {1, 1, 32, 6}),       Values("bs8", std::vector<float>(6, -20)),
                 Zeros("wr8", {1, 1, 32, 96}),      Values("br8", std::vector<float>(96, 0.0f)),
                 Values("shape_s16", {1, 512, 1}),  Values("shape_s8", {1, 384, 1}),
                 Values("shape_r16", {1, 512, 16}), Values("shape_r8", {1, 384, 16})};
    // The pooling attributes put ksize in front of ConvAttr's text, whose opening brace substr(1)
    // drops, so that both form one object. The input "r16:0" names a node together with its output
    // number, a form that must resolve to r16. The four Identity nodes are the outputs: scores of
    // the large and small maps, then their box values.
    g.nodes = {{"input", "Placeholder", {}, input},
               {"body",
                "_FusedConv2D",
                {"input", "w16", "b16"},
                ConvAttr(16, "VALID", B64("BiasAdd") + ", " + B64("Relu"))},
               {"dw", "DepthwiseConv2dNative", {"body", "wdw"}, ConvAttr(1, "SAME")},
               {"sum", "AddV2", {"body", "dw"}},
               {"relu", "Relu", {"sum"}},
               {"wide", "Pad", {"relu", "pads"}},
               {"s16", "_FusedConv2D", {"wide", "ws16", "bs16"}, ConvAttr(1, "SAME")},
               {"r16", "_FusedConv2D", {"wide", "wr16", "br16"}, ConvAttr(1, "SAME")},
               {"pool",
                "MaxPool",
                {"wide"},
                R"({"ksize": {"list": {"i": ["1", "2", "2", "1"]}}, )" + ConvAttr(2, "SAME").substr(1)},
               {"s8", "_FusedConv2D", {"pool", "ws8", "bs8"}, ConvAttr(1, "SAME")},
               {"r8", "_FusedConv2D", {"pool", "wr8", "br8"}, ConvAttr(1, "SAME")},
               {"c16", "Reshape", {"s16", "shape_s16"}},
               {"c8", "Reshape", {"s8", "shape_s8"}},
               {"g16", "Reshape", {"r16:0", "shape_r16"}},
               {"g8", "Reshape", {"r8", "shape_r8"}},
               {"Identity", "Identity", {"c16"}},
               {"Identity_1", "Identity", {"c8"}},
               {"Identity_2", "Identity", {"g16"}},
               {"Identity_3", "Identity", {"g8"}}};
    // Adds a Const node for each tensor that a node reads. The loop walks a copy, because
    // push_back on the list it was walking could invalidate its iterators. The constants end up
    // behind their readers, so the detector cannot rely on the nodes being listed in running
    // order.
    for (const Graph::GraphNode& node : std::vector<Graph::GraphNode>(g.nodes)) {
        for (const std::string& input : node.inputs) {
            // The second condition keeps a tensor with two readers from getting two nodes of the
            // same name.
            if (std::any_of(g.tensors.begin(), g.tensors.end(),
                            [&](const WeightTensor& t) { return t.name == input; }) &&
                std::none_of(g.nodes.begin(), g.nodes.end(),
                             [&](const Graph::GraphNode& n) { return n.name == input; })) {
                g.nodes.push_back({input, "Const", {}});
            }
        }
    }
    return g;
}

RgbImage Grey(int width, int height) {
    return RgbImage{width, height,
                    std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3, 128)};
}

TEST(BlazeFaceGraph, RunsToFacesInThePicturesPixels) {
    const Graph graph = MadeUpGraph();
    auto detector = BlazeFaceDetector::Create(graph.Json(), graph.tensors);
    ASSERT_TRUE(detector) << detector.Error();

    // 512 x 300: padded below to 512 square, so the input's pixels are two of the picture's.
    const auto faces = detector->Detect(Grey(512, 300), 0.5f);
    // The 256 anchors of the first kind pass the threshold, and their boxes of 12 x 10 at steps of
    // 16 do not overlap, so there are more than enough separate faces to reach the limit.
    ASSERT_EQ(faces.size(), 100u) << "at most 100 faces";
    const BlazeFaceFace& first = faces.front(); // of equal scores, the first anchor's
    EXPECT_NEAR(first.score, 1 / (1 + std::exp(-3.0)), 1e-6);
    // The anchor (8, 8) moved by (2, -1) gives the centre (10, 7). Half the size to each side and
    // the factor 512 / 256 = 2 make the box 8 to 32 by 4 to 24 in the picture.
    EXPECT_NEAR(first.left, 2 * (8 + 2 - 6), 1e-4);
    EXPECT_NEAR(first.top, 2 * (8 - 1 - 5), 1e-4);
    EXPECT_NEAR(first.right, 2 * (8 + 2 + 6), 1e-4);
    EXPECT_NEAR(first.bottom, 2 * (8 - 1 + 5), 1e-4);
    EXPECT_NEAR(first.keypoints[0].x, 2 * (8 + 3), 1e-4);
    EXPECT_NEAR(first.keypoints[0].y, 2 * (8 + 4), 1e-4);
    EXPECT_NEAR(faces[1].left - first.left, 2 * 16, 1e-4) << "the next cell's";

    // sigmoid(3) is about 0.953, just under this threshold.
    EXPECT_TRUE(detector->Detect(Grey(512, 300), 0.96f).empty());
    EXPECT_TRUE(detector->Detect(Grey(0, 0), 0.5f).empty());
    // A picture of 10 x 10 needs 300 bytes. With 10 of them the detector must answer no faces
    // instead of reading past the end.
    RgbImage shortOfPixels = Grey(10, 10);
    shortOfPixels.pixels.resize(10);
    EXPECT_TRUE(detector->Detect(shortOfPixels, 0.5f).empty());
}

// Every way to refuse a model, from the files on disk on: the message names what is wrong.
TEST(BlazeFaceGraph, RefusesAModelItCannotRunAndSaysWhy) {
    struct Case {
        const char* what;
        // Runs before the files are written, so the digests fit the changed graph and the refusal
        // comes from the change itself. Empty for the cases that touch the files alone.
        std::function<void(Graph&)> change;
        const char* messagePart;
        // Runs after the digests are taken, so it can spoil one path or one digest of an otherwise
        // good model.
        std::function<void(WeightFiles&)> changeFiles = nullptr;
    };
    // The digest cases swap the first hex digit for one that surely differs from it. In the loop
    // case body reads relu, which reads sum, which reads body again.
    const Case cases[] = {
        {"the graph file missing", nullptr, "cannot open",
         [](WeightFiles& f) { f.manifestPath += ".absent"; }},
        {"the weights file missing", nullptr, "cannot open",
         [](WeightFiles& f) { f.weightsPath += ".absent"; }},
        {"the graph's digest", nullptr, "does not match its pinned SHA-256",
         [](WeightFiles& f) { f.manifestSha256[0] = f.manifestSha256[0] == '0' ? '1' : '0'; }},
        {"the weights' digest", nullptr, "does not match its pinned SHA-256",
         [](WeightFiles& f) { f.weightsSha256[0] = f.weightsSha256[0] == '0' ? '1' : '0'; }},
        {"an unknown operation", [](Graph& g) { g.Node("pool").op = "AvgPool"; },
         "pool (AvgPool): an operation"},
        {"a filter of the wrong depth",
         [](Graph& g) {
             // The padded map has 32 channels, so a filter made for 31 does not fit it.
             g.Tensor("ws16") = Zeros("ws16", {1, 1, 31, 2});
         },
         "ws16 is not [k, k, 32, out]"},
        {"a bias of the wrong size", [](Graph& g) { g.Tensor("bs16") = Values("bs16", {3}); },
         "bs16 is not [2]"},
        {"a constant missing from the weights",
         [](Graph& g) { std::erase_if(g.tensors, [](const WeightTensor& t) { return t.name == "br8"; }); },
         "br8 (Const): the weights lack this constant"},
        {"an output of the wrong shape",
         [](Graph& g) {
             // 256 * 2 is still 512 values, so the reshape itself works out and the check on the
             // output's shape is what must refuse it.
             g.Tensor("shape_s16") = Values("shape_s16", {1, 256, 2});
         },
         "the output Identity is [1, 1, 256, 2]"},
        {"maps of different shapes added",
         [](Graph& g) {
             // body is 16 x 16 x 24 and the input 256 x 256 x 3, so they cannot be added value by
             // value.
             g.Node("sum").inputs = {"body", "input"};
         },
         "sum (AddV2): adds"},
        {"dilated",
         [](Graph& g) { g.Node("s8").attr = ConvAttr(1, "SAME", B64("BiasAdd"), R"(["1", "2", "2", "1"])"); },
         "s8 (_FusedConv2D): dilations"},
        {"another fused operation",
         [](Graph& g) { g.Node("s8").attr = ConvAttr(1, "SAME", B64("BiasAdd") + ", " + B64("Sigmoid")); },
         "fused operations"},
        {"an input no node gives", [](Graph& g) { g.Node("relu").inputs = {"nowhere"}; },
         "relu reads nowhere, which no node gives"},
        {"a loop", [](Graph& g) { g.Node("body").inputs[0] = "relu"; }, "the graph has a loop"},
        {"an input of another size",
         [](Graph& g) {
             g.Node("input").attr =
                 R"({"shape": {"shape": {"dim": [{"size": "1"}, {"size": "128"}, {"size": "128"}, {"size": "3"}]}}})";
         },
         "the input is not [1, 256, 256, 3]"},
    };
    for (const Case& c : cases) {
        // A new graph for each case, so that one case's change does not reach the next.
        Graph graph = MadeUpGraph();
        if (c.change) {
            c.change(graph);
        }
        TempDir dir;
        const std::string json = graph.Json();
        WeightFiles files{dir.Write("g.json", std::vector<std::uint8_t>(json.begin(), json.end())),
                          dir.Write("g.bin", graph.WeightBytes()), "", ""};
        // Must come before changeFiles: a path that ends in .absent could not be read here, and a
        // spoiled digest would be overwritten with the right one.
        files.manifestSha256 = Sha256Hex(*ReadFileBytes(files.manifestPath));
        files.weightsSha256 = Sha256Hex(*ReadFileBytes(files.weightsPath));
        if (c.changeFiles) {
            c.changeFiles(files);
        }
        auto model = LoadModel(DefaultFileSystem(), files);
        // A model can be refused while its files load or later, when the detector is built from
        // it. The test takes the message from whichever step failed.
        const std::string error =
            model ? BlazeFaceDetector::Create(model->manifest, std::move(model->tensors)).Error()
                  : model.Error();
        EXPECT_NE(error.find(c.messagePart), std::string::npos) << c.what << ": " << error;
    }
    EXPECT_EQ(BlazeFaceDetector::Create("{", {}).Error(), "the model is not JSON");
}

// A darker picture with sensor noise: an eighth of the light, noise of 2 grey levels.
RgbImage Darken(RgbImage image) {
    // The fixed seed gives the same noise on each call, so the two calls in the test below yield
    // the same dark picture.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 2);
    for (std::uint8_t& value : image.pixels) {
        // Without the clamp, noise on a nearly black value would wrap round: 4 / 8 with noise of
        // -3 rounds to -3, which as a byte would be 253. The bounds are long because lround
        // returns long.
        value = static_cast<std::uint8_t>(std::clamp(std::lround(value / 8.0 + noise(random)), 0L, 255L));
    }
    return image;
}

TEST(BlazeFaceDetector, PinnedModelFindsTheFacesOfADarkenedGroupPhoto) {
    const std::string humanModels = OVRANO_HUMAN_MODELS_DIR;
    const std::string sample = std::string(OVRANO_MODEL_DIR) + "/demo/sample1.jpg";
    // Both the model and the photo are fetched separately, so a machine without them skips the
    // test and does not fail it.
    if (!std::filesystem::exists(humanModels + "/blazeface.bin") || !std::filesystem::exists(sample)) {
        GTEST_SKIP() << "no BlazeFace model in " << humanModels << " or no sample photo";
    }
    auto model = LoadModel(DefaultFileSystem(), BlazeFaceWeightFiles(humanModels));
    ASSERT_TRUE(model) << model.Error();
    const auto detector = BlazeFaceDetector::Create(model->manifest, std::move(model->tensors));
    ASSERT_TRUE(detector) << detector.Error();

    const auto bytes = ReadFileBytes(sample);
    ASSERT_TRUE(bytes);
    const auto image = DecodeImage(bytes->data(), bytes->size());
    ASSERT_TRUE(image);
    // The three women, by the centres of their faces (as the SSD detector finds them in the picture).
    const std::vector<std::pair<double, double>> centres = {{501, 474}, {933, 531}, {1575, 317}};
    // The same three faces must come out of both pictures, at the same places within the
    // tolerance.
    for (const RgbImage& picture : {*image, Darken(*image)}) {
        const auto faces = detector->Detect(picture, 0.5f);
        ASSERT_EQ(faces.size(), centres.size());
        for (const BlazeFaceFace& face : faces) {
            EXPECT_GT(face.right - face.left, 130);
            EXPECT_LT(face.right - face.left, 250);
            const double x = (face.left + face.right) / 2;
            const double y = (face.top + face.bottom) / 2;
            // The two detectors frame a face differently, hence the 40 px. The box from 417.653 to
            // 615.339 by 407.149 to 604.834, for instance, has its centre at about (516, 506),
            // which is 15 and 32 px from the first point.
            EXPECT_TRUE(std::any_of(
                centres.begin(), centres.end(),
                [&](const auto& c) { return std::abs(c.first - x) < 40 && std::abs(c.second - y) < 40; }))
                << "a face at " << x << ", " << y;
            // Upright faces: eyes above the nose, the nose above the mouth, the first eye on the left.
            const auto& k = face.keypoints;
            EXPECT_LT(k[0].x, k[1].x);
            EXPECT_LT(std::max(k[0].y, k[1].y), k[3].y);
            EXPECT_LT(k[2].y, k[3].y);
            // For a box 198 px wide the distance must be over about 40 px, which keypoints drawn
            // together in one spot would not reach.
            EXPECT_GT(EyeToMouth(face), (face.right - face.left) / 5);
        }
    }
    EXPECT_TRUE(detector->Detect(Grey(640, 480), 0.5f).empty());

    // As the engine's own interpreter of the graph found them before the model moved onto OpenCV's
    // runner: the photo as it is (0) and darkened (1); a face's box, its first eye's x, its mouth's y.
    struct Recorded {
        int picture;
        double left, top, right, bottom, eyeX, mouthY;
        float score;
    };
    // The rows are compared with the faces by position, so within a picture they must stay in the
    // detector's order, here by falling score.
    const Recorded recorded[] = {
        {0, 417.653, 407.149, 615.339, 604.834, 445.982, 548.603, 0.93706},
        {0, 1487.710, 264.402, 1641.833, 418.526, 1557.961, 377.771, 0.86830},
        {0, 850.578, 471.195, 1022.948, 643.566, 879.021, 608.796, 0.84577},
        {1, 418.792, 416.131, 610.191, 607.530, 445.583, 553.870, 0.85921},
        {1, 1496.944, 266.965, 1640.277, 410.299, 1561.889, 374.704, 0.80248},
        {1, 846.557, 466.288, 1033.957, 653.688, 879.009, 610.882, 0.78938},
    };
    // The place in this array is the picture number used in the rows above.
    const RgbImage pictures[] = {*image, Darken(*image)};
    for (int picture = 0; picture < 2; ++picture) {
        SCOPED_TRACE(picture);
        std::vector<Recorded> expected;
        std::copy_if(std::begin(recorded), std::end(recorded), std::back_inserter(expected),
                     [&](const Recorded& r) { return r.picture == picture; });
        // The threshold is lower than in the loop above, yet the count must still be three: no
        // weaker find may turn up between 0.3 and 0.5.
        const auto faces = detector->Detect(pictures[picture], 0.3f);
        ASSERT_EQ(faces.size(), expected.size());
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Recorded& r = expected[i];
            // The first pair names the type, and the braced ones after it are converted to the
            // same.
            for (const auto& [actual, wanted] : {std::pair{faces[i].left, r.left},
                                                 {faces[i].top, r.top},
                                                 {faces[i].right, r.right},
                                                 {faces[i].bottom, r.bottom},
                                                 {faces[i].keypoints[0].x, r.eyeX},
                                                 {faces[i].keypoints[3].y, r.mouthY}}) {
                EXPECT_NEAR(actual, wanted, 0.01);
            }
            EXPECT_NEAR(faces[i].score, r.score, 1e-4);
        }
    }
}

} // namespace

} // namespace ovrano::faced
