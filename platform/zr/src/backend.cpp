/*
 * Returns the simulated backend whenever zsim reports an active simulation, otherwise the real
 * reader.
 */
#include "backend.hpp"

#include "zsim/sim.hpp"

namespace zr {

Backend &chooseBackend()
{
    return zsim::active() ? simulatedBackend() : realBackend();
}

} // namespace zr
