#pragma once

#include "model/BlumoModel.h"

#include "fakes/FakeClock.h"
#include "fakes/FakeSettings.h"
#include "fakes/ManualScheduler.h"
#include "fakes/ModelFakes.h"
#include "support/TempHome.h"

namespace blumo::test {

// Fakes of what the companion model uses besides the source of its offers: time on the manual
// scheduler, the settings, the jar, the recorder, transcription and feedback.
struct ModelParts {
    TempHome home;
    FakeClock clock;
    ManualScheduler scheduler{&clock};
    FakeSettings settings;
    FakeJar jar;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeFeedback feedback;

    BlumoModel::Services services(OfferSource& offers)
    {
        return {settings, scheduler, clock, jar, recorder, transcriber, feedback, offers};
    }
};

// A real companion model on those fakes, offering what a fake offer source says. Test fixtures
// derive from it to reach each piece by name.
struct ModelRig : ModelParts {
    FakeOffers offerSource;
    BlumoModel model{services(offerSource)};
};

} // namespace blumo::test
