// The models the service runs, as ModelCatalogue.txt names them (CMake builds this table from it): each
// file's place, digest, whether the service needs it, and its package and licence as stated there.
#pragma once

#include "faced/engine/WeightFile.h"

#include <span>
#include <string>
#include <string_view>

namespace ovrano::faced {

struct CatalogueFile {
    std::string_view model;  // "descriptor" (dlib's), "faceplugin", "ssd", "landmarks", "blazeface", ...
    std::string_view role;   // "manifest" or "weights"
    bool required = true;    // false: the service runs without the model
    std::string_view folder; // "face-api" (the model folder), "faceplugin" or "human-models"
    std::string_view file;   // below that folder
    std::string_view package;
    std::string_view sha256;
    std::string_view licence;
};

// Every line of the catalogue, in its order.
std::span<const CatalogueFile> ModelCatalogue();

// A model's two files below `folderPath` (the folder that its catalogue lines name), with their
// digests. A model the catalogue does not hold has empty digests, which no file matches.
WeightFiles CatalogueWeightFiles(std::string_view model, const std::string& folderPath);

// The engine's models: the descriptor network's, the SSD detector's and the landmark network's files
// below the model folder (OVRANO_MODEL_DIR, or share/ovrano-faced installed), the BlazeFace detector's
// below the folder of the human-models package's files.
WeightFiles FaceApiWeightFiles(const std::string& modelDir);
WeightFiles SsdWeightFiles(const std::string& modelDir);
WeightFiles LandmarkWeightFiles(const std::string& modelDir);
WeightFiles BlazeFaceWeightFiles(const std::string& humanModelsDir);

} // namespace ovrano::faced
