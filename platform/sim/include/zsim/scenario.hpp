// The scenario of the simulated devices, as read from its JSON file.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#if defined(__GNUC__)
#define ZSIM_INTERNAL __attribute__((visibility("default")))
#else
#define ZSIM_INTERNAL
#endif

namespace zsim {

// A scripted answer: the same value for every call, or one value per call in order (the last
// one repeating), or a sequence that starts over when `repeat` is set.
template <class T>
struct Script {
    std::vector<T> values;
    bool repeat = false;

    T at(std::size_t call, T fallback) const
    {
        if (values.empty())
            return fallback;
        if (repeat)
            return values[call % values.size()];
        return values[call < values.size() ? call : values.size() - 1];
    }
};

struct Resolution {
    int width = 0;
    int height = 0;
};

struct Camera {
    int index = 0;
    std::string name;
    int role = 2;                                       // 1 main, 2 assist, 3 infrared
    int subtypes = 2;                                   // bit set
    std::map<int, std::vector<Resolution>> resolutions; // by subtype bit
    std::vector<std::string> frames;                    // image files, absolute
    double fps = 10.0;
    bool present = true;                 // attached when enumeration starts
    Script<bool> face;                   // face in the frame, per face-crop capture
    double faceBox[4] = {0.3, 0.15, 0.4, 0.6}; // x, y, width, height as fractions of the frame
    std::string faceImage;               // crops come from this file instead

    const std::vector<Resolution> *resolutionsOf(int subtype) const
    {
        const auto it = resolutions.find(subtype);
        return it == resolutions.end() ? nullptr : &it->second;
    }
};

struct HotplugEvent {
    int atMs = 0;
    int camera = 0;
    bool arrival = true;
};

struct Card {
    std::map<int, std::string> fields; // by field index
    std::string photo;                 // image files, absolute; empty: none
    std::string cardImage;
    std::string secondImage;
    int afterPolls = 0; // failed reads before this card reads
    int afterMs = 0;    // time since the previous card (or the reader's start) before it reads
    int score = -1;     // comparison score while this card is the last read; -1: the face scores
};

struct Scenario {
    std::string file;
    std::string folder;
    std::vector<Camera> cameras;
    std::vector<HotplugEvent> hotplug; // by time
    int faceInit = 0;
    int faceMs = 0; // time a comparison or a liveness test takes
    Script<int> liveness;
    Script<int> scores;
    std::map<std::string, int> plugins; // lower-case name -> start result
    int pluginDefault = 0;
    int readMs = 0;
    std::vector<Card> cards;
    bool repeatCards = false;

    const Camera *camera(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < cameras.size() ? &cameras[index] : nullptr;
    }
};

// Reads a scenario from its JSON text; relative file names are taken from `folder`. Null with
// the reason in `error` when the text is not a valid scenario or a file it names is missing.
ZSIM_INTERNAL std::shared_ptr<Scenario> parseScenario(const std::string &json, const std::string &folder, std::string &error);

// Reads a scenario file.
ZSIM_INTERNAL std::shared_ptr<Scenario> loadScenario(const std::string &path, std::string &error);

// The six reader plug-in names, in the order the station probes them.
ZSIM_INTERNAL const std::vector<std::string> &pluginNames();

} // namespace zsim
