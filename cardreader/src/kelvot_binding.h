// The HID reader is reached through libKelvot.so, loaded from this library's own folder only.
#pragma once

#include "Kelvot.h"

#include <string>

namespace pernix {

struct KelvotBinding {
    void* module = nullptr;
    decltype(&::HIDOpen) HIDOpen = nullptr;
    decltype(&::HIDClose) HIDClose = nullptr;
    decltype(&::HIDWrite) HIDWrite = nullptr;
    decltype(&::HIDRead) HIDRead = nullptr;
    decltype(&::HIDVoice) HIDVoice = nullptr;
    decltype(&::HIDGetProductStringANSI) HIDGetProductStringANSI = nullptr;
};

constexpr const char* kKelvotFileName = "libKelvot.so";
constexpr unsigned short kHidVendorId = 0x0525;
constexpr unsigned short kHidProductId = 0xA4A8;

// Loads `moduleFolder` + libKelvot.so and binds its six functions; true when bound (at once if
// it already was). A failed attempt leaves the binding empty, so the next use tries again.
// An empty folder (our own was not found) never loads anything.
bool BindKelvot(KelvotBinding& binding, const std::string& moduleFolder);

// Frees the module and clears the binding.
void UnbindKelvot(KelvotBinding& binding);

} // namespace pernix
