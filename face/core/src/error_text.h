#pragma once

// Failures inside the core come back as false with an error text; a caller may pass no text.

#include <string>
#include <utility>

namespace quillet {

inline void SetError(std::string* error, std::string text)
{
    if (error != nullptr)
        *error = std::move(text);
}

} // namespace quillet
