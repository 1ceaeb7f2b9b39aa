#pragma once

#include "platform/Settings.h"

#include <QJsonValue>
#include <QSet>

#include <optional>

namespace blumo {

// The user settings store as one JSON file, replaced atomically on every change, each change made
// under a lock to the file as it is on disk then, so that several blumo processes lose none.
// Whole numbers and reals stay distinct, dates keep their milliseconds. A file that cannot be
// read (not JSON, too large, not a regular file) is kept aside as "<file>.broken-<time>" before
// anything new is written; the newest few of those are kept.
class JsonSettings : public Settings {
public:
    // $XDG_CONFIG_HOME/blumo/settings.json
    static QString defaultPath();

    explicit JsonSettings(QString path = defaultPath());

    QVariant value(const QString& key) const override;
    void setValue(const QString& key, const QVariant& value) override;
    void remove(const QString& key) override;
    void change(const QString& key, const std::function<QVariant(const QVariant& current)>& edit) override;
    void wrongType(const QString& key) const override;
    bool reload() override;

    QString path() const { return path_; }

    // The JSON form of a settings value, and back; exposed for tests and `blumo` tools.
    static QJsonValue encode(const QVariant& value);
    static QVariant decode(const QJsonValue& value);

private:
    void load();
    void save() const;
    std::optional<QString> keepAside() const;

    QString path_;
    QVariantMap values_;
    mutable QSet<QString> reportedKeys_;
};

} // namespace blumo
