/*
 * Looks up a model's manifest and weights in a table fixed when the program is built. The four
 * named functions each pass one model name and the caller's folder to a single scan of that table,
 * which joins paths and copies digests without touching the disk.
 */
#include "faced/engine/ModelCatalogue.h"

namespace ovrano::faced {

namespace {

constexpr CatalogueFile kCatalogue[] = {
#include "faced/engine/ModelCatalogueRows.inc"
};

} // namespace

std::span<const CatalogueFile> ModelCatalogue() {
    return kCatalogue;
}

WeightFiles CatalogueWeightFiles(std::string_view model, const std::string& folderPath) {
    WeightFiles files;
    for (const CatalogueFile& entry : kCatalogue) {
        if (entry.model != model) {
            continue;
        }
        std::string path = folderPath + "/" + std::string(entry.file);
        // A role other than "manifest" counts as the weights, and a later row of the same model
        // and role would replace an earlier one.
        if (entry.role == "manifest") {
            files.manifestPath = std::move(path);
            files.manifestSha256 = entry.sha256;
        } else {
            files.weightsPath = std::move(path);
            files.weightsSha256 = entry.sha256;
        }
    }
    return files;
}

WeightFiles FaceApiWeightFiles(const std::string& modelDir) {
    return CatalogueWeightFiles("descriptor", modelDir);
}

WeightFiles SsdWeightFiles(const std::string& modelDir) {
    return CatalogueWeightFiles("ssd", modelDir);
}

WeightFiles LandmarkWeightFiles(const std::string& modelDir) {
    return CatalogueWeightFiles("landmarks", modelDir);
}

WeightFiles BlazeFaceWeightFiles(const std::string& humanModelsDir) {
    return CatalogueWeightFiles("blazeface", humanModelsDir);
}

} // namespace ovrano::faced
