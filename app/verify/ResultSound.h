// The result sounds of the verification loop, and the voice switch that silences them.
#pragma once

#include <atomic>

// On when the process starts, never stored; the settings dialog's voice switch writes it from
// the GUI thread and the verification loop reads it before each sound. Atomic, so no lock
// guards it.
extern std::atomic<bool> resultSoundEnabled;

// Paths relative to the working folder.
extern const char *const verifySuccessSound;
extern const char *const verifyFailSound;

// Where result sounds go: Helper::playSound unless another player is installed (tests listen
// here). nullptr puts Helper::playSound back. Returns the player installed before.
using ResultSoundPlayer = void (*)(const char *path);
ResultSoundPlayer setResultSoundPlayer(ResultSoundPlayer player);

// Plays `path` without waiting, while resultSoundEnabled is on.
void playResultSound(const char *path);
