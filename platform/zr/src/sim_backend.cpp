// The simulated reader: each plug-in starts or not as the scenario says, and the scenario's
// cards come in turn with their fields and picture files.
#include "backend.hpp"
#include "settings.hpp"
#include "zr.h"

#include "zsim/sim.hpp"

#include <chrono>
#include <opencv2/imgcodecs.hpp>
#include <thread>

namespace zr {
namespace {

// An empty path gives no bitmap without touching the disk, and so does a file that is missing or
// does not decode.
HBITMAP bitmapFromFile(const std::string &file)
{
    if (file.empty())
        return nullptr;
    // An OpenCV exception during decoding becomes nullptr rather than leaving image().
    try {
        const cv::Mat image = cv::imread(file, cv::IMREAD_COLOR);
        if (image.empty())
            return nullptr;
        // IMREAD_COLOR yields 8-bit three-channel BGR rows, hence 24 bits per pixel and the Mat's
        // own row step as the stride.
        return winCreateBitmap(image.cols, image.rows, 24, image.data, static_cast<int>(image.step));
    } catch (const cv::Exception &) {
        return nullptr;
    }
}

// The fields are copied from the scenario card once, while each image() call loads its file anew.
class SimulatedCard : public Card {
public:
    explicit SimulatedCard(zsim::Card card) : m_card(std::move(card)) { fields = m_card.fields; }

    HBITMAP image(int kind) const override
    {
        switch (kind) {
        case ZR_IMAGE_PHOTO:
            return bitmapFromFile(m_card.photo);
        case ZR_IMAGE_CARD:
            return bitmapFromFile(m_card.cardImage);
        case ZR_IMAGE_CARD_SECOND:
            return bitmapFromFile(m_card.secondImage);
        default:
            return nullptr;
        }
    }

private:
    zsim::Card m_card;
};

class SimulatedReader : public Backend {
public:
    // The plug-in's lower-case name picks its scripted result, or pluginDefault when it is not
    // listed. Any nonzero result refuses with -2, the same as having no scenario.
    int start(const std::string &plugin) override
    {
        const auto scenario = zsim::scenario();
        if (!scenario)
            return -2;
        const auto it = scenario->plugins.find(lowerAscii(plugin));
        const int scripted = it != scenario->plugins.end() ? it->second : scenario->pluginDefault;
        if (scripted != 0)
            return -2;
        zsim::readerStarted();
        return 0;
    }

    void stop() override {}

    // When readMs is positive, the call waits that long first to mimic a real read. An empty card
    // queue gives nullptr.
    std::shared_ptr<const Card> read() override
    {
        const auto scenario = zsim::scenario();
        if (scenario && scenario->readMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(scenario->readMs));
        auto card = zsim::takeCard();
        if (!card)
            return nullptr;
        return std::make_shared<SimulatedCard>(std::move(*card));
    }
};

} // namespace

// One simulated reader for the process, built on first use.
Backend &simulatedBackend()
{
    static SimulatedReader reader;
    return reader;
}

} // namespace zr
