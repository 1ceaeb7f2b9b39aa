#pragma once

#include "common/MacIdea.h"
#include "jar/Idea.h"
#include "jar/IdeaState.h"

#include <QList>

#include <array>

namespace blumo {

// The tones of ideas kept on this computer, in turn; cherry is the big blumo's own.
inline constexpr std::array newIdeaTones{Tone::orange, Tone::sky, Tone::mint, Tone::lemon, Tone::iris, Tone::berry};

// The idea as this computer sees it: the record, with this computer's own state of it.
MacIdea snapshot(const Idea& record, const MacState* state);

// The record attributes a snapshot is made of.
const QList<int>& snapshotAttributes();

} // namespace blumo
