#include "platform/compositor/CompositorKeys.h"

#include <QStringList>

#include <cmath>

namespace blumo {

namespace {

constexpr struct {
    CompositorKeys::Word word;
    const char* name;
} words[] = {
    {CompositorKeys::Word::press, "press"},   {CompositorKeys::Word::release, "release"},
    {CompositorKeys::Word::tap, "tap"},       {CompositorKeys::Word::hold, "hold"},
    {CompositorKeys::Word::escape, "escape"},
};

} // namespace

std::optional<CompositorKeys::Word> CompositorKeys::wordFromString(const QString& text)
{
    for (const auto& w : words)
        if (text == QLatin1String(w.name))
            return w.word;
    return std::nullopt;
}

QString CompositorKeys::line(Word word, double stamp)
{
    for (const auto& w : words)
        if (w.word == word)
            return QStringLiteral("key %1 %2").arg(QLatin1String(w.name)).arg(stamp, 0, 'f', 6);
    return {};
}

std::optional<CompositorKeys::Message> CompositorKeys::fromLine(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 3 || parts[0] != QLatin1String("key"))
        return std::nullopt;
    const std::optional<Word> word = wordFromString(parts[1]);
    bool ok = false;
    const double stamp = parts[2].toDouble(&ok);
    if (!word || !ok || !std::isfinite(stamp))
        return std::nullopt;
    return Message{*word, stamp};
}

CompositorKeys::CompositorKeys(const Clock& clock, std::function<bool(bool)> bindEscape)
    : clock_(clock), bindEscape_(std::move(bindEscape))
{
}

bool CompositorKeys::start(std::function<void(const KeyEvent&)> fn)
{
    sink_ = std::move(fn);
    return true;
}

void CompositorKeys::setHandler(std::function<void()> onPressed)
{
    onEscape_ = std::move(onPressed);
}

bool CompositorKeys::registerEscape()
{
    return bindEscape_ && bindEscape_(true);
}

void CompositorKeys::unregisterEscape()
{
    if (bindEscape_)
        bindEscape_(false);
}

void CompositorKeys::companionKey(bool down)
{
    down_ = down;
    if (sink_)
        sink_(KeyEvent{KeyEvent::Type::flagsChanged,
                       companionKeyCode,
                       down ? ModifierFlag::command | ModifierFlag::companionDevice : 0,
                       {},
                       std::nullopt});
}

void CompositorKeys::deliver(const Message& message)
{
    const bool stale = clock_.monotonic() - message.stamp > staleSeconds;
    switch (message.word) {
    case Word::press:
        if (stale || down_)
            return; // a compositor that repeats its binding while the key is held
        if (strayRelease_ && *strayRelease_ >= message.stamp) {
            // Its release overtook it: the press and release were a quick tap.
            strayRelease_.reset();
            companionKey(true);
            companionKey(false);
            return;
        }
        strayRelease_.reset();
        downStamp_ = message.stamp;
        companionKey(true);
        return;
    case Word::release:
        if (!down_ || message.stamp < downStamp_) {
            strayRelease_ = message.stamp;
            return;
        }
        companionKey(false);
        return;
    case Word::tap:
        if (!stale && onTap)
            onTap();
        return;
    case Word::hold:
        if (!stale && onHold)
            onHold();
        return;
    case Word::escape:
        if (!stale && onEscape_)
            onEscape_();
        return;
    }
}

} // namespace blumo
