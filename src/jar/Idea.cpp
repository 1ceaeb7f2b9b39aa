/*
 * Fills new records from a recording's details; a field not set here keeps its member initialiser,
 * so a new idea starts as "pending".
 */
#include "jar/Idea.h"

namespace blumo {

Idea Idea::make(const QDateTime& now, QString audioFileName, double duration, QList<double> marks, QString toneRaw,
                QString shapeRaw)
{
    Idea idea;
    idea.id = QUuid::createUuid();
    idea.createdAt = now;
    idea.audioFileName = std::move(audioFileName);
    idea.duration = duration;
    idea.marks = std::move(marks);
    idea.toneRaw = std::move(toneRaw);
    idea.shapeRaw = std::move(shapeRaw);
    return idea;
}

IdeaAudio IdeaAudio::make(const QDateTime& now, QString fileName, QByteArray data)
{
    // The braces follow member order, so the date comes last.
    return IdeaAudio{std::move(fileName), std::move(data), now};
}

} // namespace blumo
