// The one choice between the simulated and the real devices.
#include "backend.hpp"

#include "zsim/sim.hpp"

namespace zd {

Backend &backend()
{
    return zsim::active() ? simBackend() : realBackend();
}

} // namespace zd
