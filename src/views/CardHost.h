#pragma once

#include "model/Phase.h"
#include "views/IdeaServices.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace blumo {

class Accessibility;
class BlumoModel;
class RecorderReadings;
class Settings;

// The card beside the blumo, chosen by the phase; while the blumo rests, one small bubble: the
// toast, else the "ideas for" tag, else the first-use hint, else nothing. Its size hint is the
// card's ideal size (nothing shown: empty), by which the card panel is sized.
class CardHost : public QWidget {
    Q_OBJECT
public:
    enum class Bubble { none, toast, tag, hint };

    // What the cards read besides the model. Everything here outlives the host.
    struct Services {
        const RecorderReadings& recorder;
        IdeaServices ideas;
        // For the ask card: may window names be read, and where its answer is kept. Without
        // them the asking phase shows nothing.
        Accessibility* accessibility = nullptr;
        Settings* settings = nullptr;
    };

    CardHost(BlumoModel& model, Services services, QWidget* parent = nullptr);
    ~CardHost() override;

    // Opens the jar window; handed on to the for-this and jar cards.
    std::function<void()> openJar;

    // The card or bubble on show; nullptr when the host is empty.
    QWidget* card() const { return card_; }
    Bubble bubble() const { return shown_ ? shown_->bubble : Bubble::none; }

    // "an idea for notes", "3 ideas for notes".
    static QString tagText(qsizetype offers, const QString& app);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static constexpr int toastWidth = 300;
    static constexpr int tagWidth = 280;
    static constexpr int hintWidth = 260;

private:
    struct Shown {
        Phase phase = Phase::resting;
        Bubble bubble = Bubble::none;
        QString text;
        bool undo = false;
        bool operator==(const Shown&) const = default;
    };

    Shown wanted() const;
    bool pointerOnTag() const;
    void refresh();
    QWidget* make(const Shown& shown);
    void callOpenJar() const;
    // The companion key the texts name, read afresh for every card.
    QString keyName() const;
    QWidget* toastBubble(const Shown& shown);
    QWidget* tagBubble(const Shown& shown);
    QWidget* hintBubble();

    BlumoModel& model_;
    Services services_;
    std::optional<Shown> shown_; // none until the first card is chosen
    QPointer<QWidget> card_;
};

} // namespace blumo
