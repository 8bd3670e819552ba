/*
 * Builds dlib's face descriptor network as one nested template type, fills it with weights read
 * from a file and runs it on face chips. Create has to keep a fixed order: set the affine layers'
 * mode, run a blank chip so that the layers allocate their parameters, collect those layers, then
 * copy the tensors in. The collected pointers point into the network itself, so writing through
 * them changes the network that Create returns. Describe then runs that same network forward for
 * each chip.
 */
#include "faced/engine/FaceNetwork.h"

#include <algorithm>
#include <dlib/dnn.h>

namespace ovrano::faced {

namespace {

// dlib's face recognition ResNet, layer for layer (dlib's dnn_face_recognition_ex), with the batch
// norm layers of training replaced by the affine layers of inference.
template <template <int, template <typename> class, int, typename> class Block, int N,
          template <typename> class BN, typename Subnet>
using Residual = dlib::add_prev1<Block<N, BN, 1, dlib::tag1<Subnet>>>;

// The block's first convolution has stride 2, so the shortcut from tag1 is average pooled by 2
// before it is added to the block's output at tag2. Where the two differ in size, as when the
// channels double, dlib's add_prev takes the missing values as zero.
template <template <int, template <typename> class, int, typename> class Block, int N,
          template <typename> class BN, typename Subnet>
using ResidualDown =
    dlib::add_prev2<dlib::avg_pool<2, 2, 2, 2, dlib::skip1<dlib::tag2<Block<N, BN, 2, dlib::tag1<Subnet>>>>>>;

// Read from the inside out: the convolution with the stride, its BN, relu, a second convolution
// with stride 1, its BN. Each convolution is thus followed by one scale layer, which Create's
// pairing by index relies on.
template <int N, template <typename> class BN, int Stride, typename Subnet>
using Block = BN<dlib::con<N, 3, 3, 1, 1, dlib::relu<BN<dlib::con<N, 3, 3, Stride, Stride, Subnet>>>>>;

template <int N, typename Subnet> using Ares = dlib::relu<Residual<Block, N, dlib::affine, Subnet>>;
template <int N, typename Subnet> using AresDown = dlib::relu<ResidualDown<Block, N, dlib::affine, Subnet>>;

template <typename Subnet> using Level0 = AresDown<256, Subnet>;
template <typename Subnet> using Level1 = Ares<256, Ares<256, AresDown<256, Subnet>>>;
template <typename Subnet> using Level2 = Ares<128, Ares<128, AresDown<128, Subnet>>>;
template <typename Subnet> using Level3 = Ares<64, Ares<64, Ares<64, AresDown<64, Subnet>>>>;
template <typename Subnet> using Level4 = Ares<32, Ares<32, Ares<32, Subnet>>>;

using DescriptorNet = dlib::loss_metric<
    dlib::fc_no_bias<128, dlib::avg_pool_everything<Level0<Level1<Level2<Level3<Level4<dlib::max_pool<
                              3, 3, 2, 2,
                              dlib::relu<dlib::affine<dlib::con<
                                  32, 7, 7, 2, 2, dlib::input_rgb_image_sized<kFaceChipSize>>>>>>>>>>>>>;

// The trainable layers in the order in which the visitor meets them (output to input).
struct LayerCollector {
    std::vector<dlib::tensor*>* convs;
    std::vector<dlib::affine_*>* affines;
    dlib::tensor** fc;

    // Overload resolution picks the layers: this more specialised template wins over the catch-all
    // below, which skips relu, pooling and the rest.
    template <long F, long R, long C, int SY, int SX, int PY, int PX>
    void operator()(dlib::con_<F, R, C, SY, SX, PY, PX>& layer) const {
        convs->push_back(&layer.get_layer_params());
    }
    void operator()(dlib::affine_& layer) const { affines->push_back(&layer); }
    template <unsigned long N> void operator()(dlib::fc_<N, dlib::FC_NO_BIAS>& layer) const {
        *fc = &layer.get_layer_params();
    }
    template <typename Other> void operator()(Other&) const {}
};

// Per-channel scale layers: the network's affine layers must act per channel, not per element.
struct ConvModeSetter {
    // The mode decides how many gammas and betas the layer allocates, so it must be set before the
    // first forward pass.
    void operator()(dlib::affine_& layer) const { layer = dlib::affine_(dlib::CONV_MODE); }
    template <typename Other> void operator()(Other&) const {}
};

bool EndsWith(const std::string& text, const std::string& suffix) {
    // The length is compared first because the unsigned subtraction below would wrap around for a
    // text shorter than the suffix.
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Expected<bool> CopyInto(float* destination, std::size_t size, const std::vector<float>& values,
                        const std::string& name) {
    if (values.size() != size) {
        return Failure{name + ": holds " + std::to_string(values.size()) + " values, its layer needs " +
                       std::to_string(size)};
    }
    std::copy(values.begin(), values.end(), destination);
    return true;
}

} // namespace

struct FaceNetwork::Net {
    DescriptorNet net;
};

FaceNetwork::FaceNetwork(std::unique_ptr<Net> net) : m_net(std::move(net)) {}
// Copies the whole network behind the pointer. A moved-from FaceNetwork holds none, so it must be
// neither copied nor asked to Describe.
FaceNetwork::FaceNetwork(const FaceNetwork& other) : m_net(std::make_unique<Net>(*other.m_net)) {}
FaceNetwork::FaceNetwork(FaceNetwork&& other) noexcept = default;
FaceNetwork& FaceNetwork::operator=(FaceNetwork&& other) noexcept = default;
// Defined here, where Net is complete, because unique_ptr must see the whole type to delete it.
FaceNetwork::~FaceNetwork() = default;

Expected<FaceNetwork> FaceNetwork::Create(const std::vector<WeightTensor>& tensors) {
    auto holder = std::make_unique<Net>();
    DescriptorNet& net = holder->net;
    dlib::visit_computational_layers(net, ConvModeSetter{});
    // Layers allocate their parameters on their first forward pass.
    const dlib::matrix<dlib::rgb_pixel> blank(kFaceChipSize, kFaceChipSize);
    net(blank);

    std::vector<dlib::tensor*> convs;
    std::vector<dlib::affine_*> affines;
    dlib::tensor* fc = nullptr;
    dlib::visit_computational_layers(net, LayerCollector{&convs, &affines, &fc});
    // The file lists layers from input to output, the visitor meets them the other way round.
    std::reverse(convs.begin(), convs.end());
    std::reverse(affines.begin(), affines.end());

    // The levels hold 2, 6, 6, 8 and 6 convolutions and the entry one more, 29 in all, so 29 * 4 +
    // 1 = 117 tensors.
    const std::size_t expected = convs.size() * 4 + 1;
    if (tensors.size() != expected || affines.size() != convs.size() || fc == nullptr) {
        return Failure{"the weights hold " + std::to_string(tensors.size()) + " tensors, the network needs " +
                       std::to_string(expected)};
    }
    // Each conv layer comes as filters, bias, scale weights (gamma) and scale biases (beta).
    for (std::size_t i = 0; i < convs.size(); ++i) {
        const WeightTensor& filters = tensors[4 * i];
        const WeightTensor& bias = tensors[4 * i + 1];
        const WeightTensor& gamma = tensors[4 * i + 2];
        const WeightTensor& beta = tensors[4 * i + 3];
        if (!EndsWith(filters.name, "/filters") || !EndsWith(bias.name, "/bias") ||
            !EndsWith(gamma.name, "/scale/weights") || !EndsWith(beta.name, "/scale/biases")) {
            return Failure{"unexpected tensor order at " + filters.name};
        }
        // dlib keeps filters as [out, in, rows, columns], so the values are reordered before they
        // are copied.
        auto oihw = FiltersToOutInRowCol(filters);
        if (!oihw) {
            return Failure{oihw.Error()};
        }
        dlib::tensor& params = *convs[i];
        const std::size_t filterCount = oihw->size();
        // A con layer keeps its filters and then its biases in one block: the entry layer has 7 *
        // 7 * 3 * 32 = 4704 filter values and 32 biases, 4736 together.
        if (params.size() != filterCount + bias.values.size()) {
            return Failure{filters.name + ": does not fit its layer"};
        }
        float* host = params.host();
        std::copy(oihw->begin(), oihw->end(), host);
        if (auto done = CopyInto(host + filterCount, bias.values.size(), bias.values, bias.name); !done) {
            return Failure{done.Error()};
        }
        // g is a view into the layer's own parameters, so the copy lands in the network.
        auto g = affines[i]->get_gamma();
        if (auto done = CopyInto(g.host(), g.size(), gamma.values, gamma.name); !done) {
            return Failure{done.Error()};
        }
        auto b = affines[i]->get_beta();
        if (auto done = CopyInto(b.host(), b.size(), beta.values, beta.name); !done) {
            return Failure{done.Error()};
        }
    }
    // fc is stored [inputs, outputs], as dlib's fc layer keeps it.
    const WeightTensor& fcTensor = tensors.back();
    if (auto done = CopyInto(fc->host(), fc->size(), fcTensor.values, fcTensor.name); !done) {
        return Failure{done.Error()};
    }
    return FaceNetwork(std::move(holder));
}

FaceDescriptor FaceNetwork::Describe(const dlib::matrix<dlib::rgb_pixel>& chip) {
    const dlib::matrix<float, 0, 1> output = m_net->net(chip);
    FaceDescriptor descriptor{DescriptorKind::kDlib,
                              std::vector<float>(DescriptorLength(DescriptorKind::kDlib))};
    std::copy_n(output.begin(), std::min<std::size_t>(descriptor.values.size(), output.size()),
                descriptor.values.begin());
    return descriptor;
}

} // namespace ovrano::faced
