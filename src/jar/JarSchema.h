#pragma once

#include "jar/Idea.h"
#include "platform/PersistentStore.h"

#include <QHash>
#include <QVariant>

namespace blumo::jar {

// The jar's schema, version 1.0.0: Idea and IdeaAudio with every attribute in its shared order.
const persist::Schema& schema();

enum EntityIndex : int { ideaEntity = 0, audioEntity = 1 };

// Attribute positions of Idea, in schema order.
namespace idea {
enum : int {
    id,
    createdAt,
    audioFileName,
    duration,
    marks,
    transcript,
    title,
    languageCode,
    transcriptionStateRaw,
    toneRaw,
    shapeRaw,
    keptAt,
    letGoAt,
    nextComebackAt,
    comebackCount,
    cameBackAt,
    cameBackReason,
    playCount,
    placeComebackAt,
    talkedAgainAt,
    workingOnAt,
    madeAt,
    madeNote,
    note,
    engine,
    mic,
    tidyText,
    secondPassAt,
    secondPassChanged,
    previousTranscript,
    previousWordsData,
    shelf,
    titleIsAuto,
    gist,
    searchTags,
    meaningVector,
    meaningKey,
    weatherRaw,
    momentReason,
    rhythmAt,
    latitude,
    longitude,
    placeName,
    wordTimingsData,
    partsData,
    trimStart,
    trimEnd,
    saidInApp,
    saidInWindow,
    count
};
} // namespace idea

// Attribute positions of IdeaAudio, in schema order.
namespace audio {
enum : int { fileName, data, addedAt, count };
} // namespace audio

// Between records and the store's values. A value missing from `values` (or absent when the
// attribute is not optional) leaves the record's default.
void read(Idea& record, const QList<int>& attributes, const QVariantList& values);
void read(IdeaAudio& record, const QList<int>& attributes, const QVariantList& values);
QHash<int, QVariant> allValues(const Idea& record);
QHash<int, QVariant> allValues(const IdeaAudio& record);
QHash<int, QVariant> changedValues(const Idea& now, const Idea& before);
QHash<int, QVariant> changedValues(const IdeaAudio& now, const IdeaAudio& before);

} // namespace blumo::jar
