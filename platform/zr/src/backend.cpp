#include "backend.hpp"

#include "zsim/sim.hpp"

namespace zr {

Backend &chooseBackend()
{
    return zsim::active() ? simulatedBackend() : realBackend();
}

namespace {

// No real reader yet: nothing starts, and the log says so once.
class NoReader : public Backend {
public:
    int start(const std::string &) override
    {
        zsim::noteRealBackend();
        return -2;
    }
    void stop() override {}
    std::shared_ptr<const Card> read() override { return nullptr; }
};

} // namespace

Backend &realBackend()
{
    static NoReader reader;
    return reader;
}

} // namespace zr
