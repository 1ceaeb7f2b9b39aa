/*
 * Plays local files through Qt: recordings with a QMediaPlayer, short sounds with a QSoundEffect.
 * Both factories test the path first and return null for one that is not a readable file, so the
 * wrappers are built with a path that passed. Whether Qt can decode the contents is not tested
 * here.
 */
#include "platform/qtmedia/QtMediaOutput.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QSoundEffect>
#include <QUrl>

namespace blumo {

namespace {

class QtPlayback : public AudioPlayback {
public:
    explicit QtPlayback(const QString& path)
    {
        player_.setAudioOutput(&output_);
        player_.setSource(QUrl::fromLocalFile(path));
    }
    ~QtPlayback() override { player_.stop(); }

    void play() override { player_.play(); }

private:
    // Declared before player_, so it is destroyed after the player that plays through it.
    QAudioOutput output_;
    QMediaPlayer player_;
};

class QtSound : public LoadedSound {
public:
    explicit QtSound(const QString& path) { effect_.setSource(QUrl::fromLocalFile(path)); }

    void stop() override { effect_.stop(); }
    void play() override { effect_.play(); }

private:
    QSoundEffect effect_;
};

bool readable(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isReadable();
}

} // namespace

std::unique_ptr<AudioPlayback> QtAudioPlayer::open(const QString& path)
{
    if (!readable(path))
        return nullptr;
    return std::make_unique<QtPlayback>(path);
}

std::unique_ptr<LoadedSound> QtSoundOutput::load(const QString& path)
{
    if (!readable(path))
        return nullptr;
    return std::make_unique<QtSound>(path);
}

} // namespace blumo
