// The seam between zr's functions and where cards come from: the simulated reader of a
// scenario, or a real reader through the card-reader library.
#pragma once

#include "winshim.h"

#include <map>
#include <memory>
#include <string>

namespace zr {

// A card read: its fields and its images.
class Card {
public:
    virtual ~Card() = default;

    // Image `kind` (1 photo, 2 and 3 the card's sides) as a new bitmap, or NULL.
    virtual HBITMAP image(int kind) const = 0;

    std::map<int, std::string> fields; // by field index; a missing index reads as ""
};

class Backend {
public:
    virtual ~Backend() = default;

    // Starts the reader under `plugin`, one of the six plug-in names: 0 started, -2 not.
    virtual int start(const std::string &plugin) = 0;
    virtual void stop() = 0;
    // The card on the reader, or null when none could be read.
    virtual std::shared_ptr<const Card> read() = 0;
};

// The one place the backend is chosen: the simulation when it runs (ORVIDA_SIM, or zsimReset
// with a scenario), otherwise the real reader. zrInitIdCard asks it, and the backend it gets
// serves until zrDeinitIdCard or the next zrInitIdCard.
Backend &chooseBackend();

Backend &simulatedBackend(); // sim_backend.cpp
Backend &realBackend();      // sdt_backend.cpp

} // namespace zr
