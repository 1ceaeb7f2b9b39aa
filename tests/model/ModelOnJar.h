#pragma once

#include "app/StoreJar.h"
#include "model/BlumoModel.h"

#include "../jar/JarFixture.h"
#include "fakes/ModelFakes.h"

namespace blumo::test {

// The companion model on the fixture's real jar (a Store on a SQLite file, opened by the test),
// with fakes of the rest of what it uses.
class ModelOnJar : public JarFixture {
protected:
    ModelOnJar() : jar([this]() -> Store& { return *store; }) {}

    StoreJar jar;
    FakeRecorder recorder;
    FakeTranscriber transcriber;
    FakeFeedback feedback;
    FakeOffers offerSource;
    BlumoModel model{{settings, scheduler, clock, jar, recorder, transcriber, feedback, offerSource}};
};

} // namespace blumo::test
