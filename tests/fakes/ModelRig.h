#pragma once

#include "model/BlumoModel.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ModelFakes.h"
#include "support/TempHome.h"

namespace blumo::test {

// A real companion model on fakes of everything it uses: time on the manual scheduler, the
// settings, the jar, the recorder, transcription, feedback and the offers. Test fixtures derive
// from it to reach each piece by name.
struct ModelRig {
    TempHome home;
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    FakeJar jar;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeFeedback feedback;
    FakeOffers offerSource;
    BlumoModel model{{settings, scheduler, clock, jar, recorder, transcriber, feedback, offerSource}};
};

} // namespace blumo::test
