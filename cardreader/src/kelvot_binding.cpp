/*
 * Loads the HID helper module with dlopen and fills the binding's function pointers with dlsym,
 * rolling a partial bind back through UnbindKelvot.
 */
#include "kelvot_binding.h"

#include <dlfcn.h>

namespace pernix {
namespace {

template <class Fn>
bool bind(void* module, const char* name, Fn& fn)
{
    // Each lookup is cast to the field's own pointer type, as declared for the function in
    // Kelvot.h.
    fn = reinterpret_cast<Fn>(::dlsym(module, name));
    return fn != nullptr;
}

} // namespace

bool BindKelvot(KelvotBinding& binding, const std::string& moduleFolder)
{
    if (binding.module)
        return true;
    // Only an absolute path: a bare name would let the loader search other folders.
    if (moduleFolder.empty() || moduleFolder.front() != '/')
        return false;
    const std::string path = moduleFolder + kKelvotFileName;
    // RTLD_NOW makes unresolved dependencies fail here instead of at a later call; RTLD_LOCAL
    // keeps the module's symbols out of the global scope.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return false;
    binding.module = module;
    // The bitwise & runs every lookup even after one fails; the result is true only when all six
    // are found.
    const bool all = bind(module, "HIDOpen", binding.HIDOpen) & bind(module, "HIDClose", binding.HIDClose)
                     & bind(module, "HIDWrite", binding.HIDWrite) & bind(module, "HIDRead", binding.HIDRead)
                     & bind(module, "HIDVoice", binding.HIDVoice)
                     & bind(module, "HIDGetProductStringANSI", binding.HIDGetProductStringANSI);
    if (!all) {
        UnbindKelvot(binding);
        return false;
    }
    return true;
}

void UnbindKelvot(KelvotBinding& binding)
{
    if (binding.module)
        ::dlclose(binding.module);
    // Resetting to an empty binding clears module too, so the early return in BindKelvot does not
    // take a freed module for a bound one.
    binding = KelvotBinding{};
}

} // namespace pernix
