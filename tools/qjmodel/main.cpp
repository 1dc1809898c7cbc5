// qjmodel: makes, packs, inspects and runs the networks of the face libraries.

#include "commands.h"

#include <exception>
#include <iostream>
#include <map>

namespace {

// The help text, written to standard error when no command is given or the command is unknown.
const char* const kUsage =
    "usage: qjmodel <command> ...\n"
    "  synth <network|all> <dir>          write a synthetic network: <name>.prototxt (text\n"
    "                                     definition), .protobin (binary definition),\n"
    "                                     .caffemodel (weights) [, .mean.binaryproto]\n"
    "  container [--resource|--number N] <payload> <output>\n"
    "                                     pack a file into a model container\n"
    "  package [--header1 T] [--header2 T] <output> <name>=<file>...\n"
    "                                     pack files into a resource package\n"
    "  list <file>                        describe a container or a package\n"
    "  unpack <file> <output>             a container's payload to a file, or a package's\n"
    "                                     entries into a folder\n"
    "  embed --type T [--variable V] <output.cpp> <name>=<file>...\n"
    "                                     C++ source taking in the files as resource\n"
    "                                     containers, written beside it (<output>.<n>.bin)\n"
    "  convert --to text|binary <definition> <output>\n"
    "  run <definition> <weights> <image> [--blob B]... [--size WxH] [--gray]\n"
    "      [--mean-values b,g,r | --mean-file F] [--scale S]\n"
    "                                     run a network on an image and print its outputs\n"
    "  import-faceapi <model folder> <dir> [--networks landmark,pose,feature]\n"
    "      [--mean-descriptor F] [--landmark-frame s,x,y] [--chip-frame s,x,y]\n"
    "                                     convert the trained networks of @vladmandic/face-api\n"
    "                                     into <dir>/landmark.*, pose.*, feature.*\n"
    "  import-blazeface <model.tflite> <dir> [--name N]\n"
    "                                     convert a BlazeFace detector of MediaPipe into\n"
    "                                     <dir>/<N>.* (default N: detector)\n";

} // namespace

// Dispatches on the first argument. A missing or unknown command exits with 2 before any handler
// runs; otherwise the chosen handler's return value becomes the exit status.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << kUsage;
        return 2;
    }
    // Every handler has the same signature and is given only the arguments after the command name.
    // Lookup is an exact, case-sensitive match on the name.
    const std::map<std::string, int (*)(const qjmodel::Args&)> commands = {
        {"synth", qjmodel::Synth},   {"container", qjmodel::Container}, {"package", qjmodel::Package},
        {"list", qjmodel::List},     {"unpack", qjmodel::Unpack},       {"embed", qjmodel::Embed},
        {"convert", qjmodel::Convert}, {"run", qjmodel::Run},
        {"import-faceapi", qjmodel::ImportFaceApi}, {"import-blazeface", qjmodel::ImportBlazeFace},
    };
    // std::map::find compares whole strings, so a prefix such as "imp" matches no command.
    const auto it = commands.find(argv[1]);
    if (it == commands.end()) {
        std::cerr << kUsage;
        return 2;
    }
    // The commands report their own errors; this keeps a fault on odd input an error, not an abort.
    try {
        // Args covers argv[2] up to the end and may be empty, as in "qjmodel list". Each handler
        // checks its own argument count.
        return it->second(qjmodel::Args(argv + 2, argv + argc));
    } catch (const std::exception& e) {
        // The command's name is put in front of the exception text, e.g. "run: <what()>". Whatever
        // Fail returns becomes the exit status.
        return qjmodel::Fail(std::string(argv[1]) + ": " + e.what());
    }
}
