/*
 * Fills a NetworkModel's definition and weights, either from two files on disk or from two entries
 * of a model package. On the package path, each entry is opened as a stream, parsed by the
 * package's binary readers, and always closed again.
 */
#include "qjcore/network_model.h"

#include "error_text.h"
#include "qjcore/proto_io.h"

namespace quillet::net {

bool ReadNetworkModel(const ModelPaths& paths, NetworkModel* model, std::string* error)
{
    // The definition is read as text. The weights are read only if the definition parsed, so a
    // failure can leave model partly filled.
    return ReadTextProtoFile(paths.modelPath, &model->definition, error) &&
           ReadWeightsFile(paths.weightsPath, &model->weights, error);
}

bool ReadPackageEntry(mypack::resunpack::Package& package, const std::string& name,
                      const std::function<bool(std::istream*)>& read, std::string* error)
{
    std::istream* stream = package.tryOpenResource(name);
    if (stream == nullptr) {
        SetError(error, "the model package holds no entry " + name);
        return false;
    }
    // The stream is closed whether or not read succeeds, so read must not keep it.
    const bool ok = read(stream);
    package.closeResource(stream);
    if (!ok)
        SetError(error, "the model package's entry " + name + " does not parse");
    return ok;
}

bool ReadPackageNetwork(mypack::resunpack::Package& package, const std::string& definitionEntry,
                        const std::string& weightsEntry, NetworkModel* model, std::string* error)
{
    using namespace mypack::resunpack;
    // Short-circuits, so the weights entry is never opened when the definition fails.
    return ReadPackageEntry(
               package, definitionEntry,
               [&](std::istream* s) { return ReadProtoFromBinaryStream(s, &model->definition); }, error) &&
           ReadPackageEntry(
               package, weightsEntry,
               [&](std::istream* s) { return ReadNetParamsFromBinaryStream(s, &model->weights); }, error);
}

} // namespace quillet::net
