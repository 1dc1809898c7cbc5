#include "live_models.h"

#include "qjcore/model_temp_files.h"

#include <array>

namespace quillet::live {

namespace {

constexpr const char* kResourceType = "IDR_MODEL";

// In the order the files are written.
constexpr std::array<model::ModelResourceFile, 4> kModelFiles = {{
    {"IDR_CL1_MDL", "~qqtmp_cl_1.bin1"}, // colour network definition (text)
    {"IDR_CL2_MDL", "~qqtmp_cl_2.bin1"}, // colour network weights
    {"IDR_BW1_MDL", "~qqtmp_bw_1.bin2"}, // black-and-white network definition (text)
    {"IDR_BW2_MDL", "~qqtmp_bw_2.bin2"}, // black-and-white network weights
}};
enum ModelFile { kColorDefinition, kColorWeights, kBwDefinition, kBwWeights };

} // namespace

bool LoadLiveNetworkModels(LiveNetworkModels* models, std::string* error)
{
    // The files are deleted with `files`, however the reading ends.
    model::ModelTempFiles files;
    return files.write(model::kEmbeddedModels, kResourceType, kModelFiles, error) &&
           net::ReadNetworkModel({"", files.path(kColorDefinition), files.path(kColorWeights), ""}, &models->color,
                                 error) &&
           net::ReadNetworkModel({"", files.path(kBwDefinition), files.path(kBwWeights), ""}, &models->bw, error);
}

} // namespace quillet::live
