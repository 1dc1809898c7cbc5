// The result sounds of the verification loop. The voice switch that silences them,
// resultSoundEnabled, is the settings dialog's (ResultSoundFlag.h).
#pragma once

#include "ResultSoundFlag.h"

// Paths relative to the working folder.
extern const char *const verifySuccessSound;
extern const char *const verifyFailSound;

// Where result sounds go: Helper::playSound unless another player is installed (tests listen
// here). nullptr puts Helper::playSound back. Returns the player installed before.
using ResultSoundPlayer = void (*)(const char *path);
ResultSoundPlayer setResultSoundPlayer(ResultSoundPlayer player);

// Plays `path` without waiting, while resultSoundEnabled is on.
void playResultSound(const char *path);
