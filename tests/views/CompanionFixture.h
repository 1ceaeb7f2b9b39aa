#pragma once

#include "model/BlumoModel.h"
#include "model/ModelSettings.h"
#include "views/CardHost.h"

#include "fakes/FakePasteboard.h"
#include "fakes/ModelRig.h"
#include "fakes/ViewFakes.h"

#include <gtest/gtest.h>

namespace blumo::test {

// A real companion model on fakes, as the views see it in the running companion, with the
// readings and idea services the cards take.
class CompanionFixture : public testing::Test, protected ModelRig {
protected:
    CompanionFixture()
    {
        model.onLayout = [this] { ++layouts; };
    }

    // Puts the model in a phase the way the running companion would.
    void enter(Phase phase)
    {
        if (phase == Phase::listening) {
            model.tap();
            recorder.answer(true);
        } else if (phase == Phase::writing) {
            model.startWriting();
        } else {
            model.setPhase(phase);
        }
    }

    // n ideas offered for a window of Notes, in tones taken in turn.
    void offer(int n)
    {
        QList<Match> matches;
        for (int i = 0; i < n; ++i) {
            Match m;
            m.idea.id = QUuid::createUuid();
            m.idea.title = QStringLiteral("idea %1").arg(i);
            m.idea.tone = allTones[size_t(i + 1) % allTones.size()];
            matches << m;
        }
        offerSource.byWindow[QStringLiteral("plans")] = matches;
        model.contextChanged(notes, false);
    }

    void setKeptBefore(bool kept) { settings::saidOnMac.write(settings, kept ? 1 : 0); }

    const WorkContext notes{QStringLiteral("Notes"), QStringLiteral("org.example.Notes"), QStringLiteral("plans")};

    FakeRecorderReadings readings;
    FakeJarIdeas jarIdeas;
    FakeIdeaPlayer player;
    FakePasteboard pasteboard;
    int layouts = 0;

    IdeaServices ideaServices() { return {jarIdeas, player, pasteboard, clock}; }
    CardHost::Services cardServices() { return {readings, ideaServices()}; }
};

} // namespace blumo::test
