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

int companionCommand(int argc, char** argv)
{
    const Session session = Session::detect();
    useX11ForOurWindows(session);
    // Qt would abort on its own; say what is missing instead. A platform the user chose (such
    // as offscreen) is theirs to answer for.
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) && !x11DisplayReachable()) {
        err(QStringLiteral("no display: blumo needs an X11 or Wayland session"));
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("blumo"));
    QApplication::setDesktopFileName(QString::fromLatin1(build::appID));
    QApplication::setWindowIcon(appIcon());
    // An accessory: closing the jar or the test window never ends the companion.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstance instance;
    if (!instance.claim(QStringLiteral("show"))) {
        out(QStringLiteral("blumo is already running; it shows itself"));
        return 0;
    }

    JsonSettings settings;
    QtClock clock;
    QtScheduler scheduler;
    LinuxJar linuxJar(settings, clock, scheduler);
    // The jar follows the file, so what the command line or another program changes shows here at once.
    QtFileWatch fileWatch;
    // The meaning worker reads the jar's file too; it is made below.
    std::function<ObserverToken()> holdVectors;
    Store::setSharedFactory([&] {
        Store::Services jarServices = linuxJar.services();
        jarServices.fileWatch = &fileWatch;
        jarServices.settingsFile = settings.path();
        jarServices.holdFile = [&holdVectors] { return holdVectors ? holdVectors() : nullptr; };
        return Store::open(std::move(jarServices));
    });

    const std::unique_ptr<DesktopContext> desktop = makeDesktopContext(session);
    if (const QString problem = desktop->problem(); !problem.isEmpty()) {
        err(problem);
        runLog(QStringLiteral("desktop: ") + problem);
    }
    // Window names are read only once the user has allowed it (the ask card, or the menu later).
    WindowNamesConsent windowNames(desktop->accessibility(), settings);
    const std::unique_ptr<FloatingWindows> floating = makeFloatingWindows(session);
    const std::unique_ptr<DesktopKeys> keys = makeDesktopKeys(session, settings, clock);
    runLog(QStringLiteral("desktop: %1, window in front from %2, keys from %3")
               .arg(session.name(), desktop->name, keys->name));

    // Nothing here loads FFmpeg or Qt Multimedia: each comes with the first recording or sound.
    PulseInputState soundServer;
    MicrophoneOnFirstUse microphone(&soundServer);
    EncoderOnFirstUse encoder;
    Recorder recorder(microphone, microphone, encoder, scheduler);
    RecorderReadingsOf<Recorder> readings(recorder);
    PlayerOnFirstUse audioPlayer;
    Player player(audioPlayer);

    SoundsOnFirstUse sound;
    DesktopHaptics haptics;
    Feedback::setShared(std::make_unique<Feedback>(&sound, &haptics));

    DecoderOnFirstUse decoder;
    SpeechEngines speech(settings, decoder);
    TranscriptionRunner runner(speech.speech(), scheduler);
    runner.currentLocale = [locale = speech.locale()] { return locale; };
    OfferPolicy policy(settings, clock);

    StoreJar jar;
    RecorderVoice voice(recorder);
    RunnerTranscriber transcriber(runner);
    SharedFeedback feedback;
    PolicyOffers offers(policy);
    StoreIdeas jarIdeas;
    IdeaPlayerOf<Player> ideaPlayer(player);
    ClipboardPasteboard pasteboard;
    // From here on the matcher never embeds on this thread: a worker computes the vectors.
    MeaningIndex meaning(linuxMeaningParts(), MeaningWorker::Running::onItsOwnThread);
    holdVectors = [&meaning] { return meaning.holdStore(); };
    const IdeaServices ideas{jarIdeas, ideaPlayer, pasteboard, clock, &meaning};
    // The jar window's own view of the jar: what the user does there is told there.
    StoreIdeas windowIdeas;
    const IdeaServices inWindow{windowIdeas, ideaPlayer, pasteboard, clock, &meaning};
    // Made the first time the jar is opened, then kept: closing it only hides it.
    std::unique_ptr<JarWindow> jarWindow;

    PortalLook look;
    AppDelegate::Services services{
        settings,     clock,
        scheduler,    desktop->workspace(),
        windowNames,  *floating,
        keys->keys(), keys->escapeKey(),
        jar,          voice,
        transcriber,  feedback,
        offers,       readings,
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
    std::unique_ptr<SeesWindow> sees;
    delegate.showSeesWindow = [&] {
        if (!sees) {
            sees = std::make_unique<SeesWindow>(
                SeesWindow::Services{delegate.model(), jar, policy, settings, windowNames, &meaning});
            QObject::connect(&Store::shared(), &Store::ideasChanged, sees.get(), &SeesWindow::ideasChanged);
        }
        sees->showAndRaise();
    };
    delegate.showJarWindow = [&] {
        if (!jarWindow) {
            jarWindow = std::make_unique<JarWindow>(inWindow, settings, scheduler);
            jarWindow->view().searchByMeaning(&meaning);
            jarWindow->showToastsOf(delegate.model());
        }
        jarWindow->showAndRaise();
    };
    if (CompositorKeys* handed = keys->handedOver()) {
        handed->onTap = [&delegate] {
            if (delegate.hotkey().onTap)
                delegate.hotkey().onTap();
        };
        handed->onHold = [&delegate] {
            if (delegate.hotkey().onHold)
                delegate.hotkey().onHold();
        };
    }
    SpeechUpgrade speechUpgrade(settings, speech);
    const auto toast = [&delegate](const QString& line) { delegate.model().showToast(line); };
    speechUpgrade.onStatus = toast;
    // The engine tells from its own thread that its model cannot be used.
    speech.speech().onProblem = [&scheduler, toast](const QString& line) {
        scheduler.post([toast, line] { toast(line); });
    };
    delegate.speechEngine = [&speech] {
        return QStringLiteral("speech: ") + speech.inUse()
            + (speech.problem().isEmpty() ? QString() : QStringLiteral(" (%1)").arg(speech.problem()));
    };
    delegate.betterSpeechOffered = [&] { return speech.inUse() == pocketSphinxName && !speechUpgrade.running(); };
    delegate.getBetterSpeech = [&speechUpgrade] { speechUpgrade.start(); };
    instance.onMessage = [&delegate, &keys](const QString& message) {
        if (message == QLatin1String("show"))
            delegate.showCreature();
        else if (message == QLatin1String("retry-all"))
            delegate.model().resumeTranscriptions(true);
        else if (const auto key = CompositorKeys::fromLine(message); key && keys->handedOver())
            keys->handedOver()->deliver(*key);
    };
    delegate.launch();
    quitOnTerminationSignals();
    // The jar is open now (the launch opened it): the worker may read the kept vectors.
    meaning.start();
    meaning.prepare(Store::shared().ideas());
    QObject::connect(&Store::shared(), &Store::ideasChanged, &meaning,
                     [&meaning] { meaning.prepare(Store::shared().ideas()); });
    QObject::connect(&meaning, &MeaningIndex::settled, &delegate, [&delegate] { delegate.model().meaningSettled(); });
    runLog(QStringLiteral("blumo started"));
    const int code = app.exec();
    // Changes the jar could not take wait in a rescue file for the next start.
    if (Store* store = Store::sharedIfOpen())
        store->rescueUnsaved();
    sees.reset();
    Feedback::setShared(nullptr);
    return code;
}

} // namespace blumo::cli
