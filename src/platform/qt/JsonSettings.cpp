#include "platform/qt/JsonSettings.h"

#include "common/AppFolder.h"
#include "common/BoundedFile.h"
#include "common/RunLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace blumo {

namespace {

// JSON has one kind of number, and Qt reads "3.0" as a whole number; reals whose value is whole
// are therefore tagged. Dates are tagged as the design fixes them.
const QString dateTag = QStringLiteral("date");
const QString realTag = QStringLiteral("real");

std::optional<QVariant> decodeTagged(const QJsonObject& object)
{
    if (object.size() != 1)
        return std::nullopt;
    if (object.contains(dateTag) && object.value(dateTag).isString()) {
        QDateTime date = QDateTime::fromString(object.value(dateTag).toString(), Qt::ISODateWithMs);
        if (date.isValid())
            return QVariant(date.toUTC());
    }
    if (object.contains(realTag) && object.value(realTag).isDouble())
        return QVariant(object.value(realTag).toDouble());
    return std::nullopt;
}

const QString brokenSuffix = QStringLiteral(".broken-");
// Broken files kept aside, the newest ones; older ones are removed.
constexpr int keptBrokenFiles = 5;
// Far more than any settings file holds, far less than a stray device could pour in.
constexpr qint64 largestFile = 32 * 1024 * 1024;

bool renameNoReplace(const QString& from, const QString& to)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without it: under the folder's lock, no one else is naming files here.
    if (QFileInfo::exists(to) || QFileInfo(to).isSymLink()) {
        errno = EEXIST;
        return false;
    }
    return ::rename(f.constData(), t.constData()) == 0;
}

// The settings folder locked for one read-change-write, across processes; released when the
// process ends, however it ends.
class FolderLock {
public:
    explicit FolderLock(const QString& file)
    {
        const QString folder = QFileInfo(file).absolutePath();
        QDir().mkpath(folder);
        fd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace

QString JsonSettings::defaultPath()
{
    return configFolder() + QStringLiteral("/settings.json");
}

JsonSettings::JsonSettings(QString path) : path_(std::move(path))
{
    const FolderLock lock(path_);
    load();
}

QJsonValue JsonSettings::encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QJsonValue(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Null);
        if (d == std::floor(d))
            return QJsonObject{{realTag, d}};
        return d;
    }
    case QMetaType::QString: return value.toString();
    case QMetaType::QDateTime: return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            object.insert(it.key(), encode(it.value()));
        return object;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& item : value.toList())
            array.append(encode(item));
        return array;
    }
    default: return QJsonValue(QJsonValue::Null);
    }
}

QVariant JsonSettings::decode(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double:
        // toVariant keeps whole numbers as qlonglong and the rest as double.
        return value.toVariant();
    case QJsonValue::String: return value.toString();
    case QJsonValue::Array: {
        QVariantList list;
        for (const QJsonValue& item : value.toArray())
            list.append(decode(item));
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        if (std::optional<QVariant> tagged = decodeTagged(object))
            return *tagged;
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), decode(it.value()));
        return map;
    }
    default: return {};
    }
}

void JsonSettings::load()
{
    BoundedFile file(path_);
    if (file.status() == BoundedFile::Status::unreadable) {
        // Unreadable now is not broken: leave it alone and go on with what was read last (the
        // defaults at the start), so a passing failure never makes a change drop other keys.
        runLog(QStringLiteral("settings: cannot read %1: %2").arg(path_, file.problem()));
        return;
    }
    values_.clear();
    if (file.status() == BoundedFile::Status::missing)
        return;
    QString problem;
    const std::optional<QByteArray> bytes = file.readAll(largestFile);
    if (!bytes) {
        problem = file.problem();
    } else {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
        if (bytes->trimmed().isEmpty())
            problem = QStringLiteral("it is empty");
        else if (error.error != QJsonParseError::NoError)
            problem = QStringLiteral("it is not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
        else if (!document.isObject())
            problem = QStringLiteral("it is not a JSON object");
        if (problem.isEmpty()) {
            const QJsonObject object = document.object();
            for (auto it = object.begin(); it != object.end(); ++it)
                values_.insert(it.key(), decode(it.value()));
            return;
        }
    }
    // Only the entry itself is moved: a link is kept aside as a link, its target is never touched.
    const std::optional<QString> aside = keepAside();
    runLog(QStringLiteral("settings: %1: %2; %3, starting from the defaults")
               .arg(path_, problem,
                    aside ? QStringLiteral("kept aside as ") + *aside : QStringLiteral("could not keep it aside")));
}

std::optional<QString> JsonSettings::keepAside() const
{
    const QString stem =
        path_ + brokenSuffix + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'"));
    QString aside = stem;
    // A name that is taken is refused, so no earlier copy is ever replaced.
    for (int n = 2; !renameNoReplace(path_, aside); ++n) {
        if (errno != EEXIST || n > 99)
            return std::nullopt;
        aside = stem + QLatin1Char('-') + QString::number(n);
    }
    const QFileInfo info(path_);
    QStringList kept = QDir(info.absolutePath())
                           .entryList({info.fileName() + brokenSuffix + QLatin1Char('*')},
                                      QDir::Files | QDir::System | QDir::Hidden, QDir::Name | QDir::Reversed);
    while (kept.size() > keptBrokenFiles)
        QFile::remove(info.absolutePath() + QLatin1Char('/') + kept.takeLast());
    return aside;
}

void JsonSettings::save() const
{
    QJsonObject object;
    for (auto it = values_.begin(); it != values_.end(); ++it)
        object.insert(it.key(), encode(it.value()));
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly)) {
        runLog(QStringLiteral("settings: cannot write %1: %2").arg(path_, file.errorString()));
        return;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit())
        runLog(QStringLiteral("settings: cannot write %1: %2").arg(path_, file.errorString()));
}

QVariant JsonSettings::value(const QString& key) const
{
    return values_.value(key);
}

void JsonSettings::setValue(const QString& key, const QVariant& value)
{
    change(key, [&](const QVariant&) { return value; });
}

void JsonSettings::change(const QString& key, const std::function<QVariant(const QVariant& current)>& edit)
{
    // Another blumo may have written since we read: the change is made to what is on disk now,
    // under the folder's lock, so no process undoes another's change.
    const FolderLock lock(path_);
    load();
    const QVariant value = edit(values_.value(key));
    if (!value.isValid()) {
        if (values_.remove(key) > 0)
            save();
        return;
    }
    // Store exactly what a reader will get back from the file, so a value reads the same before
    // and after a restart (an int becomes a whole number, a local date becomes UTC).
    const QJsonValue encoded = encode(value);
    if (values_.contains(key) && encode(values_.value(key)) == encoded)
        return;
    values_.insert(key, decode(encoded));
    save();
}

bool JsonSettings::reload()
{
    const FolderLock lock(path_);
    const QVariantMap before = values_;
    load();
    return values_ != before;
}

void JsonSettings::remove(const QString& key)
{
    change(key, [](const QVariant&) { return QVariant(); });
}

void JsonSettings::wrongType(const QString& key) const
{
    if (!reportedKeys_.contains(key)) {
        reportedKeys_.insert(key);
        runLog(QStringLiteral("settings: %1 holds a value of another type; its default applies").arg(key));
    }
}

} // namespace blumo
