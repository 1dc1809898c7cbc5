#pragma once

// The temporary files a library unpacks its model resources into while it builds its networks
// (the network engine reads models from files). Each file is named by its stem in the private
// temporary folder (see temp_files.h) and deleted again as soon as the networks are read.

#include "qjcore/embedded_models.h"
#include "qjcore/export.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quillet::model {

// One model resource and the stem of its temporary file, e.g. {"IDR_SWFS_MDL", "~qqtmp_swfs.bin"}.
struct ModelResourceFile {
    const char* resource;
    const char* stem;
};

// The files of one library's models. The names are kept after the files are deleted, so that a
// library can delete them once more at Release; whatever is left is deleted with the object.
class QJCORE_API ModelTempFiles {
public:
    ModelTempFiles() = default;
    ~ModelTempFiles();
    ModelTempFiles(ModelTempFiles&& other) noexcept;
    ModelTempFiles& operator=(ModelTempFiles&& other) noexcept;
    ModelTempFiles(const ModelTempFiles&) = delete;
    ModelTempFiles& operator=(const ModelTempFiles&) = delete;

    // Forgets the former names, then unpacks each model (resources of `type` in `table`), in
    // order, into its temporary file. False with an error text at the first that fails: no
    // private temporary folder, a missing or cut-short resource, a file that cannot be written.
    // The files written before it stay named, for remove().
    bool write(const ResourceTable& table, const char* type, std::span<const ModelResourceFile> models,
               std::string* error);

    // The file of the k-th model written.
    const std::string& path(std::size_t k) const { return m_paths.at(k); }

    // Deletes every named file, in order; true when the last one was still there and got
    // deleted. The names stay.
    bool remove();

private:
    std::vector<std::string> m_paths;
};

} // namespace quillet::model
