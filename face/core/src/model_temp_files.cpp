/*
 * Owns a set of private temporary model files. write unpacks each requested embedded model
 * resource into its own temporary path and records it. The recorded files are deleted by remove,
 * by the destructor, and before a move-assignment or a new write replaces them. A move hands the
 * path list over and leaves the source empty, so each file has a single owner that deletes it.
 */
#include "qjcore/model_temp_files.h"

#include "qjcore/model_container.h"
#include "qjcore/temp_files.h"

#include <utility>

namespace quillet::model {

ModelTempFiles::~ModelTempFiles()
{
    remove();
}

ModelTempFiles::ModelTempFiles(ModelTempFiles&& other) noexcept : m_paths(std::exchange(other.m_paths, {})) {}

ModelTempFiles& ModelTempFiles::operator=(ModelTempFiles&& other) noexcept
{
    if (this != &other) {
        remove();
        m_paths = std::exchange(other.m_paths, {});
    }
    return *this;
}

bool ModelTempFiles::write(const ResourceTable& table, const char* type, std::span<const ModelResourceFile> models,
                           std::string* error)
{
    // Files from an earlier write are deleted first. If a later model fails, the paths already
    // written stay recorded and are deleted by a later remove or by the destructor.
    remove();
    m_paths.clear();
    for (const ModelResourceFile& model : models) {
        std::string path = TempModelPath(model.stem);
        if (path.empty()) {
            *error = "no private temporary folder for the model files";
            return false;
        }
        std::uint32_t size = 0;
        const std::uint8_t* data = LoadModelResource(table, model.resource, type, &size);
        if (data == nullptr) {
            *error = std::string("the library carries no model ") + model.resource;
            return false;
        }
        const int result = WriteModelFile(data, size, path);
        if (result != kModelOk) {
            *error = std::string("cannot unpack the model ") + model.resource + " to " + path + " (" +
                     std::to_string(result) + ")";
            return false;
        }
        m_paths.push_back(std::move(path));
    }
    return true;
}

// Returns the result of deleting the last recorded path, or false when none are recorded; the list
// itself is kept.
bool ModelTempFiles::remove()
{
    bool deleted = false;
    for (const std::string& path : m_paths)
        deleted = DeleteModelFile(path);
    return deleted;
}

} // namespace quillet::model
