#pragma once

// Model containers: a magic, a payload length and the payload scrambled byte by byte. Resources
// compiled into a library add four trailing bytes; a model file may instead carry a model number.
//
//   plain     "xdEm" | uint32 N | N scrambled bytes [| 4 bytes in resources]
//   numbered  "ydEm" | uint32 number | uint32 N | N scrambled bytes
//
// All integers are little-endian.

#include "qjcore/export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quillet::model {

inline constexpr std::uint32_t kPlainMagic = 0x6D456478;    // "xdEm"
inline constexpr std::uint32_t kNumberedMagic = 0x6D456479; // "ydEm"
inline constexpr std::uint8_t kScrambleKey = 0xA7;
inline constexpr std::uint32_t kFeatureModelNumber = 60;

// Results of the model-file functions (0 or negative).
enum ModelResult : int {
    kModelOk = 0,
    kModelFileOpenFailed = -1,  // the model file cannot be opened
    kModelFileEmpty = -2,       // the model file is empty, or its size cannot be read
    kModelFileShortRead = -3,   // fewer bytes could be read than the file holds
    kModelBadMagic = -11,       // neither magic
    kModelTempCreateFailed = -12, // the temporary model file cannot be created or written
    kModelTruncated = -13,      // the header or the payload runs past the end of the data
    kModelWrongNumber = -19,    // numbered form with another model number
};

enum class ContainerForm { Resource, PlainFile, Numbered };

struct ContainerInfo {
    ContainerForm form = ContainerForm::PlainFile;
    std::uint32_t modelNumber = 0;
    std::size_t payloadOffset = 0;
    std::uint32_t payloadLength = 0;
};

// XORs every byte with the key; applying it twice gives the bytes back.
QJCORE_API void Scramble(std::uint8_t* data, std::size_t size);

// Reads and checks the header of a container held in memory. A resource is always in the plain
// form; a file may be plain or numbered. Returns kModelOk, kModelBadMagic or kModelTruncated;
// the model number is not judged here.
QJCORE_API int ParseContainer(const std::uint8_t* data, std::size_t size, bool resource,
                              ContainerInfo* info);

// The unscrambled payload of a container already checked by ParseContainer.
QJCORE_API std::vector<std::uint8_t> UnscrambledPayload(const std::uint8_t* data,
                                                        const ContainerInfo& info);

// Builds a container around a payload (the model tool's side). The trailing bytes of a
// resource are zero.
QJCORE_API std::vector<std::uint8_t> PackContainer(const std::vector<std::uint8_t>& payload,
                                                   ContainerForm form, std::uint32_t modelNumber = 0);

// Writes the unscrambled payload of a plain resource container to a new private temporary file
// (see temp_files.h). Returns kModelOk, kModelTruncated (nothing written) or
// kModelTempCreateFailed.
QJCORE_API int WriteModelFile(const std::uint8_t* container, std::size_t size,
                              const std::string& path);

// Unpacks a model file held in memory into a temporary file: the plain form, or the numbered
// form with the expected model number. Returns a ModelResult.
QJCORE_API int UnpackModelContainer(const std::uint8_t* data, std::size_t size,
                                    const std::string& tempPath,
                                    std::uint32_t expectedNumber = kFeatureModelNumber);

// Reads a model file and unpacks it with UnpackModelContainer. Returns a ModelResult.
QJCORE_API int PrepareModelFile(const std::string& modelFile, const std::string& tempPath,
                                std::uint32_t expectedNumber = kFeatureModelNumber);

} // namespace quillet::model
