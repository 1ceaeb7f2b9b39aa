#include "jar/LegacyImport.h"

#include "common/DurableFile.h"
#include "jar/FileNames.h"
#include "jar/IdeaState.h"
#include "jar/Snapshot.h"
#include "jar/StoreContext.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace blumo {

namespace {

// Bounds on what an outside file may cost us.
constexpr qint64 largestFile = 64 * 1024 * 1024;
constexpr qsizetype longestText = 100'000;

QString bounded(const QString& text)
{
    if (text.size() <= longestText)
        return text;
    qsizetype cut = longestText;
    if (text.at(cut).isLowSurrogate())
        --cut; // never split a character in two
    return text.left(cut);
}

// Reads one element; false when it does not have the file's shape.
bool decodeElement(const QJsonValue& value, LegacyIdea& idea)
{
    if (!value.isObject())
        return false;
    const QJsonObject o = value.toObject();
    bool ok = true;
    auto required = [&](const char* key) -> QString {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            ok = false;
        return bounded(v.toString());
    };
    auto optional = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            ok = false;
        return bounded(v.toString());
    };
    auto date = [&](const std::optional<QString>& text) -> std::optional<QDateTime> {
        if (!text)
            return std::nullopt;
        std::optional<QDateTime> d = parseInternetDate(*text);
        if (!d)
            ok = false;
        return d;
    };

    static const QRegularExpression uuidShape(QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"));
    const QString id = required("id");
    if (!uuidShape.match(id).hasMatch())
        return false;
    idea.id = QUuid::fromString(id);
    idea.title = required("title");
    idea.words = required("words");
    idea.note = optional("note");
    const QString created = required("createdAt");
    idea.createdAt = date(created).value_or(QDateTime());
    idea.source = optional("source");
    idea.saidInApp = optional("saidInApp");
    idea.saidInWindow = optional("saidInWindow");
    idea.audioFile = optional("audioFile");
    idea.tone = optional("tone");
    idea.usedAt = date(optional("usedAt"));
    idea.restAt = date(optional("restAt"));
    // Ours, not the file's: read when it makes sense, never a reason to refuse the file.
    if (const QJsonValue letGo = o.value(QLatin1String("letGoAt")); letGo.isString())
        idea.letGoAt = parseInternetDate(letGo.toString());
    return ok;
}

} // namespace

std::optional<QDateTime> parseInternetDate(const QString& text)
{
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(?:(Z)|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch m = shape.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    auto n = [&](int i) { return m.capturedView(i).toInt(); };
    const QDate day(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    if (!m.hasCaptured(7)) {
        if (n(9) > 23 || n(10) > 59)
            return std::nullopt;
        offset = (n(9) * 3600 + n(10) * 60) * (m.capturedView(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offset);
}

QString internetDate(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QList<LegacyIdea>> decodeLegacyIdeas(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    const QJsonArray array = document.array();
    QList<LegacyIdea> ideas;
    ideas.reserve(array.size());
    for (const QJsonValue& value : array) {
        LegacyIdea idea;
        if (!decodeElement(value, idea))
            return std::nullopt;
        ideas.append(std::move(idea));
    }
    return ideas;
}

QByteArray encodeLegacyIdeas(const QList<LegacyIdea>& ideas)
{
    QJsonArray array;
    for (const LegacyIdea& idea : ideas) {
        QJsonObject o{{QStringLiteral("id"), ideaKey(idea.id)},
                      {QStringLiteral("title"), idea.title},
                      {QStringLiteral("words"), idea.words},
                      {QStringLiteral("createdAt"), internetDate(idea.createdAt)}};
        auto put = [&](const char* key, const std::optional<QString>& v) {
            if (v)
                o.insert(QLatin1String(key), *v);
        };
        put("note", idea.note);
        put("source", idea.source);
        put("saidInApp", idea.saidInApp);
        put("saidInWindow", idea.saidInWindow);
        put("audioFile", idea.audioFile);
        put("tone", idea.tone);
        if (idea.usedAt)
            o.insert(QStringLiteral("usedAt"), internetDate(*idea.usedAt));
        if (idea.restAt)
            o.insert(QStringLiteral("restAt"), internetDate(*idea.restAt));
        if (idea.letGoAt)
            o.insert(QStringLiteral("letGoAt"), internetDate(*idea.letGoAt));
        array.append(o);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

LegacyIdea legacyIdea(const MacIdea& idea)
{
    LegacyIdea l;
    l.id = idea.id;
    l.title = idea.title;
    l.words = idea.words;
    if (!idea.note.isEmpty())
        l.note = idea.note;
    l.createdAt = idea.createdAt;
    l.saidInApp = idea.saidInApp;
    l.saidInWindow = idea.saidInWindow;
    l.audioFile = idea.audioFile;
    l.tone = toString(idea.tone);
    l.usedAt = idea.usedAt;
    l.restAt = idea.restAt;
    return l;
}

Idea legacyRecord(const LegacyIdea& e, const QString& audioName, const QString& tone, const QDateTime& now)
{
    Idea record = Idea::make(now, audioName, 0, {}, tone, QStringLiteral("round"));
    record.id = e.id;
    record.createdAt = e.createdAt;
    record.keptAt = e.createdAt;
    record.title = e.title;
    record.transcript = e.words;
    record.transcriptionStateRaw = e.words.isEmpty() ? QStringLiteral("pending") : QStringLiteral("done");
    record.note = e.note.value_or(QString());
    record.saidInApp = e.saidInApp;
    record.saidInWindow = e.saidInWindow;
    record.madeAt = e.usedAt;
    if (!e.usedAt && !e.restAt)
        record.nextComebackAt = firstComebackAt(now);
    return record;
}

void migrateLegacyFile(const QString& legacyFolder, StoreContext& context, const QString& recordingsFolder,
                       const QDateTime& now)
{
    const QString path = legacyFolder + QLatin1Char('/') + QLatin1String(legacyFileName);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return;
    const QByteArray json = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return;
    file.close();
    const std::optional<QList<LegacyIdea>> ideas = decodeLegacyIdeas(json);
    if (!ideas)
        return;

    for (qsizetype i = 0; i < ideas->size(); ++i) {
        const LegacyIdea& e = ideas->at(i);
        if (e.source == QLatin1String("iphone"))
            continue;
        QString audioName;
        if (e.audioFile && isBareFileName(*e.audioFile)) {
            const QString target = recordingsFolder + QLatin1Char('/') + *e.audioFile;
            if (copyFileDurably(legacyFolder + QStringLiteral("/Audio/") + *e.audioFile, target) || QFileInfo::exists(target))
                audioName = *e.audioFile;
        }
        const QString tone = e.tone.value_or(toString(newIdeaTones[size_t(i) % newIdeaTones.size()]));
        context.insert(legacyRecord(e, audioName, tone, now));
    }
    // Moving the file is the mark that its ideas are in the jar: only once they really are.
    if (context.save())
        QFile::rename(path, legacyFolder + QLatin1Char('/') + QLatin1String(movedLegacyFileName));
}

} // namespace blumo
