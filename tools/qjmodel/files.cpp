// Model files: synthetic networks, containers, packages, embedding and format conversion.

#include "commands.h"
#include "synthetic.h"

#include "qjcore/model_container.h"
#include "qjcore/proto_io.h"
#include "qjcore/resunpack.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qjmodel {

namespace {

using quillet::model::ContainerForm;
using quillet::model::ContainerInfo;

std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

std::string String(const std::vector<std::uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

void AppendLe32(std::string& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>(value >> shift));
}

void AppendText(std::string& out, const std::string& text)
{
    AppendLe32(out, static_cast<std::uint32_t>(text.size()));
    out += text;
}

bool SplitPair(const std::string& arg, std::string* name, std::string* file)
{
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size())
        return false;
    *name = arg.substr(0, eq);
    *file = arg.substr(eq + 1);
    return true;
}

bool IsContainer(const std::string& bytes)
{
    if (bytes.size() < 4)
        return false;
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    return magic == quillet::model::kPlainMagic || magic == quillet::model::kNumberedMagic;
}

// Entry names become file names: only plain names stay inside the output folder.
bool SafeEntryName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Names written into generated C++ strings.
bool PlainName(const std::string& name)
{
    if (name.empty())
        return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '.' && c != '-')
            return false;
    return true;
}

// FNV-1a, 64 bits: a fingerprint of a container written into the generated source.
std::uint64_t Fingerprint(const std::vector<std::uint8_t>& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const std::uint8_t b : bytes)
        h = (h ^ b) * 0x100000001b3ull;
    return h;
}

} // namespace

int Fail(const std::string& message)
{
    std::cerr << "qjmodel: " << message << "\n";
    return 1;
}

bool ReadFile(const std::string& path, std::string* bytes)
{
    std::string error;
    return quillet::net::ReadFileBytes(path, bytes, &error);
}

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool WriteNetworkFiles(const std::string& base, const qjcaffe::NetParameter& definition,
                       const qjcaffe::NetParameter& weights, const qjcaffe::BlobProto* mean)
{
    bool ok = WriteFile(base + ".prototxt", quillet::net::ToText(definition)) &&
              WriteFile(base + ".protobin", quillet::net::SerializeDeterministic(definition)) &&
              WriteFile(base + ".caffemodel", quillet::net::SerializeDeterministic(weights));
    if (ok && mean != nullptr)
        ok = WriteFile(base + ".mean.binaryproto", quillet::net::SerializeDeterministic(*mean));
    return ok;
}

int Synth(const Args& args)
{
    if (args.size() != 2)
        return Fail("synth takes a network name (or all) and a folder");
    std::vector<std::string> names = {args[0]};
    if (args[0] == "all")
        names = SyntheticNetworkNames();
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    if (ec)
        return Fail("cannot create " + args[1]);
    for (const std::string& name : names) {
        SyntheticNetwork net;
        if (!BuildSyntheticNetwork(name, &net))
            return Fail("no synthetic network '" + name + "'");
        const std::string base = args[1] + "/" + name;
        if (!WriteNetworkFiles(base, net.definition, net.weights, net.mean ? &*net.mean : nullptr))
            return Fail("cannot write " + base + ".*");
    }
    return 0;
}

int Container(const Args& args)
{
    ContainerForm form = ContainerForm::PlainFile;
    std::uint32_t number = 0;
    std::vector<std::string> files;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--resource") {
            form = ContainerForm::Resource;
        } else if (args[i] == "--number" && i + 1 < args.size()) {
            form = ContainerForm::Numbered;
            char* end = nullptr;
            const unsigned long value = std::strtoul(args[++i].c_str(), &end, 10);
            if (end == args[i].c_str() || *end != '\0' || value > 0xFFFFFFFFul)
                return Fail("not a model number: " + args[i]);
            number = static_cast<std::uint32_t>(value);
        } else {
            files.push_back(args[i]);
        }
    }
    if (files.size() != 2)
        return Fail("container takes a payload file and an output file");
    std::string payload;
    if (!ReadFile(files[0], &payload))
        return Fail("cannot read " + files[0]);
    if (!WriteFile(files[1], String(quillet::model::PackContainer(Bytes(payload), form, number))))
        return Fail("cannot write " + files[1]);
    return 0;
}

int Package(const Args& args)
{
    std::string header1 = "qjmodel";
    std::string header2 = "1";
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--header1" && i + 1 < args.size())
            header1 = args[++i];
        else if (args[i] == "--header2" && i + 1 < args.size())
            header2 = args[++i];
        else
            rest.push_back(args[i]);
    }
    if (rest.size() < 1)
        return Fail("package takes an output file and name=file pairs");
    std::string out;
    AppendText(out, header1);
    AppendText(out, header2);
    AppendLe32(out, static_cast<std::uint32_t>(rest.size() - 1));
    for (std::size_t i = 1; i < rest.size(); ++i) {
        std::string name;
        std::string file;
        if (!SplitPair(rest[i], &name, &file))
            return Fail("not a name=file pair: " + rest[i]);
        std::string bytes;
        if (!ReadFile(file, &bytes))
            return Fail("cannot read " + file);
        AppendText(out, name);
        AppendLe32(out, static_cast<std::uint32_t>(bytes.size()));
        out += bytes;
    }
    if (!WriteFile(rest[0], out))
        return Fail("cannot write " + rest[0]);
    return 0;
}

// A container (header checked) or a package (index read); reports and returns false otherwise.
struct ModelFile {
    std::string bytes;
    bool isContainer = false;
    ContainerInfo info;
    mypack::resunpack::Package package;

    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(bytes.data()); }
};

bool OpenModelFile(const std::string& path, ModelFile* file)
{
    if (!ReadFile(path, &file->bytes)) {
        Fail("cannot read " + path);
        return false;
    }
    if (IsContainer(file->bytes)) {
        file->isContainer = true;
        if (quillet::model::ParseContainer(file->data(), file->bytes.size(), false, &file->info) != 0) {
            Fail("container is cut short: " + path);
            return false;
        }
        return true;
    }
    if (file->package.load(path) != mypack::resunpack::Package::LoadResult::Loaded) {
        Fail("neither a container nor a package: " + path);
        return false;
    }
    return true;
}

int List(const Args& args)
{
    if (args.size() != 1)
        return Fail("list takes one file");
    ModelFile file;
    if (!OpenModelFile(args[0], &file))
        return 1;
    if (file.isContainer) {
        const ContainerInfo& info = file.info;
        std::cout << "container "
                  << (info.form == ContainerForm::Numbered ? "numbered " + std::to_string(info.modelNumber)
                                                           : std::string("plain"))
                  << "\npayload " << info.payloadLength << " bytes\n"
                  << "trailing " << file.bytes.size() - info.payloadOffset - info.payloadLength << " bytes\n";
        return 0;
    }
    std::cout << "package\nheader1 " << file.package.headerText1() << "\nheader2 "
              << file.package.headerText2() << "\n";
    for (const auto& [name, entry] : file.package.index())
        std::cout << "entry " << name << " " << entry.size << " bytes at " << entry.offset << "\n";
    return 0;
}

int Unpack(const Args& args)
{
    if (args.size() != 2)
        return Fail("unpack takes a file and an output");
    ModelFile file;
    if (!OpenModelFile(args[0], &file))
        return 1;
    if (file.isContainer) {
        if (!WriteFile(args[1], String(quillet::model::UnscrambledPayload(file.data(), file.info))))
            return Fail("cannot write " + args[1]);
        return 0;
    }
    mypack::resunpack::Package& package = file.package;
    std::error_code ec;
    std::filesystem::create_directories(args[1], ec);
    if (ec)
        return Fail("cannot create " + args[1]);
    const auto index = package.index();
    for (const auto& [name, entry] : index)
        if (!SafeEntryName(name))
            return Fail("entry name is not a plain file name: " + name);
    for (const auto& [name, entry] : index) {
        std::istream* stream = package.tryOpenResource(name);
        if (stream == nullptr)
            return Fail("cannot read entry " + name);
        std::ostringstream content;
        content << stream->rdbuf();
        package.closeResource(stream);
        if (!WriteFile(args[1] + "/" + name, content.str()))
            return Fail("cannot write " + args[1] + "/" + name);
    }
    return 0;
}

int Embed(const Args& args)
{
    std::string type;
    std::string variable = "quillet::model::kEmbeddedModels";
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--type" && i + 1 < args.size())
            type = args[++i];
        else if (args[i] == "--variable" && i + 1 < args.size())
            variable = args[++i];
        else
            rest.push_back(args[i]);
    }
    if (type.empty() || rest.size() < 2)
        return Fail("embed takes --type, an output file and name=file pairs");
    if (!PlainName(type))
        return Fail("resource types take letters, digits, '_', '.' and '-': " + type);
    const std::size_t cut = variable.rfind("::");
    const std::string ns = cut == std::string::npos ? std::string() : variable.substr(0, cut);
    const std::string shortName = cut == std::string::npos ? variable : variable.substr(cut + 2);

    // The containers go into files beside the source, which the assembler takes in whole
    // (.incbin): a network of tens of megabytes written as a C array would take the compiler
    // minutes. The symbols are hidden and named after the source, so that two tables linked into
    // one program do not clash.
    const std::filesystem::path source = std::filesystem::absolute(rest[0]);
    const std::string stem = source.stem().string();
    std::string prefix = "qjmodel_";
    for (const char c : stem)
        prefix += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';

    std::ostringstream src;
    src << "// Generated by qjmodel embed from the model files named below; do not edit.\n"
        << "#include \"qjcore/embedded_models.h\"\n\n";
    std::ostringstream entries;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        std::string name;
        std::string file;
        if (!SplitPair(rest[i], &name, &file))
            return Fail("not a name=file pair: " + rest[i]);
        if (!PlainName(name))
            return Fail("resource names take letters, digits, '_', '.' and '-': " + name);
        std::string payload;
        if (!ReadFile(file, &payload))
            return Fail("cannot read " + file);
        const std::vector<std::uint8_t> container =
            quillet::model::PackContainer(Bytes(payload), ContainerForm::Resource);
        const std::filesystem::path bin = source.parent_path() / (stem + "." + std::to_string(i) + ".bin");
        const std::string binPath = bin.string();
        if (binPath.find_first_of("\"\\\n") != std::string::npos)
            return Fail("the output folder's name cannot be written into assembler text: " + binPath);
        if (!WriteFile(binPath, String(container)))
            return Fail("cannot write " + binPath);
        const std::string symbol = prefix + "_" + std::to_string(i);
        char fingerprint[17];
        std::snprintf(fingerprint, sizeof fingerprint, "%016llx",
                      static_cast<unsigned long long>(Fingerprint(container)));
        // The fingerprint makes the source differ whenever the file does, so a compiler cache
        // never hands back an object assembled from other contents.
        src << "// " << name << " from " << file << "\n"
            << "__asm__(\".section .rodata." << symbol << ",\\\"a\\\",@progbits\\n\"\n"
            << "        \".balign 16\\n\"\n"
            << "        \".globl " << symbol << "\\n\"\n"
            << "        \".hidden " << symbol << "\\n\"\n"
            << "        \".type " << symbol << ", @object\\n\"\n"
            << "        \"" << symbol << ":\\n\"\n"
            << "        \".incbin \\\"" << binPath << "\\\"\\n\"\n"
            << "        \".size " << symbol << ", " << container.size() << "\\n\"\n"
            << "        \"# " << container.size() << " bytes, fnv1a-64 " << fingerprint << "\\n\"\n"
            << "        \".previous\\n\");\n"
            << "extern \"C\" __attribute__((visibility(\"hidden\"))) const std::uint8_t " << symbol << "[];\n\n";
        entries << "    {\"" << name << "\", \"" << type << "\", " << symbol << ", " << container.size() << "u},\n";
    }
    src << "namespace {\n\nconst quillet::model::EmbeddedResource kEntries[] = {\n" << entries.str() << "};\n\n"
        << "} // namespace\n\n";
    if (!ns.empty())
        src << "namespace " << ns << " {\n";
    src << "extern const quillet::model::ResourceTable " << shortName << ";\n"
        << "const quillet::model::ResourceTable " << shortName << " = {kEntries, "
        << rest.size() - 1 << "};\n";
    if (!ns.empty())
        src << "} // namespace " << ns << "\n";
    if (!WriteFile(rest[0], src.str()))
        return Fail("cannot write " + rest[0]);
    return 0;
}

int Convert(const Args& args)
{
    if (args.size() != 4 || args[0] != "--to" || (args[1] != "text" && args[1] != "binary"))
        return Fail("convert takes --to text|binary, a definition and an output file");
    qjcaffe::NetParameter net;
    std::string error;
    if (!quillet::net::ReadNetDefinitionFile(args[2], &net, &error))
        return Fail(error);
    const std::string out = args[1] == "text" ? quillet::net::ToText(net)
                                              : quillet::net::SerializeDeterministic(net);
    if (!WriteFile(args[3], out))
        return Fail("cannot write " + args[3]);
    return 0;
}

} // namespace qjmodel
