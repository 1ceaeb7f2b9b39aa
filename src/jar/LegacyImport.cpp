/*
 * Turns the old ideas file into jar records once, and reads and writes the same JSON for rescue
 * files. migrateLegacyFile drives the import: it reads the file, compares its identity and digest
 * with marks kept in the jar, decodes it, inserts the records, saves, and moves the file last.
 * Decoding is all or nothing, so one bad element refuses the whole list before a record is
 * inserted. The marks live in the same StoreContext as the ideas, which is why the order of
 * insert, mark, save and move matters.
 */
#include "jar/LegacyImport.h"

#include "common/BoundedFile.h"
#include "common/DurableFile.h"
#include "jar/FileNames.h"
#include "jar/IdeaState.h"
#include "jar/Snapshot.h"
#include "jar/StoreContext.h"

#include <QCryptographicHash>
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
// An hour of speech is a few tens of MB; the sync pass holds up to 12 recordings in memory.
constexpr qint64 largestRecording = 100 * 1024 * 1024;
// Counted in UTF-16 units, as QString::size does. A longer text is cut, not refused.
constexpr qsizetype longestText = 100'000;

QString bounded(const QString& text)
{
    if (text.size() <= longestText)
        return text;
    // At 100,001 units or more, the unit at index 100,000 is the first one dropped. If it is a low
    // surrogate, its high half sits at 99,999 and is dropped too.
    qsizetype cut = longestText;
    if (text.at(cut).isLowSurrogate())
        --cut; // never split a character in two
    return text.left(cut);
}

// Reads one element; why not, when it does not have the file's shape.
QString decodeElement(const QJsonValue& value, LegacyIdea& idea)
{
    if (!value.isObject())
        return QStringLiteral("it is not an object");
    const QJsonObject o = value.toObject();
    QString why;
    // Only the first complaint is kept. Decoding runs on after it, so later checks may fail on
    // values that are empty because of the first fault, and must not replace the real reason.
    auto wrong = [&](const char* key, const char* what) {
        if (why.isEmpty())
            why = QStringLiteral("\"%1\" %2").arg(QLatin1String(key), QLatin1String(what));
    };
    auto required = [&](const char* key) -> QString {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined())
            wrong(key, "is missing");
        else if (!v.isString())
            wrong(key, "is not a text");
        // A missing or wrongly typed value comes back as an empty text. The caller learns of it
        // through why, not through the result.
        return bounded(v.toString());
    };
    auto optional = [&](const char* key) -> std::optional<QString> {
        const QJsonValue v = o.value(QLatin1String(key));
        // A null counts as absent, while any other value that is not a text refuses the file.
        if (v.isUndefined() || v.isNull())
            return std::nullopt;
        if (!v.isString())
            wrong(key, "is not a text");
        return bounded(v.toString());
    };
    // An absent text is fine and gives no date; a text that is present but unreadable is a
    // complaint.
    auto date = [&](const char* key, const std::optional<QString>& text) -> std::optional<QDateTime> {
        if (!text)
            return std::nullopt;
        std::optional<QDateTime> d = parseInternetDate(*text);
        if (!d)
            wrong(key, "is not a date in whole seconds with a zone");
        return d;
    };

    // QUuid::fromString also takes other spellings, such as one in braces, and answers a null id
    // for what it can't read. The shape is checked first, so only the plain 36-character form gets
    // through.
    static const QRegularExpression uuidShape(QStringLiteral("^[0-9A-Fa-f]{8}(-[0-9A-Fa-f]{4}){3}-[0-9A-Fa-f]{12}$"));
    const QString id = required("id");
    if (why.isEmpty() && !uuidShape.match(id).hasMatch())
        wrong("id", "is not an identifier");
    idea.id = QUuid::fromString(id);
    idea.title = required("title");
    idea.words = required("words");
    idea.note = optional("note");
    const QString created = required("createdAt");
    // The fallback is reached only when date has complained, so an element that is accepted has a
    // real creation date.
    idea.createdAt = date("createdAt", created).value_or(QDateTime());
    idea.source = optional("source");
    idea.saidInApp = optional("saidInApp");
    idea.saidInWindow = optional("saidInWindow");
    idea.audioFile = optional("audioFile");
    idea.tone = optional("tone");
    idea.usedAt = date("usedAt", optional("usedAt"));
    idea.restAt = date("restAt", optional("restAt"));
    // Ours, not the file's: read when it makes sense, never a reason to refuse the file.
    if (const QJsonValue letGo = o.value(QLatin1String("letGoAt")); letGo.isString())
        idea.letGoAt = parseInternetDate(letGo.toString());
    // Empty means the element was read. Otherwise idea may be half filled and must be dropped, as
    // decodeLegacyIdeas does.
    return why;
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
    // The shape only counts digits; QDate and QTime check the ranges, so February 30 or second 60
    // is refused here.
    const QDate day(n(1), n(2), n(3));
    const QTime time(n(4), n(5), n(6));
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    // Group 7 is the Z, which leaves the offset at zero. Otherwise the offset is in seconds east
    // of UTC and is subtracted below: 10:30:00+01:00 gives 3600, hence 09:30:00 UTC.
    int offset = 0;
    if (!m.hasCaptured(7)) {
        if (n(9) > 23 || n(10) > 59)
            return std::nullopt;
        offset = (n(9) * 3600 + n(10) * 60) * (m.capturedView(8) == QLatin1String("-") ? -1 : 1);
    }
    return QDateTime(day, time, Qt::UTC).addSecs(-offset);
}

// Fractions of a second are dropped, since parseInternetDate takes whole seconds only. A moment
// with milliseconds therefore doesn't compare equal after a round trip.
QString internetDate(const QDateTime& moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

std::optional<QList<LegacyIdea>> decodeLegacyIdeas(const QByteArray& json, QString* why)
{
    auto refuse = [&](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return refuse(QStringLiteral("it is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset));
    if (!document.isArray())
        return refuse(QStringLiteral("it is not a list of ideas"));
    // An empty array is a valid file with no ideas: the answer is an empty list, which callers
    // must tell apart from nothing.
    const QJsonArray array = document.array();
    QList<LegacyIdea> ideas;
    ideas.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        LegacyIdea idea;
        if (const QString problem = decodeElement(array.at(i), idea); !problem.isEmpty())
            return refuse(QStringLiteral("idea %1 of %2: %3").arg(i + 1).arg(array.size()).arg(problem));
        ideas.append(std::move(idea));
    }
    return ideas;
}

// Absent values leave their key out instead of writing null. The keys must match those
// decodeElement reads, because takeRescueFiles reads this output back.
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

// An empty note becomes no note at all. Neither source nor letGoAt is set here; Store::saveFailed
// adds letGoAt from the record itself.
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
    // An idea without words is marked as still to be transcribed.
    record.transcriptionStateRaw = e.words.isEmpty() ? QStringLiteral("pending") : QStringLiteral("done");
    record.note = e.note.value_or(QString());
    record.saidInApp = e.saidInApp;
    record.saidInWindow = e.saidInWindow;
    record.madeAt = e.usedAt;
    // The first comeback is counted from now, not from createdAt. An idea already used or at rest
    // isn't given one here; takeRescuedIdeas counts again from createdAt where a comeback is set.
    if (!e.usedAt && !e.restAt)
        record.nextComebackAt = firstComebackAt(now);
    return record;
}

namespace {

// Notes kept in the jar, so that a file is imported once and a refused one is not read again.
const QString refusedMark = QStringLiteral("legacy.refused");
// The digest is part of the key, so each imported content keeps its own mark, whereas refusedMark
// holds just the last refusal.
QString importedMark(const QString& digest)
{
    return QStringLiteral("legacy.imported.") + digest;
}

// QFile::rename doesn't overwrite, so this fails if an earlier file was already moved. The callers
// go on regardless, because the imported mark is what prevents a second import.
bool moveAside(const QString& legacyFolder)
{
    return QFile::rename(legacyFolder + QLatin1Char('/') + QLatin1String(legacyFileName),
                         legacyFolder + QLatin1Char('/') + QLatin1String(movedLegacyFileName));
}

// Without a tone of its own, an idea takes one by its place in the file: with six tones, index 7
// gets 7 % 6 = 1, sky. Skipped phone ideas still use up an index.
Idea importedRecord(const LegacyIdea& e, qsizetype index, const QString& audioName, const QDateTime& now)
{
    return legacyRecord(e, audioName, e.tone.value_or(toString(newIdeaTones[size_t(index) % newIdeaTones.size()])),
                        now);
}

} // namespace

LegacyImport migrateLegacyFile(const QString& legacyFolder, StoreContext& context, const QString& recordingsFolder,
                               const QDateTime& now)
{
    LegacyImport result;
    const QString path = legacyFolder + QLatin1Char('/') + QLatin1String(legacyFileName);
    BoundedFile file(path);
    if (file.status() == BoundedFile::Status::missing)
        return result;

    // "<identity> <digest>" of the last file refused: the same file is not read again.
    const QString refused = context.container().mark(refusedMark).value_or(QString());
    // Comparing the identity comes before reading, so an unchanged refused file costs no read. The
    // split at the first space needs an identity without spaces.
    if (!refused.isEmpty() && refused.section(QLatin1Char(' '), 0, 0) == file.identity()) {
        result.outcome = LegacyImport::Outcome::refusedBefore;
        return result;
    }
    auto refuse = [&](const QString& why, const QString& digest) {
        result.outcome = LegacyImport::Outcome::refused;
        result.problem =
            QStringLiteral("the old ideas file %1 was not imported: %2; it stays where it is.").arg(path, why);
        context.setMark(refusedMark, file.identity() + QLatin1Char(' ') + digest);
        context.save();
        return result;
    };

    const std::optional<QByteArray> json = file.readAll(largestFile);
    // The content is unknown here, so the mark gets an empty digest. That never equals a real one,
    // and a new identity leads to a fresh read.
    if (!json)
        return refuse(file.problem(), QString());
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(*json, QCryptographicHash::Sha256).toHex());
    if (!refused.isEmpty() && refused.section(QLatin1Char(' '), 1) == digest) {
        // Touched or copied, not changed: still refused, and known by its new identity now.
        context.setMark(refusedMark, file.identity() + QLatin1Char(' ') + digest);
        context.save();
        result.outcome = LegacyImport::Outcome::refusedBefore;
        return result;
    }
    // A start killed between the import and the move finds its ideas in the jar: it only moves.
    if (context.container().mark(importedMark(digest))) {
        result.outcome = LegacyImport::Outcome::alreadyImported;
        moveAside(legacyFolder);
        return result;
    }
    QString why;
    const std::optional<QList<LegacyIdea>> ideas = decodeLegacyIdeas(*json, &why);
    if (!ideas)
        return refuse(why, digest);

    for (qsizetype i = 0; i < ideas->size(); ++i) {
        const LegacyIdea& e = ideas->at(i);
        // An idea with no source is imported.
        if (e.source == QLatin1String("iphone"))
            continue;
        QString audioName;
        // The name comes from the file and becomes part of two paths, so one that isn't a bare
        // file name is ignored and the idea goes in without audio.
        if (e.audioFile && isBareFileName(*e.audioFile)) {
            const QString target = recordingsFolder + QLatin1Char('/') + *e.audioFile;
            QString problem;
            // A failed copy still counts when the target exists, for example from a start that
            // copied it but didn't save. Otherwise the idea is kept without its recording and a
            // note tells why.
            if (copyFileDurably(legacyFolder + QStringLiteral("/Audio/") + *e.audioFile, target, largestRecording,
                                &problem)
                || QFileInfo::exists(target))
                audioName = *e.audioFile;
            else
                result.notes.append(QStringLiteral("legacy recording %1 not copied: %2").arg(*e.audioFile, problem));
        }
        context.insert(importedRecord(e, i, audioName, now));
        ++result.imported;
    }
    // The mark goes in with the ideas, in one transaction: whatever happens to the move, the
    // file is never imported twice. Moving it is only tidying up after that.
    context.setMark(importedMark(digest), file.identity() + QLatin1Char(' ') + internetDate(now));
    // On failure the outcome stays none and the file isn't moved, so the next start can still find
    // it.
    if (!context.save()) {
        result.imported = 0;
        return result;
    }
    result.outcome = LegacyImport::Outcome::imported;
    moveAside(legacyFolder);
    return result;
}

} // namespace blumo
