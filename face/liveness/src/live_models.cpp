#include "live_models.h"

#include "qjcore/embedded_models.h"
#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <array>

namespace quillet::live {

namespace {

constexpr const char* kResourceType = "IDR_MODEL";

struct ModelResource {
    const char* name;
    const char* stem; // the temporary file's name before ".<pid>"
};

// In the order the files are written.
constexpr std::array<ModelResource, 4> kResources = {{
    {"IDR_CL1_MDL", "~qqtmp_cl_1.bin1"}, // colour network definition (text)
    {"IDR_CL2_MDL", "~qqtmp_cl_2.bin1"}, // colour network weights
    {"IDR_BW1_MDL", "~qqtmp_bw_1.bin2"}, // black-and-white network definition (text)
    {"IDR_BW2_MDL", "~qqtmp_bw_2.bin2"}, // black-and-white network weights
}};

// The temporary names of the last Create, kept for the life of the library.
std::array<std::string, 4> g_tempNames;

bool WriteModelTempFiles(std::string* error)
{
    for (std::size_t i = 0; i < kResources.size(); ++i) {
        g_tempNames[i] = model::TempModelPath(kResources[i].stem);
        if (g_tempNames[i].empty()) {
            *error = "no private temporary folder for the model files";
            return false;
        }
        std::uint32_t size = 0;
        const std::uint8_t* data =
            model::LoadModelResource(model::kEmbeddedModels, kResources[i].name, kResourceType, &size);
        if (data == nullptr) {
            *error = std::string("missing model resource ") + kResources[i].name;
            return false;
        }
        const int result = model::WriteModelFile(data, size, g_tempNames[i]);
        if (result != model::kModelOk) {
            *error = std::string("cannot unpack model resource ") + kResources[i].name + " (" +
                     std::to_string(result) + ")";
            return false;
        }
    }
    return true;
}

void DeleteModelTempFiles()
{
    for (const std::string& name : g_tempNames)
        if (!name.empty())
            model::DeleteModelFile(name);
}

} // namespace

bool LoadLiveNetworkModels(LiveNetworkModels* models, std::string* error)
{
    const bool ok =
        WriteModelTempFiles(error) &&
        ReadNetworkModel({"", g_tempNames[0], g_tempNames[1], ""}, &models->color, error) &&
        ReadNetworkModel({"", g_tempNames[2], g_tempNames[3], ""}, &models->bw, error);
    DeleteModelTempFiles();
    return ok;
}

} // namespace quillet::live
