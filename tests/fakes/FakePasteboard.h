#pragma once

#include "platform/Pasteboard.h"

#include <QStringList>

namespace blumo::test {

// The pasteboard as the texts put on it, oldest first.
class FakePasteboard : public Pasteboard {
public:
    void setText(const QString& text) override { texts << text; }
    QStringList texts;
};

} // namespace blumo::test
