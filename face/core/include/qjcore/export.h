#pragma once

// Symbols of the shared face core that the face libraries and tools may use.
#define QJCORE_API __attribute__((visibility("default")))
