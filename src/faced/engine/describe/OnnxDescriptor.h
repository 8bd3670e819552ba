// The faceplugin package's face descriptor network (model/fr_feature.onnx of the npm package
// faceplugin-face-recognition-js 0.0.1), run by OpenCV's DNN module: the face aligned on five points onto
// the 112 x 112 template (align/FivePointChip.h), RGB scaled as (x - 127) / 128, in; 512 numbers out,
// compared by their angle.
#pragma once

#include "faced/engine/describe/Descriptor.h"
#include "platform/Expected.h"
#include "platform/FileSystem.h"

#include <memory>
#include <string>

namespace ovrano::faced {

// A model file and the SHA-256 (hex) it must have; a file that differs is refused before it is read.
struct ModelFile {
    std::string path;
    std::string sha256;
};

// The pinned fr_feature.onnx in modelDir (the folder that scripts/fetch-model.sh fills).
ModelFile FacepluginModelFile(const std::string& modelDir);

class OnnxDescriptor : public Descriptor {
public:
    // Reads the file through fileSystem, checks its digest, and builds and runs the network once on a
    // blank face. Fails, naming the file, when it cannot be read, differs from its digest, is no network
    // that OpenCV reads, or does not turn a 1 x 3 x 112 x 112 input into 512 numbers.
    static Expected<std::unique_ptr<OnnxDescriptor>> Load(FileSystem& fileSystem, const ModelFile& file);

    ~OnnxDescriptor() override;

    DescriptorKind Kind() const override { return DescriptorKind::kFaceplugin; }
    bool ReadsLandmarks(std::size_t points) const override { return points == 68; }
    // Of unit length; zeros for a face without 68 landmarks.
    FaceDescriptor Describe(const UprightFace& face) override;
    std::unique_ptr<Descriptor> Copy() const override;

private:
    struct Net;
    explicit OnnxDescriptor(std::unique_ptr<Net> net);
    std::unique_ptr<Net> m_net;
};

} // namespace ovrano::faced
