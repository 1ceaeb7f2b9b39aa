#pragma once

#include "common/Tone.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace blumo {

// The flat snapshot of one idea as this computer sees it. A plain value: two snapshots are equal
// when every field is equal; a snapshot is identified by its id.
struct MacIdea {
    QUuid id;
    QString title;
    QString words;
    QString note;
    QDateTime createdAt;
    std::optional<QString> saidInApp;
    std::optional<QString> saidInWindow;
    // A bare file name in the recordings folder.
    std::optional<QString> audioFile;
    Tone tone = Tone::cherry;
    std::optional<QDateTime> comebackAt;
    std::optional<QDateTime> usedAt;
    std::optional<QDateTime> restAt;
    std::optional<QDateTime> nextAt;
    std::optional<QDateTime> lastOfferedAt;

    friend bool operator==(const MacIdea&, const MacIdea&) = default;
};

} // namespace blumo
