#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace blumo {

// The user settings store. Values are typed: bool, whole number (qint64), real (double), text
// (QString), date (QDateTime, UTC), map (QVariantMap) and list (QVariantList), nested freely.
// A typed getter answers absent when the stored value has another type, exactly as if the key
// were not set; callers then use their default.
class Settings {
public:
    virtual ~Settings() = default;

    // The stored value, invalid when absent.
    virtual QVariant value(const QString& key) const = 0;
    // Stores the value; the change is durable when the call returns.
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
    // Replaces the value with what `edit` makes of the current one (an invalid result removes
    // it), as one step that no other writer of the same store can come between.
    virtual void change(const QString& key, const std::function<QVariant(const QVariant& current)>& edit)
    {
        const QVariant next = edit(value(key));
        if (next.isValid())
            setValue(key, next);
        else
            remove(key);
    }
    // Reads the store again for what another program changed; whether any value changed. A
    // store no other program writes has nothing to read.
    virtual bool reload() { return false; }
    // Told when a declared key holds a value of another type than its own; its default applies.
    virtual void wrongType(const QString& key) const { Q_UNUSED(key); }

    std::optional<bool> boolValue(const QString& key) const { return typed<bool>(key, QMetaType::Bool); }
    std::optional<qint64> intValue(const QString& key) const { return typed<qint64>(key, QMetaType::LongLong); }
    std::optional<double> realValue(const QString& key) const { return typed<double>(key, QMetaType::Double); }
    std::optional<QString> textValue(const QString& key) const { return typed<QString>(key, QMetaType::QString); }
    std::optional<QDateTime> dateValue(const QString& key) const { return typed<QDateTime>(key, QMetaType::QDateTime); }
    std::optional<QVariantMap> mapValue(const QString& key) const
    {
        return typed<QVariantMap>(key, QMetaType::QVariantMap);
    }
    std::optional<QVariantList> listValue(const QString& key) const
    {
        return typed<QVariantList>(key, QMetaType::QVariantList);
    }

private:
    template <typename T>
    std::optional<T> typed(const QString& key, QMetaType::Type type) const
    {
        const QVariant v = value(key);
        if (v.typeId() != type)
            return std::nullopt;
        return v.value<T>();
    }
};

// A settings key declared once, next to the code that owns it, with its type and default.
template <typename T>
struct SettingKey {
    const char* name;
    T fallback;

    T read(const Settings& settings) const
    {
        std::optional<T> v;
        const QString key = QString::fromLatin1(name);
        if constexpr (std::is_same_v<T, bool>)
            v = settings.boolValue(key);
        else if constexpr (std::is_same_v<T, qint64>)
            v = settings.intValue(key);
        else if constexpr (std::is_same_v<T, double>)
            v = settings.realValue(key);
        else if constexpr (std::is_same_v<T, QString>)
            v = settings.textValue(key);
        else if constexpr (std::is_same_v<T, QVariantMap>)
            v = settings.mapValue(key);
        else if constexpr (std::is_same_v<T, QVariantList>)
            v = settings.listValue(key);
        else
            static_assert(sizeof(T) == 0, "unsupported settings type");
        if (!v && settings.value(key).isValid())
            settings.wrongType(key);
        return v.value_or(fallback);
    }

    // The next value made from the current one as one step (Settings::change), so that a
    // counter kept by several processes at once misses none of them.
    void update(Settings& settings, const std::function<T(const T& current)>& next) const
    {
        settings.change(QString::fromLatin1(name), [&](const QVariant& stored) {
            const T current = stored.typeId() == QMetaType::fromType<T>().id() ? stored.value<T>() : fallback;
            return QVariant::fromValue<T>(next(current));
        });
    }

    void write(Settings& settings, const T& value) const
    {
        if constexpr (std::is_same_v<T, qint64>)
            settings.setValue(QString::fromLatin1(name), QVariant::fromValue<qint64>(value));
        else
            settings.setValue(QString::fromLatin1(name), QVariant::fromValue(value));
    }
};

// A key whose absence means something of its own (no default value).
template <typename T>
struct OptionalSettingKey {
    const char* name;
};

} // namespace blumo
