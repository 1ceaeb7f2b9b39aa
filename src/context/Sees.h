#pragma once

#include "common/MacIdea.h"
#include "context/Matcher.h"
#include "context/WorkContext.h"

#include <QList>
#include <QString>

#include <optional>

namespace blumo::sees {

// How every idea scores for the window in front, as the test window and `blumo sees` show it.

inline constexpr int shownMatches = 12;

// The best shownMatches matches of the jar for the context, best first; none without a context.
// `complete` as for the matcher's rank: false while vectors are still being computed.
QList<Match> bestMatches(const QList<MacIdea>& ideas, const std::optional<WorkContext>& context,
                         bool* complete = nullptr);

// "reading the meaning of your ideas: 120 of 10000 ready", while some are not.
QString progressLine(qsizetype ready, qsizetype total);

// "app: Notes"; with no context, what stands for it (the blumo itself or a skipped app).
QString appLine(const std::optional<WorkContext>& context);
// "window: plans"; without a title, whether that is because titles may not be read.
QString windowLine(const std::optional<WorkContext>& context, bool titlesReadable);

// A score or a threshold with two decimals: "0.42".
QString scoreText(double score);
// The offer policy's rule: a score equal to the threshold may be offered.
inline bool reaches(double score, double threshold)
{
    return score >= threshold;
}

} // namespace blumo::sees
