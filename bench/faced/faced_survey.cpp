// Lists every face of the given photos with its box, and every pair of faces from different photos
// that the engine takes for one person (distance below the match distance), closest first. Used to
// pick the demo pictures among the face-api sample photos.
#include "faced/engine/DlibFaceEngine.h"
#include "faced/engine/Similarity.h"
#include "payload/image/Decode.h"
#include "support/PictureBytes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace ovrano::faced {

namespace {

// Loads the models once, finds and describes the faces of each photo in turn, and gathers them in
// one list. It then measures the distance of every pair from different photos, sorts the pairs and
// prints the 15 closest, whether or not they are below the match distance, which is printed beside
// them for comparison. The pairs point into the list of faces, so that list must be complete
// before pairing begins.
struct Face {
    std::string photo;
    int index = 0;
    FaceBox box;
    FaceDescriptor descriptor;
};

} // namespace

int Main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ovrano-faced-survey PHOTO...\n");
        return 2;
    }
    auto models = FaceModels::Load(DefaultFileSystem(), LandmarkSource(LandmarkWeightFiles(OVRANO_MODEL_DIR)),
                                   FaceApiWeightFiles(OVRANO_MODEL_DIR), SsdWeightFiles(OVRANO_MODEL_DIR));
    if (!models) {
        std::fprintf(stderr, "%s\n", models.Error().c_str());
        return 1;
    }
    const auto engine = MakeDlibFaceEngine(*models);
    std::vector<Face> faces;
    for (int i = 1; i < argc; ++i) {
        const auto bytes = ReadFileBytes(argv[i]);
        // A file that cannot be read and one that cannot be decoded both end up as an empty image;
        // the photo is reported and skipped, and the others still count.
        const auto image = bytes ? DecodeImage(bytes->data(), bytes->size()) : std::nullopt;
        if (!image) {
            std::fprintf(stderr, "%s: not a readable picture\n", argv[i]);
            continue;
        }
        const auto found = engine->FindFaces(*image);
        std::printf("%s: %dx%d, %zu faces\n", argv[i], image->width, image->height, found.size());
        for (std::size_t f = 0; f < found.size(); ++f) {
            const FaceBox& b = found[f].box;
            std::printf("  face %zu: left %ld top %ld width %ld height %ld score %.2f\n", f, b.left, b.top,
                        b.width, b.height, found[f].score);
            faces.push_back(Face{argv[i], static_cast<int>(f), b, engine->Describe(*image, found[f])});
        }
    }
    // Holds pointers to avoid copying descriptors; they stay valid because faces no longer grows.
    struct Pair {
        double distance;
        const Face* a;
        const Face* b;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // Starting at i + 1 takes each pair once and no face with itself: 4 faces give at most 6
        // pairs.
        for (std::size_t j = i + 1; j < faces.size(); ++j) {
            // Photos are told apart by the path as typed, so one file given under two spellings
            // counts as two photos.
            if (faces[i].photo != faces[j].photo) {
                pairs.push_back(
                    {DescriptorDistance(faces[i].descriptor, faces[j].descriptor), &faces[i], &faces[j]});
            }
        }
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const Pair& x, const Pair& y) { return x.distance < y.distance; });
    std::printf("closest pairs across photos (match below %.2f):\n", kMatchDistance);
    for (std::size_t i = 0; i < pairs.size() && i < 15; ++i) {
        std::printf("  %.3f  %s face %d  ~  %s face %d\n", pairs[i].distance, pairs[i].a->photo.c_str(),
                    pairs[i].a->index, pairs[i].b->photo.c_str(), pairs[i].b->index);
    }
    return 0;
}

} // namespace ovrano::faced

int main(int argc, char** argv) {
    return ovrano::faced::Main(argc, argv);
}
