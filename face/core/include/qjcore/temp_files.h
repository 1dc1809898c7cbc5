#pragma once

// Temporary model files live in a private folder under the temporary folder, are created
// exclusively with mode 0600 and are deleted as soon as the networks are built.

#include "qjcore/export.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace quillet::model {

// The private folder "<tmp>/qjface-<uid>/" (with its final '/'), created with mode 0700 when
// missing. <tmp> is $TMPDIR when it names a folder, else /tmp. Empty when the folder cannot be
// made or is not a folder of this user.
QJCORE_API std::string PrivateTempFolder();

// The private folder, the stem and "." with the process id, e.g. ".../~qqtmp_swfs.bin.4711";
// empty when the private folder is not available.
QJCORE_API std::string TempModelPath(std::string_view stem);

// Replaces the file at path with a new one of these bytes, created exclusively with mode 0600
// and without following links. Returns whether every byte was written; a failed write leaves
// no file behind.
QJCORE_API bool WritePrivateFile(const std::string& path, const void* data, std::size_t size);

// Deletes a temporary model file; true when a file was deleted.
QJCORE_API bool DeleteModelFile(const std::string& path);

// The load address of the shared object that holds this address (null when unknown), and the
// folder of its file without a final '/' (empty when unknown).
QJCORE_API const void* ModuleBase(const void* addressInModule);
QJCORE_API std::string ModuleFolder(const void* addressInModule);

} // namespace quillet::model
