#include "app/AppDelegate.h"

#include "app/FloatingPanel.h"
#include "common/RunLog.h"
#include "creature/Fonts.h"
#include "creature/Palette.h"
#include "model/ModelSettings.h"
#include "platform/Accessibility.h"
#include "platform/DesktopLook.h"
#include "views/CardHost.h"
#include "views/FloatingCard.h"
#include "views/SquishyHost.h"
#include "views/SquishyView.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QVariantAnimation>

namespace blumo {

namespace {

// Callbacks handed out hold the delegate weakly: once it is gone they do nothing.
template <typename Fn>
auto weakly(AppDelegate* delegate, Fn fn)
{
    return [guard = QPointer<AppDelegate>(delegate), fn](auto&&... args) {
        if (guard)
            fn(*guard, std::forward<decltype(args)>(args)...);
    };
}

} // namespace

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), s_(std::move(services)),
      model_({s_.settings, s_.scheduler, s_.clock, s_.jar, s_.recorder, s_.transcriber, s_.feedback, s_.offers}),
      watcher_(s_.workspace, s_.accessibility, s_.scheduler), hotkey_(s_.keys, s_.escapeKey, s_.scheduler, s_.clock)
{
}

AppDelegate::~AppDelegate()
{
    // The panels' views and the menu read the model, which goes with us.
    delete status_;
    delete squishy_;
    delete card_;
}

AppDelegate::Desk AppDelegate::primaryDesk()
{
    return deskAt(std::nullopt);
}

AppDelegate::Desk AppDelegate::deskAt(std::optional<QPoint> point)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    const QScreen* screen = point ? QGuiApplication::screenAt(*point) : nullptr;
    if (!screen)
        screen = primary;
    // Placement's coordinates have their origin at the primary screen's bottom left, whichever
    // screen the creature is on. Widget coordinates (y down from the primary screen's top) to
    // placement's (y up).
    const double height = primary->geometry().height();
    const auto flip = [height](const QRect& r) {
        return QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height());
    };
    return {{flip(screen->geometry()), flip(screen->availableGeometry())}, height};
}

bool AppDelegate::takesEscape(Phase phase)
{
    return phase == Phase::listening || phase == Phase::writing || phase == Phase::list || phase == Phase::jar;
}

void AppDelegate::launch()
{
    if (launched_)
        return;
    launched_ = true;

    registerFonts();
    makeCreaturePanel();
    makeCardPanel();
    model_.onLayout = weakly(this, [](AppDelegate& d) { d.layoutCard(); });
    model_.onPhase = weakly(this, [](AppDelegate& d, Phase phase) { d.hotkey_.setEscape(takesEscape(phase)); });

    placeCreature(false);
    squishy_->orderFront(false);
    // The creature shows before the jar opens (the retry of unfinished transcriptions opens it):
    // a big jar takes a moment to read, and a companion that starts should be seen at once.
    squishy_->waitUntilOnScreen(creatureShowMs);
    model_.resumeTranscriptions();

    makeStatusItem();
    watcher_.onChange = weakly(this, [](AppDelegate& d, const std::optional<WorkContext>& context) {
        d.model_.contextChanged(context, false);
    });
    watcher_.start();
    // Working on another monitor brings the creature along.
    shownOn_ = s_.desk().screen.frame;
    s_.workspace.onActivate(weakly(this, [](AppDelegate& d) { d.followScreen(); }));

    startHotkey();
    // Quitting while listening keeps the take, as the second tap would.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { model_.stopAndKeep(); });

    if (!s_.accessibility.isTrusted() && !settings::askedForContext.read(s_.settings))
        model_.setPhase(Phase::asking);

    themePalette_ = QGuiApplication::palette();
    if (s_.look) {
        s_.look->onChange(weakly(this, [](AppDelegate& d) { d.followLook(); }));
        followLook();
    }

    layoutCard();
}

void AppDelegate::makeCreaturePanel()
{
    squishy_ = new FloatingPanel(s_.floating, creaturePanelSize, false);
    squishy_->setWindowTitle(QStringLiteral("blumo"));
    squishyHost_ = new SquishyHost(model_, s_.readings, s_.clock, s_.scheduler);
    squishyHost_->drag = weakly(this, [](AppDelegate& d, QPointF p) { d.dragCreature(p); });
    squishyHost_->dropped = weakly(this, [](AppDelegate& d) { d.dropCreature(); });
    squishy_->setContent(squishyHost_);
    // Clicks on the see-through part of the box reach the window below.
    connect(squishyHost_, &SquishyHost::hitShapeChanged, squishy_,
            [this] { squishy_->setInputArea(squishyHost_->hitShape()); });
    squishy_->setInputArea(squishyHost_->hitShape());
}

void AppDelegate::makeCardPanel()
{
    card_ = new FloatingPanel(s_.floating, cardPanelSize, true);
    card_->setWindowTitle(QStringLiteral("blumo card"));
    cardHost_ = new CardHost(model_, {s_.readings, s_.ideas, &s_.accessibility, &s_.settings});
    cardHost_->openJar = weakly(this, [](AppDelegate& d) { d.openJar(); });
    card_->setContent(cardHost_);
    cardHost_->installEventFilter(this);
}

void AppDelegate::makeStatusItem()
{
    MenuCommands commands;
    commands.sayIdea = weakly(this, [](AppDelegate& d) { d.sayIdea(); });
    commands.writeIdea = weakly(this, [](AppDelegate& d) { d.writeIdea(); });
    commands.ideasForThis = weakly(this, [](AppDelegate& d) { d.ideasForThis(); });
    commands.openJar = weakly(this, [](AppDelegate& d) { d.openJar(); });
    commands.moveHome = weakly(this, [](AppDelegate& d, Home home) { d.setHome(home); });
    commands.toggleHidden = weakly(this, [](AppDelegate& d) { d.toggleHidden(); });
    commands.openSees = weakly(this, [](AppDelegate& d) { d.openSees(); });
    commands.allowWindowNames = weakly(this, [](AppDelegate& d) { d.allowWindowNames(); });
    commands.getBetterSpeech = weakly(this, [](AppDelegate& d) {
        if (d.getBetterSpeech)
            d.getBetterSpeech();
    });
    commands.quit = weakly(this, [](AppDelegate& d) { d.quit(); });
    status_ = new StatusItem([this] { return menuState(); }, std::move(commands), this);
    // Where the desktop shows no tray icons, the same menu opens on the creature.
    squishyHost_->menuRequested = weakly(this, [](AppDelegate& d, QPoint at) {
        if (d.status_ && !StatusItem::trayAvailable())
            d.status_->menu()->popup(at);
    });
}

void AppDelegate::startHotkey()
{
    // A card the key opens asks for the keyboard with the key's own time: the toolkit's last
    // event is older than what the user typed in the window in front since.
    hotkey_.onTap = weakly(this, [](AppDelegate& d) {
        d.keyTime_ = d.hotkey_.userTime();
        d.model_.tap();
        d.keyTime_ = 0;
    });
    hotkey_.onHold = weakly(this, [](AppDelegate& d) {
        d.keyTime_ = d.hotkey_.userTime();
        d.model_.startWriting();
        d.keyTime_ = 0;
    });
    hotkey_.onEscape = weakly(this, [](AppDelegate& d) { d.model_.escape(); });
    if (!hotkey_.start()) {
        keyProblem_ = s_.keys.problem();
        if (keyProblem_.isEmpty())
            keyProblem_ = QStringLiteral("keys cannot be watched on this desktop");
        runLog(QStringLiteral("companion key: ") + keyProblem_);
    }
}

void AppDelegate::followScreen()
{
    const QRectF screen = s_.desk().screen.frame;
    if (screen == shownOn_)
        return;
    shownOn_ = screen;
    layoutCard();
}

void AppDelegate::followLook()
{
    if (!s_.look || !squishyHost_)
        return;
    // Every view resolves its colours against the application's palette, so a palette of the
    // scheme the desktop asks for turns them all at once; no preference gives the theme's back.
    const DesktopLook::Scheme scheme = s_.look->scheme();
    if (scheme == DesktopLook::Scheme::noPreference) {
        QGuiApplication::setPalette(themePalette_);
    } else {
        const Appearance a = scheme == DesktopLook::Scheme::dark ? Appearance::dark : Appearance::light;
        QPalette palette(ui::card.resolve(a), ui::paper.resolve(a));
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, ui::ink.resolve(a));
        QGuiApplication::setPalette(palette);
    }
    squishyHost_->blumo().setReduceMotion(s_.look->reduceMotion());
}

QRectF AppDelegate::creatureFrame() const
{
    return creatureFrameOn(s_.desk());
}

QRectF AppDelegate::creatureFrameOn(const Desk& desk) const
{
    return placement::creatureFrame(model_.home(), model_.phase(), !model_.offers().isEmpty(), desk.screen);
}

MenuState AppDelegate::menuState() const
{
    MenuState state{model_.offers().size(),
                    creatureVisible(),
                    s_.storeLine(),
                    s_.accessibility.isTrusted(),
                    model_.home(),
                    companionKeySetting.read(s_.settings),
                    keyProblem_.isEmpty() ? std::nullopt : std::optional<QString>(keyProblem_),
                    {}};
    if (const QString why = windowNamesProblem ? windowNamesProblem() : QString(); !why.isEmpty())
        state.windowNamesProblem = why;
    if (speechEngine)
        state.speechEngine = speechEngine();
    state.offerBetterSpeech = betterSpeechOffered && betterSpeechOffered();
    return state;
}

bool AppDelegate::creatureVisible() const
{
    return squishy_ && squishy_->isVisible();
}

void AppDelegate::moveCreature(QPoint topLeft, bool animated)
{
    if (placing_)
        placing_->stop();
    delete placing_;
    if (!animated || !s_.animate || !squishy_->isVisible() || squishy_->pos() == topLeft) {
        squishy_->move(topLeft);
        return;
    }
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(int(placeSeconds * 1000));
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(squishy_->pos());
    animation->setEndValue(topLeft);
    QPointer<FloatingPanel> panel = squishy_;
    connect(animation, &QVariantAnimation::valueChanged, this, [panel](const QVariant& value) {
        if (panel)
            panel->move(value.toPoint());
    });
    placing_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void AppDelegate::placeCreature(bool animated)
{
    placeCreatureOn(s_.desk(), animated);
}

void AppDelegate::placeCreatureOn(const Desk& desk, bool animated)
{
    if (!squishy_)
        return;
    moveCreature(placement::toWidget(creatureFrameOn(desk), desk.primaryHeight).topLeft(), animated);
    squishy_->update();
}

void AppDelegate::layoutCard()
{
    if (!squishy_ || !card_)
        return;
    // One look at the screen for the whole layout.
    const Desk desk = s_.desk();
    if (!dragOffset_)
        placeCreatureOn(desk, true);
    // The card is placed by its visible surface; the panel adds the margin its shadow is drawn in.
    // Measured with the fonts and margins of its style, as it will be shown, once every layout
    // inside it has taken in what changed (each level hands its change up on a posted request).
    cardHost_->ensurePolished();
    for (int level = 0; level < settleLevels; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const double margin = FloatingCard::shadowMargin;
    const QSizeF wanted = QSizeF(cardHost_->sizeHint()) - QSizeF(2 * margin, 2 * margin);
    const QRectF body = placement::bodyFrame(creatureFrameOn(desk), model_.phase());
    const std::optional<QRectF> frame = placement::cardFrame(model_.home(), body, wanted, desk.screen);
    if (!frame) {
        card_->orderOut();
        return;
    }
    const QRect geometry = placement::toWidget(frame->adjusted(-margin, -margin, margin, margin), desk.primaryHeight);
    cardSize_ = geometry.size();
    card_->setGeometry(geometry);
    // The card fills the panel: only its surface takes clicks, never the shadow's margin.
    card_->setInputArea({card_->rect().adjusted(int(margin), int(margin), -int(margin), -int(margin))});
    card_->update();
    const Phase phase = model_.phase();
    card_->setTakesKeys(phase == Phase::writing || phase == Phase::list || phase == Phase::jar);
    card_->orderFront(phase == Phase::writing || phase == Phase::jar, keyTime_);
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // The card grew or shrank by itself, not by a layout of ours (its text wrapped anew once shown):
    // placed again on the next turn, once its size has settled, so it never runs off the screen.
    if (watched == cardHost_ && event->type() == QEvent::Resize && cardHost_->size() != cardSize_ && !relayoutPosted_) {
        relayoutPosted_ = true;
        s_.scheduler.post(weakly(this, [](AppDelegate& d) {
            d.relayoutPosted_ = false;
            if (d.card_ && d.card_->isVisible())
                d.layoutCard();
        }));
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::setHome(Home home)
{
    if (home != model_.home())
        model_.setHome(home);
    settings::home.write(s_.settings, toString(home));
    model_.startMotion(Motion::land);
    placeCreature(true);
    layoutCard();
}

void AppDelegate::dragCreature(QPointF globalPoint)
{
    if (!squishy_)
        return;
    if (!dragOffset_) {
        dragOffset_ = globalPoint - QPointF(squishy_->pos());
        // The listening card goes while the creature is carried: so does the microphone.
        model_.stopAndKeep();
    }
    if (placing_)
        placing_->stop();
    squishy_->move((globalPoint - *dragOffset_).toPoint());
    card_->orderOut();
}

void AppDelegate::dropCreature()
{
    dragOffset_.reset();
    if (!squishy_)
        return;
    const Desk desk = s_.desk();
    const QRect now = squishy_->geometry();
    const QPointF centre = placement::fromWidget(QRectF(now).center(), desk.primaryHeight);
    setHome(placement::nearestHome(centre, model_.phase(), !model_.offers().isEmpty(), desk.screen));
}

void AppDelegate::toggleHidden()
{
    if (!squishy_)
        return;
    if (squishy_->isVisible()) {
        model_.stopAndKeep();
        squishy_->orderOut();
        card_->orderOut();
        // Back after the hour without a layout; "show the blumo" before then cancels it.
        hiddenUntil_ = s_.scheduler.after(hiddenSeconds, weakly(this, [](AppDelegate& d) {
                                              if (d.squishy_)
                                                  d.squishy_->orderFront(false);
                                          }));
        return;
    }
    hiddenUntil_.cancel();
    squishy_->orderFront(false);
    layoutCard();
}

void AppDelegate::showCreature()
{
    if (!squishy_)
        return;
    if (!squishy_->isVisible())
        toggleHidden();
    // Seen, not only there: it lands again where it lives, so the user's eye finds it.
    squishy_->orderFront(false);
    model_.startMotion(Motion::land);
}

void AppDelegate::sayIdea()
{
    model_.startListening();
}

void AppDelegate::writeIdea()
{
    model_.startWriting();
}

void AppDelegate::ideasForThis()
{
    model_.requestOffers(watcher_.current());
}

void AppDelegate::moveHome(const QString& home)
{
    if (const std::optional<Home> h = homeFromString(home))
        setHome(*h);
}

void AppDelegate::allowWindowNames()
{
    model_.setPhase(Phase::asking);
    if (model_.onLayout)
        model_.onLayout();
}

void AppDelegate::openJar()
{
    if (showJarWindow)
        showJarWindow();
}

void AppDelegate::openSees()
{
    if (showSeesWindow)
        showSeesWindow();
}

void AppDelegate::quit()
{
    model_.stopAndKeep();
    if (onQuit)
        onQuit();
    else
        QCoreApplication::quit();
}

} // namespace blumo
