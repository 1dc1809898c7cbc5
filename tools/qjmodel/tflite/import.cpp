// qjmodel import-blazeface: a BlazeFace TensorFlow Lite file converted into detector network files
// of the detection library's interface.

#include "commands.h"
#include "tflite/blazeface.h"

#include <filesystem>

namespace qjmodel {

// Takes exactly two positional arguments, the .tflite file and an output folder, and an optional
// --name that sets the base file name (default "detector"). It returns 0 on success, or Fail's
// result with the message.
int ImportBlazeFace(const Args& args)
{
    std::vector<std::string> paths;
    std::string name = "detector";
    for (std::size_t i = 0; i < args.size(); ++i) {
        // When --name is the last argument it has no value, so it falls to the unknown-option
        // branch because it starts with "--".
        if (args[i] == "--name" && i + 1 < args.size()) {
            name = args[++i];
            // The name is joined after the folder and a '/', so a slash in it would reach outside
            // that folder.
            if (name.empty() || name.find('/') != std::string::npos)
                return Fail("--name takes a plain file name");
        } else if (args[i].rfind("--", 0) == 0) {
            return Fail("import-blazeface: unknown option " + args[i]);
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.size() != 2)
        return Fail("import-blazeface takes a .tflite file and an output folder");
    tflite::Model model;
    Network net;
    std::string error;
    if (!model.load(paths[0], &error) ||
        !blazeface::BuildDetector(model, blazeface::DetectorOptions{}, &net, &error))
        return Fail(error);
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing; a folder that
    // already exists is not an error.
    std::filesystem::create_directories(paths[1], ec);
    if (ec)
        return Fail("cannot create " + paths[1]);
    const std::string base = paths[1] + "/" + name;
    if (!WriteNetworkFiles(base, net.definition, net.weights, nullptr))
        return Fail("cannot write " + base + ".*");
    return 0;
}

} // namespace qjmodel
