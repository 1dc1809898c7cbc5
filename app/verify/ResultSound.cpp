/*
 * Plays result sounds unless the voice switch is off, sending each path to the installed player
 * or, when none is set, to Helper::playSound.
 */
#include "ResultSound.h"

#include "Helper.h"

const char *const verifySuccessSound = "./Resources/sounds/VerifySuccess.wav";
const char *const verifyFailSound = "./Resources/sounds/VerifyFail.wav";

std::atomic<bool> resultSoundEnabled{true};

namespace {

std::atomic<ResultSoundPlayer> soundPlayer{nullptr};

} // namespace

ResultSoundPlayer setResultSoundPlayer(ResultSoundPlayer player)
{
    return soundPlayer.exchange(player);
}

void playResultSound(const char *path)
{
    if (!resultSoundEnabled.load())
        return;
    // Loaded once into a local, so a concurrent swap cannot lead to a null call.
    if (ResultSoundPlayer player = soundPlayer.load())
        player(path);
    else
        Helper::playSound(path);
}
