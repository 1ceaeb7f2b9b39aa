/*
 * Builds a large test jar for the benchmarks by inserting ideas, and recordings for the first
 * withAudio of them, through a StoreContext on jar.store in the given folder. Nothing goes through
 * Store, and one save after the loop writes the whole batch.
 */
#pragma once

#include "jar/JarSchema.h"
#include "jar/StoreContext.h"
#include "platform/sqlite/SqliteStore.h"

#include <QDateTime>
#include <QString>

namespace blumo {

// A jar as a user a few years in would have it, written straight into the file.
inline void fillJar(const QString& folder, const QDateTime& now, int ideaCount, int withAudio)
{
    auto store = SqliteStore::open(jar::schema(), folder + QStringLiteral("/jar.store"));
    StoreContext context(*store);
    for (int i = 0; i < ideaCount; ++i) {
        // The recordings go to the newest ideas: with withAudio 1000, ideas 0 to 999 name
        // rec-0.m4a to rec-999.m4a, and later ones get an empty name and no IdeaAudio.
        const QString audio = i < withAudio ? QStringLiteral("rec-%1.m4a").arg(i) : QString();
        Idea idea = Idea::make(now.addSecs(-60 * i), audio, 12.5, {}, QStringLiteral("sky"), QStringLiteral("round"));
        idea.keptAt = idea.createdAt;
        idea.title = QStringLiteral("idea number %1 about the garden").arg(i);
        idea.transcript =
            QStringLiteral("Fix the garden fence before winter, and paint the shed green while the weather holds. %1")
                .arg(i);
        idea.transcriptionStateRaw = QStringLiteral("done");
        idea.saidInApp = i % 3 ? std::optional(QStringLiteral("Notes")) : std::nullopt;
        idea.saidInWindow = QStringLiteral("Budget 2026 — Notes");
        idea.nextComebackAt = now.addDays(i % 30);
        context.insert(idea);
        if (!audio.isEmpty())
            context.insert(IdeaAudio::make(now, audio, QByteArray(16 * 1024, 'a')));
    }
    context.save();
}

} // namespace blumo
