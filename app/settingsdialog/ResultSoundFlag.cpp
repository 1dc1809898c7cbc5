/*
 * Defines the voice switch of the result sounds, on at process start.
 */
#include "ResultSoundFlag.h"

std::atomic<bool> resultSoundEnabled{true};
