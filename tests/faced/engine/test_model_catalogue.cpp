// The catalogue as the engine reads it: every model it loads has both files in its folder, with a
// digest each, and is required or optional as the service treats it.
#include "faced/engine/ModelCatalogue.h"
#include "faced/engine/describe/OnnxDescriptor.h"

#include <gtest/gtest.h>
#include <string>

namespace ovrano::faced {
namespace {

TEST(ModelCatalogue, NamesBothFilesOfEveryModelTheEngineLoads) {
    struct Case {
        const char* model;
        WeightFiles files;
        bool required;
    };
    for (const Case& c :
         {Case{"descriptor", FaceApiWeightFiles("/m"), true}, Case{"ssd", SsdWeightFiles("/m"), true},
          Case{"landmarks", LandmarkWeightFiles("/m"), true},
          Case{"blazeface", BlazeFaceWeightFiles("/h"), false}}) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(c.files.manifestSha256.size(), 64U);
        EXPECT_EQ(c.files.weightsSha256.size(), 64U);
        EXPECT_NE(c.files.manifestPath, c.files.weightsPath);
        EXPECT_EQ(c.files.weightsPath.rfind(c.required ? "/m/" : "/h/", 0), 0U) << c.files.weightsPath;
        for (const CatalogueFile& entry : ModelCatalogue()) {
            if (entry.model == c.model) {
                EXPECT_EQ(entry.required, c.required);
                EXPECT_FALSE(entry.licence.empty());
            }
        }
    }
}

// The faceplugin descriptor is one file of its own folder, found by the descriptor through the catalogue.
TEST(ModelCatalogue, NamesTheFacepluginDescriptorsFile) {
    const ModelFile file = FacepluginModelFile("/f");
    EXPECT_EQ(file.path, "/f/fr_feature.onnx");
    EXPECT_EQ(file.sha256.size(), 64U);
    for (const CatalogueFile& entry : ModelCatalogue()) {
        if (entry.model == "faceplugin") {
            EXPECT_TRUE(entry.required);
            EXPECT_EQ(entry.folder, "faceplugin");
            EXPECT_EQ(entry.sha256, file.sha256);
        }
    }
}

} // namespace
} // namespace ovrano::faced
