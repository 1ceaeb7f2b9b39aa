#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace blumo {

// The persistent record of one idea, shared with the phone companion. Every attribute, its type,
// its order and its default are a shared format: records written by the other device must load
// here and ours must load there, so nothing here may be renamed, retyped or reordered even where
// this program never reads it. The member initialisers are the defaults of a record that lacks
// the attribute.
struct Idea {
    QUuid id;
    QDateTime createdAt;
    QString audioFileName;
    double duration = 0;
    QList<double> marks;
    QString transcript;
    QString title;
    std::optional<QString> languageCode;
    QString transcriptionStateRaw = QStringLiteral("pending");
    QString toneRaw = QStringLiteral("orange");
    QString shapeRaw = QStringLiteral("round");
    std::optional<QDateTime> keptAt;
    std::optional<QDateTime> letGoAt;
    std::optional<QDateTime> nextComebackAt;
    qint64 comebackCount = 0;
    std::optional<QDateTime> cameBackAt;
    std::optional<QString> cameBackReason;
    qint64 playCount = 0;
    std::optional<QDateTime> placeComebackAt;
    std::optional<QDateTime> talkedAgainAt;
    std::optional<QDateTime> workingOnAt;
    std::optional<QDateTime> madeAt;
    QString madeNote;
    QString note;
    std::optional<QString> engine;
    std::optional<QString> mic;
    QString tidyText;
    std::optional<QDateTime> secondPassAt;
    qint64 secondPassChanged = 0;
    std::optional<QString> previousTranscript;
    std::optional<QByteArray> previousWordsData;
    std::optional<QString> shelf;
    bool titleIsAuto = false;
    QString gist;
    QString searchTags;
    std::optional<QByteArray> meaningVector;
    std::optional<QString> meaningKey;
    std::optional<QString> weatherRaw;
    std::optional<QString> momentReason;
    std::optional<QDateTime> rhythmAt;
    std::optional<double> latitude;
    std::optional<double> longitude;
    std::optional<QString> placeName;
    std::optional<QByteArray> wordTimingsData;
    std::optional<QByteArray> partsData;
    double trimStart = 0;
    std::optional<double> trimEnd;
    std::optional<QString> saidInApp;
    std::optional<QString> saidInWindow;

    // A new record as this program makes one: a fresh identifier, created now, no words yet.
    static Idea make(const QDateTime& now, QString audioFileName, double duration, QList<double> marks, QString toneRaw,
                     QString shapeRaw);

    friend bool operator==(const Idea&, const Idea&) = default;
};

// One recording's bytes under its file name, so recordings travel between devices.
struct IdeaAudio {
    QString fileName;
    std::optional<QByteArray> data;
    QDateTime addedAt;

    static IdeaAudio make(const QDateTime& now, QString fileName, QByteArray data);

    friend bool operator==(const IdeaAudio&, const IdeaAudio&) = default;
};

} // namespace blumo
