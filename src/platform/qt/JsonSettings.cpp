#include "platform/qt/JsonSettings.h"

#include "common/AppFolder.h"
#include "common/RunLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>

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

} // namespace

QString JsonSettings::defaultPath()
{
    return configFolder() + QStringLiteral("/settings.json");
}

JsonSettings::JsonSettings(QString path) : path_(std::move(path))
{
    load();
}

QJsonValue JsonSettings::encode(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return QJsonValue(QJsonValue::Null);
        if (d == std::floor(d))
            return QJsonObject{{realTag, d}};
        return d;
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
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
    default:
        return QJsonValue(QJsonValue::Null);
    }
}

QVariant JsonSettings::decode(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        // toVariant keeps whole numbers as qlonglong and the rest as double.
        return value.toVariant();
    case QJsonValue::String:
        return value.toString();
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
    default:
        return {};
    }
}

void JsonSettings::load()
{
    QFile file(path_);
    if (!file.exists())
        return;
    QString problem;
    if (!file.open(QIODevice::ReadOnly)) {
        // Unreadable now is not broken: leave it alone, start from the defaults.
        runLog(QStringLiteral("settings: cannot read %1: %2").arg(path_, file.errorString()));
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (bytes.trimmed().isEmpty())
        problem = QStringLiteral("it is empty");
    else if (error.error != QJsonParseError::NoError)
        problem = QStringLiteral("not JSON (%1 at byte %2)").arg(error.errorString()).arg(error.offset);
    else if (!document.isObject())
        problem = QStringLiteral("not a JSON object");

    if (problem.isEmpty()) {
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it)
            values_.insert(it.key(), decode(it.value()));
        return;
    }
    const QString aside = path_ + QStringLiteral(".broken");
    QFile::remove(aside);
    const bool kept = QFile::rename(path_, aside);
    runLog(QStringLiteral("settings: %1 is %2; %3, starting from the defaults")
               .arg(path_, problem, kept ? QStringLiteral("kept aside as ") + aside : QStringLiteral("could not keep it aside")));
}

void JsonSettings::save() const
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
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
    // Store exactly what a reader will get back from the file, so a value reads the same before
    // and after a restart (an int becomes a whole number, a local date becomes UTC).
    const QJsonValue encoded = encode(value);
    if (values_.contains(key) && encode(values_.value(key)) == encoded)
        return;
    const QVariant normal = decode(encoded);
    values_.insert(key, normal);
    save();
}

void JsonSettings::remove(const QString& key)
{
    if (values_.remove(key) > 0)
        save();
}

} // namespace blumo
