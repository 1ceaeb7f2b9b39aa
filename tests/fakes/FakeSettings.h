#pragma once

#include "platform/Settings.h"

#include <QHash>

namespace blumo::test {

// Settings in memory; counts writes so tests can see that nothing was written.
class FakeSettings : public Settings {
public:
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override
    {
        values_.insert(key, value);
        ++writes;
    }
    void remove(const QString& key) override
    {
        values_.remove(key);
        ++writes;
    }
    bool contains(const QString& key) const { return values_.contains(key); }

    int writes = 0;

private:
    QHash<QString, QVariant> values_;
};

} // namespace blumo::test
