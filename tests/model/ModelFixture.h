#pragma once

// The model's test fixture: the model on the fakes of every service it uses (ModelRig), with the
// layouts and phases it announced counted.
#include "model/BlumoModel.h"

#include "fakes/ModelRig.h"

#include <gtest/gtest.h>

#include <vector>

namespace blumo::test {

inline WorkContext ctx(const char* app, const char* window)
{
    return {QString::fromUtf8(app), QStringLiteral("org.example.") + QString::fromUtf8(app), QString::fromUtf8(window)};
}

inline Match matchFor(const QString& title, double score = 0.5)
{
    Match m;
    m.idea.id = QUuid::createUuid();
    m.idea.title = title;
    m.score = score;
    return m;
}

class Model : public testing::Test, protected ModelRig {
protected:
    Model()
    {
        model.onLayout = [this] { ++layouts; };
        model.onPhase = [this](Phase p) { phases.push_back(p); };
    }

    // Puts the model in a phase the way the running system would, then forgets the calls.
    void enter(Phase phase)
    {
        if (phase == Phase::listening) {
            model.tap();
            recorder.answer(true);
        } else {
            model.setPhase(phase);
        }
        layouts = 0;
        phases.clear();
    }

    int layouts = 0;
    std::vector<Phase> phases;
};

} // namespace blumo::test
