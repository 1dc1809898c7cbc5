// face-eval: runs images through the face libraries and shows what they find, for trying a
// camera's pictures.
//
//   face-eval [--json] IMAGE...
//
// For each image: its faces, largest first (box, the 25 landmarks in landmark id order, pose,
// quality, sharpness) and the time of detection, landmarks and feature extraction; then, for every
// two images a < b that both hold a face, the comparison of their largest faces and the score the
// station would show for it. --json prints all of it as one JSON object.
#include "evaluation.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: face-eval [--json] IMAGE...\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool json = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--json") == 0)
            json = true;
        else if (argv[i][0] == '-')
            return Usage();
        else
            files.push_back(argv[i]);
    }
    if (files.empty())
        return Usage();
    face_eval::Evaluation evaluation;
    std::string error;
    if (!face_eval::Evaluate(files, &evaluation, &error)) {
        std::fprintf(stderr, "face-eval: %s\n", error.c_str());
        return 1;
    }
    const std::string out = json ? face_eval::ToJson(evaluation) : face_eval::ToTable(evaluation);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
