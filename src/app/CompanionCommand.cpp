#include "app/CompanionCommand.h"

#include "app/AppDelegate.h"
#include "app/Cli.h"
#include "app/CompanionServices.h"
#include "app/DesktopBackends.h"
#include "app/JarWiring.h"
#include "app/MeaningWiring.h"
#include "app/QuitOnSignal.h"
#include "app/SingleInstance.h"
#include "app/SpeechEngines.h"
#include "app/SpeechUpgrade.h"
#include "app/StoreIdeas.h"
#include "app/StoreJar.h"
#include "audio/Player.h"
#include "audio/Recorder.h"
#include "audio/TranscriptionRunner.h"
#include "common/BuildConfig.h"
#include "common/RunLog.h"
#include "context/MeaningIndex.h"
#include "context/OfferPolicy.h"
#include "context/WindowNamesConsent.h"
#include "creature/AppIcon.h"
#include "input/CompanionKey.h"
#include "input/Feedback.h"
#include "jar/CloudStatus.h"
#include "platform/compositor/CompositorKeys.h"
#include "platform/modules/OnFirstUse.h"
#include "platform/portal/PortalLook.h"
#include "platform/postgres/JarBackend.h"
#include "platform/pulse/PulseInputState.h"
#include "platform/qt/DesktopHaptics.h"
#include "platform/qt/JsonSettings.h"
#include "platform/qt/QtClock.h"
#include "platform/qt/QtFileWatch.h"
#include "platform/qt/QtScheduler.h"
#include "platform/qtgui/ClipboardPasteboard.h"
#include "platform/x11/X11Desktop.h"
#include "platform/x11/X11FloatingWindows.h"
#include "views/JarView.h"
#include "views/JarWindow.h"
#include "views/RecorderReadings.h"
#include "views/SeesWindow.h"

#include <QApplication>

namespace blumo::cli {

namespace {

// False, once said why, when Qt would find no display to open and abort on its own. A platform
// the user chose (such as offscreen) is theirs to answer for.
bool displayReachable()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) && !x11DisplayReachable()) {
        err(QStringLiteral("no display: blumo needs an X11 or Wayland session"));
        return false;
    }
    return true;
}

void nameApplication()
{
    QApplication::setApplicationName(QStringLiteral("blumo"));
    QApplication::setDesktopFileName(QString::fromLatin1(build::appID));
    QApplication::setWindowIcon(appIcon());
    // An accessory: closing the jar or the test window never ends the companion.
    QApplication::setQuitOnLastWindowClosed(false);
}

// The jar the companion shares follows its file, so what the command line or another program
// changes shows here at once.
void shareJar(LinuxJar& linuxJar, QtFileWatch& fileWatch, const QString& settingsFile,
              const std::function<ObserverToken()>& holdVectors)
{
    Store::setSharedFactory([&linuxJar, &fileWatch, settingsFile, &holdVectors] {
        Store::Services jarServices = linuxJar.services();
        jarServices.fileWatch = &fileWatch;
        jarServices.settingsFile = settingsFile;
        jarServices.holdFile = [&holdVectors] { return holdVectors ? holdVectors() : nullptr; };
        return Store::open(std::move(jarServices));
    });
}

// What the desktop offers, in the run log, and why a part of it cannot be used, said too.
void sayDesktop(const Session& session, DesktopContext& desktop, const DesktopKeys& keys)
{
    if (const QString problem = desktop.problem(); !problem.isEmpty()) {
        err(problem);
        runLog(QStringLiteral("desktop: ") + problem);
    }
    runLog(QStringLiteral("desktop: %1, window in front from %2, keys from %3")
               .arg(session.name(), desktop.name, keys.name));
}

// The microphone, the recorder and the player. Nothing here loads FFmpeg or Qt Multimedia: each
// comes with the first recording or sound.
struct Audio {
    explicit Audio(Scheduler& scheduler) : recorder(microphone, microphone, encoder, scheduler) {}

    PulseInputState soundServer;
    MicrophoneOnFirstUse microphone{&soundServer};
    EncoderOnFirstUse encoder;
    Recorder recorder;
    RecorderReadingsOf<Recorder> readings{recorder};
    PlayerOnFirstUse audioPlayer;
    Player player{audioPlayer};
};

// Speech to text: the engine the settings choose, run on threads of its own.
struct Speech {
    Speech(const Settings& settings, Scheduler& scheduler)
        : engines(settings, decoder), runner(engines.speech(), scheduler)
    {
        runner.currentLocale = [locale = engines.locale()] { return locale; };
    }

    DecoderOnFirstUse decoder;
    SpeechEngines engines;
    TranscriptionRunner runner;
};

// The windows the menu opens, each made the first time it is asked for and then kept: closing
// one only hides it.
struct Windows {
    std::unique_ptr<SeesWindow> sees;
    std::unique_ptr<JarWindow> jar;
};

void wireWindows(AppDelegate& delegate, Windows& windows, SeesWindow::Services seesServices, const IdeaServices& ideas,
                 JsonSettings& settings, Scheduler& scheduler)
{
    delegate.showSeesWindow = [&windows, seesServices] {
        if (!windows.sees) {
            windows.sees = std::make_unique<SeesWindow>(seesServices);
            QObject::connect(&Store::shared(), &Store::ideasChanged, windows.sees.get(), &SeesWindow::ideasChanged);
        }
        windows.sees->showAndRaise();
    };
    delegate.showJarWindow = [&delegate, &windows, ideas, &settings, &scheduler, meaning = seesServices.meaning] {
        if (!windows.jar) {
            windows.jar = std::make_unique<JarWindow>(ideas, settings, scheduler);
            windows.jar->view().searchByMeaning(meaning);
            windows.jar->showToastsOf(delegate.model());
        }
        windows.jar->showAndRaise();
    };
}

// The menu's speech lines, and what the engine and its upgrade have to say, as toasts.
void wireSpeech(AppDelegate& delegate, SpeechEngines& speech, SpeechUpgrade& upgrade, Scheduler& scheduler)
{
    const auto toast = [&delegate](const QString& line) { delegate.model().showToast(line); };
    upgrade.onStatus = toast;
    // The engine tells from its own thread that its model cannot be used.
    speech.speech().onProblem = [&scheduler, toast](const QString& line) {
        scheduler.post([toast, line] { toast(line); });
    };
    delegate.speechEngine = [&speech] {
        return QStringLiteral("speech: ") + speech.inUse()
            + (speech.problem().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(speech.problem()));
    };
    delegate.betterSpeechOffered = [&speech, &upgrade] {
        return speech.inUse() == pocketSphinxName && !upgrade.running();
    };
    delegate.getBetterSpeech = [&upgrade] { upgrade.start(); };
}

// The keys a compositor hands over (its bindings run `blumo key …`, whose line reaches this
// instance) and the other messages of later starts.
void wireMessages(AppDelegate& delegate, DesktopKeys& keys, SingleInstance& instance)
{
    if (CompositorKeys* handed = keys.handedOver()) {
        handed->onTap = [&delegate] {
            if (delegate.hotkey().onTap)
                delegate.hotkey().onTap();
        };
        handed->onHold = [&delegate] {
            if (delegate.hotkey().onHold)
                delegate.hotkey().onHold();
        };
    }
    instance.onMessage = [&delegate, &keys](const QString& message) {
        if (message == QLatin1String("show"))
            delegate.showCreature();
        else if (message == QLatin1String("retry-all"))
            delegate.model().resumeTranscriptions(true);
        else if (const auto key = CompositorKeys::fromLine(message); key && keys.handedOver())
            keys.handedOver()->deliver(*key);
    };
}

// Once the launch has opened the jar: the worker may read the kept vectors, and follows the jar.
void startMeaning(MeaningIndex& meaning, AppDelegate& delegate)
{
    meaning.start();
    meaning.prepare(Store::shared().ideas());
    QObject::connect(&Store::shared(), &Store::ideasChanged, &meaning,
                     [&meaning] { meaning.prepare(Store::shared().ideas()); });
    QObject::connect(&meaning, &MeaningIndex::settled, &delegate, [&delegate] { delegate.model().meaningSettled(); });
}

} // namespace

// A composition root: every part lives on this stack for the life of the program, made in the
// order in which they depend on each other; the wiring of each concern is a function above.
int companionCommand(int argc, char** argv)
{
    const Session session = Session::detect();
    useX11ForOurWindows(session);
    if (!displayReachable())
        return 1;
    QApplication app(argc, argv);
    nameApplication();

    SingleInstance instance;
    if (!instance.claim(QStringLiteral("show"))) {
        out(QStringLiteral("blumo is already running; it shows itself"));
        return 0;
    }

    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar(settings, clock, scheduler);
    QtFileWatch fileWatch;
    // The meaning worker reads the jar's file too; it is made below.
    std::function<ObserverToken()> holdVectors;
    shareJar(linuxJar, fileWatch, settings.path(), holdVectors);

    const std::unique_ptr<DesktopContext> desktop = makeDesktopContext(session);
    // Window names are read only once the user has allowed it (the ask card, or the menu later).
    WindowNamesConsent windowNames(desktop->accessibility(), settings);
    const std::unique_ptr<FloatingWindows> floating = makeFloatingWindows(session);
    const std::unique_ptr<DesktopKeys> keys = makeDesktopKeys(session, settings, clock);
    sayDesktop(session, *desktop, *keys);

    Audio audio(scheduler);
    SoundsOnFirstUse sound;
    DesktopHaptics haptics;
    Feedback::setShared(std::make_unique<Feedback>(&sound, &haptics));
    Speech speech(settings, scheduler);
    OfferPolicy policy(settings, clock);

    StoreJar jar;
    RecorderVoice voice(audio.recorder);
    RunnerTranscriber transcriber(speech.runner);
    SharedFeedback feedback;
    PolicyOffers offers(policy);
    StoreIdeas jarIdeas;
    IdeaPlayerOf<Player> ideaPlayer(audio.player);
    ClipboardPasteboard pasteboard;
    // From here on the matcher never embeds on this thread: a worker computes the vectors.
    MeaningIndex meaning(linuxMeaningParts(), MeaningWorker::Running::onItsOwnThread);
    holdVectors = [&meaning] { return meaning.holdStore(); };
    const IdeaServices ideas{jarIdeas, ideaPlayer, pasteboard, clock, &meaning};
    // The jar window's own view of the jar: what the user does there is told there.
    StoreIdeas windowIdeas;
    const IdeaServices inWindow{windowIdeas, ideaPlayer, pasteboard, clock, &meaning};

    PortalLook look;
    AppDelegate::Services services{
        settings,     clock,
        scheduler,    desktop->workspace(),
        windowNames,  *floating,
        keys->keys(), keys->escapeKey(),
        jar,          voice,
        transcriber,  feedback,
        offers,       audio.readings,
        ideas,        [server = serverName(settings)] { return cloudStatusText(Store::shared().problem(), server); }};
    services.look = &look;
    // The creature lives on the screen the user works on: the one that holds the focused window.
    services.desk = [&floating] {
        const QRect front = floating->frameOf(floating->activeWindow());
        return AppDelegate::deskAt(front.isEmpty() ? std::nullopt : std::optional<QPoint>(front.center()));
    };
    AppDelegate delegate(std::move(services));
    jarIdeas.letGoWith = [&delegate](const QUuid& id) { delegate.model().letGo(id); };
    jarIdeas.editWith = [&delegate](const QUuid& id, const IdeaTexts& texts) { delegate.model().editIdea(id, texts); };
    windowIdeas.letGoWith = [&delegate](const QUuid& id) {
        delegate.model().letGo(id, BlumoModel::ToastPlace::jarWindow);
    };
    windowIdeas.editWith = [&delegate](const QUuid& id, const IdeaTexts& texts) {
        delegate.model().editIdea(id, texts, BlumoModel::ToastPlace::jarWindow);
    };
    delegate.windowNamesProblem = [&desktop] { return desktop->problem(); };
    Windows windows;
    wireWindows(delegate, windows, {delegate.model(), jar, policy, settings, windowNames, &meaning}, inWindow, settings,
                scheduler);
    SpeechUpgrade speechUpgrade(settings, speech.engines);
    wireSpeech(delegate, speech.engines, speechUpgrade, scheduler);
    wireMessages(delegate, *keys, instance);
    delegate.launch();
    quitOnTerminationSignals();
    startMeaning(meaning, delegate);
    runLog(QStringLiteral("blumo started"));
    const int code = app.exec();
    // Changes the jar could not take wait in a rescue file for the next start.
    if (Store* store = Store::sharedIfOpen())
        store->rescueUnsaved();
    windows.sees.reset();
    Feedback::setShared(nullptr);
    return code;
}

} // namespace blumo::cli
