#pragma once

#include "platform/SoundOutput.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace blumo::test {

// Sounds that note what happens to them, in one shared list of "load x", "stop x", "play x".
class FakeSoundOutput : public SoundOutput {
public:
    std::unique_ptr<LoadedSound> load(const QString& path) override
    {
        actions << QStringLiteral("load ") + path;
        if (broken.contains(path))
            return nullptr;
        return std::make_unique<Sound>(path, actions);
    }

    QStringList actions;
    QSet<QString> broken;

private:
    class Sound : public LoadedSound {
    public:
        Sound(QString path, QStringList& actions) : path_(std::move(path)), actions_(actions) {}
        void stop() override { actions_ << QStringLiteral("stop ") + path_; }
        void play() override { actions_ << QStringLiteral("play ") + path_; }

    private:
        QString path_;
        QStringList& actions_;
    };
};

class FakeHaptics : public HapticPerformer {
public:
    void perform(HapticPattern pattern) override { performed.push_back(pattern); }
    std::vector<HapticPattern> performed;
};

} // namespace blumo::test
