/*
 * Fills a table with functions that each make a new Qt object behind its platform interface, and
 * gives it to BLUMO_MODULE_ENTRY. Capture and permission are separate QtAudioCapture objects, made
 * without a reader.
 */
#include "platform/qtmedia/QtMediaModule.h"

#include "platform/modules/ModuleEntry.h"
#include "platform/qtmedia/QtAudioCapture.h"
#include "platform/qtmedia/QtMediaOutput.h"

namespace blumo {

namespace {

const QtMediaModule table{
    [] { return std::unique_ptr<AudioCapture>(std::make_unique<QtAudioCapture>()); },
    [] { return std::unique_ptr<MicrophonePermission>(std::make_unique<QtAudioCapture>()); },
    [] { return std::unique_ptr<AudioPlayer>(std::make_unique<QtAudioPlayer>()); },
    [] { return std::unique_ptr<SoundOutput>(std::make_unique<QtSoundOutput>()); },
};

} // namespace

} // namespace blumo

BLUMO_MODULE_ENTRY(blumo::table)
