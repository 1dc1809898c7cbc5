// mean-descriptor: the mean of the feature network's descriptors over the faces of the face-api
// package's demo photos and their altered copies, which the build subtracts in the network's
// last layer so that the faces of strangers compare near 0. Run by the build only, on the
// package's own photos: never on a user's data.
//
//   mean-descriptor <demo folder> <uncentred feature package> <output file>
//
// Faces are found and placed by the detection and landmark libraries (trained networks), aligned
// as the feature library aligns them, and run through the uncentred network up to its last
// layer ("fc256", before the normalisation). The output holds the 128 means, one per line.
#include "demo_photos.h"

#include "QJFaceImage.h"
#include "part_net.h"
#include "qjalign/alignment.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kDescriptorSize = 128;
constexpr int kFeatureValues = 256; // the last layer's width; the values past 128 are zero
constexpr int kSampleSize = 512;    // the photos are groups: their faces are found through windows
constexpr int kMaxFaces = 64;
// Fewer faces than this would not make a mean worth the name: the detector or the photos are wrong.
constexpr int kMinimumFaces = 50;

int Fail(const std::string& message)
{
    std::fprintf(stderr, "mean-descriptor: %s\n", message.c_str());
    return 1;
}

// The descriptors of every face the detection library finds in `image`, added to `sum`.
bool AddFaces(quillet::feature::PartNet& net, const cv::Mat& image, std::array<double, kDescriptorSize>* sum,
              int* faces, std::string* error)
{
    std::vector<FaceRecord> records(kMaxFaces);
    const int found = QJFI_DetectFace(0, image.data, 24, image.cols, image.rows, records.data(), kMaxFaces,
                                      kSampleSize);
    if (found < 0) {
        *error = "QJFI_DetectFace failed with " + std::to_string(found);
        return false;
    }
    for (int i = 0; i < found; ++i) {
        std::vector<cv::Mat> patches;
        const auto* list = reinterpret_cast<const std::uint8_t*>(&records[std::size_t(i)].facialData.landmarks);
        if (quillet::align::AlignFace(list, sizeof(LandmarkTable), image, 0, &patches) !=
            quillet::align::AlignStatus::Aligned) {
            *error = "a face record the alignment refuses";
            return false;
        }
        std::array<float, kFeatureValues> values;
        if (!net.extract(patches, "fc256", sizeof values, reinterpret_cast<std::uint8_t*>(values.data()), error))
            return false;
        for (int k = 0; k < kDescriptorSize; ++k)
            (*sum)[std::size_t(k)] += values[std::size_t(k)];
        ++*faces;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: mean-descriptor <demo folder> <uncentred feature package> <output file>\n");
        return 2;
    }
    std::vector<demo_photos::Photo> photos;
    std::string error;
    if (!demo_photos::LoadDemoPhotos(argv[1], &photos, &error))
        return Fail(error);
    quillet::feature::FeatureModel model;
    if (!quillet::feature::LoadFeatureModel(argv[2], &model, &error))
        return Fail(error);
    const std::unique_ptr<quillet::feature::PartNet> net = quillet::feature::PartNet::create(model, &error);
    if (!net)
        return Fail(error);
    if (QJFI_Create(1, 0) != 1)
        return Fail("the detection library cannot start");

    std::array<double, kDescriptorSize> sum{};
    int faces = 0;
    bool ok = true;
    for (const demo_photos::Photo& photo : photos) {
        ok = ok && AddFaces(*net, photo.bgr, &sum, &faces, &error);
        for (const demo_photos::Alteration alteration : demo_photos::kAlterations)
            ok = ok && AddFaces(*net, demo_photos::Alter(photo.bgr, alteration), &sum, &faces, &error);
    }
    QJFI_Release();
    if (!ok)
        return Fail(error);
    if (faces < kMinimumFaces)
        return Fail("only " + std::to_string(faces) + " faces found in the demo photos and their copies");

    std::ofstream out(argv[3], std::ios::trunc);
    out.precision(9);
    for (const double s : sum)
        out << static_cast<float>(s / faces) << "\n";
    out.close();
    if (!out)
        return Fail(std::string("cannot write ") + argv[3]);
    std::printf("mean descriptor of %d faces in %zu demo photos and their copies\n", faces,
                photos.size() * (1 + std::size(demo_photos::kAlterations)));
    return 0;
}
