// The voice switch of the result sounds.
#pragma once

#include <atomic>

// On when the process starts, never stored; the settings dialog's voice switch writes it from
// the GUI thread and the verification loop reads it before each sound. Atomic, so no lock
// guards it.
extern std::atomic<bool> resultSoundEnabled;
