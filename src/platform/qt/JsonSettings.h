#pragma once

#include "platform/Settings.h"

#include <QJsonValue>

namespace blumo {

// The user settings store as one JSON file, replaced atomically on every change.
// Whole numbers and reals stay distinct, dates keep their milliseconds. A file that cannot be
// read is kept aside as "<file>.broken" before anything new is written.
class JsonSettings : public Settings {
public:
    // $XDG_CONFIG_HOME/blumo/settings.json
    static QString defaultPath();

    explicit JsonSettings(QString path = defaultPath());

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;

    QString path() const { return path_; }

    // The JSON form of a settings value, and back; exposed for tests and `blumo` tools.
    static QJsonValue encode(const QVariant& value);
    static QVariant decode(const QJsonValue& value);

private:
    void load();
    void save() const;

    QString path_;
    QVariantMap values_;
};

} // namespace blumo
