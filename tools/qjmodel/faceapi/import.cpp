// qjmodel import-faceapi: the trained landmark and feature networks of the package's model folder
// converted into network files of the face libraries' interfaces.

#include "commands.h"
#include "faceapi/faceapi.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace qjmodel {

namespace {

using namespace faceapi;

// Numbers separated by commas, blanks or line ends; false on anything else or a non-finite one.
bool ParseNumbers(const std::string& text, std::vector<double>* values)
{
    // Cleared first so that a failed call never leaves numbers from an earlier text behind.
    values->clear();
    const char* p = text.c_str();
    for (;;) {
        // Runs of separators count as one, so "1,, 2\n" gives two numbers, and trailing separators
        // end the text cleanly.
        while (*p == ',' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        if (*p == '\0')
            return true;
        char* end = nullptr;
        // Text that is neither a separator nor the start of a number stops strtod at p. So "1x"
        // reads 1, then fails on "x". Spellings such as "inf" parse but fail the finiteness test.
        const double v = std::strtod(p, &end);
        if (end == p || !std::isfinite(v))
            return false;
        values->push_back(v);
        p = end;
    }
}

// "scale,x,y" into three numbers.
bool ParseFrame(const std::string& text, double* scale, double* x, double* y)
{
    std::vector<double> v;
    // The scale must be positive, while the x and y offsets may be any finite number, including
    // negative ones.
    if (!ParseNumbers(text, &v) || v.size() != 3 || !(v[0] > 0))
        return false;
    *scale = v[0];
    *x = v[1];
    *y = v[2];
    return true;
}

std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // On the last item comma is npos, and the unsigned difference is large, so substr takes
        // the rest of the text. Empty items are kept: "a,,b" gives "a", "", "b".
        items.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos)
            return items;
        start = comma + 1;
    }
}

bool ReadMeanDescriptor(const std::string& path, std::vector<float>* mean, std::string* error)
{
    std::string text;
    std::vector<double> values;
    if (!ReadFile(path, &text)) {
        *error = "cannot read " + path;
        return false;
    }
    if (!ParseNumbers(text, &values) || values.size() != 128) {
        *error = path + " is not a list of 128 numbers";
        return false;
    }
    // The 128 doubles are narrowed to float here, the type the options hold.
    mean->assign(values.begin(), values.end());
    return true;
}

} // namespace

int ImportFaceApi(const Args& args)
{
    std::vector<std::string> folders;
    std::vector<std::string> only; // the networks asked for; empty: all three
    LandmarkOptions landmarks;
    RecognitionOptions recognition;
    // An option given as the last argument has no value. It falls through to the "--" branch and
    // is reported as unknown. A repeated option overrides the earlier value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--mean-descriptor" && hasValue) {
            std::string error;
            if (!ReadMeanDescriptor(args[++i], &recognition.meanDescriptor, &error))
                return Fail(error);
        } else if (a == "--landmark-frame" && hasValue) {
            if (!ParseFrame(args[++i], &landmarks.scale, &landmarks.x, &landmarks.y))
                return Fail("--landmark-frame takes scale,x,y with a positive scale");
        } else if (a == "--chip-frame" && hasValue) {
            if (!ParseFrame(args[++i], &recognition.chipScale, &recognition.chipX, &recognition.chipY))
                return Fail("--chip-frame takes scale,x,y with a positive scale");
        } else if (a == "--networks" && hasValue) {
            only = SplitList(args[++i]);
            for (const std::string& name : only)
                if (name != "landmark" && name != "pose" && name != "feature")
                    return Fail("--networks takes landmark, pose and feature, separated by commas: " + name);
        } else if (a.rfind("--", 0) == 0) {
            return Fail("import-faceapi: unknown option " + a);
        } else {
            folders.push_back(a);
        }
    }
    // Positional arguments keep their order: the model folder first, then the output folder.
    if (folders.size() != 2)
        return Fail("import-faceapi takes the package's model folder and an output folder");
    const std::string& models = folders[0];
    std::error_code ec;
    // An existing folder is not an error; only a failure to create it sets ec.
    std::filesystem::create_directories(folders[1], ec);
    if (ec)
        return Fail("cannot create " + folders[1]);

    struct Job {
        const char* model; // the package's weights it is built from; none for the pose fit
        const char* output;
        std::function<bool(const WeightMap&, Network*, std::string*)> build;
    };
    // The lambdas capture the option structs by reference, so the values parsed above reach each
    // builder. Jobs run in this order.
    const Job jobs[] = {
        {kLandmarkModel, "landmark",
         [&](const WeightMap& w, Network* n, std::string* e) { return BuildLandmarks(w, landmarks, n, e); }},
        {nullptr, "pose", [](const WeightMap&, Network* n, std::string* e) { return BuildPose(n, e); }},
        {kRecognitionModel, "feature",
         [&](const WeightMap& w, Network* n, std::string* e) { return BuildRecognition(w, recognition, n, e); }},
    };
    for (const Job& job : jobs) {
        if (!only.empty() && std::find(only.begin(), only.end(), job.output) == only.end())
            continue;
        WeightMap weights;
        Network net;
        std::string error;
        // The pose job has no model, so its weight map stays empty and no load happens. The first
        // failure returns at once, and outputs already written stay on disk.
        if ((job.model && !weights.load(models, job.model, &error)) || !job.build(weights, &net, &error))
            return Fail(error);
        const std::string base = folders[1] + "/" + job.output;
        // Only a network that carries a mean, such as the landmark one, gets it written.
        if (!WriteNetworkFiles(base, net.definition, net.weights, net.mean ? &*net.mean : nullptr))
            return Fail("cannot write " + base + ".*");
    }
    return 0;
}

} // namespace qjmodel
