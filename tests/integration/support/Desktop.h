#pragma once

#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace blumo::test {

// The test desktop as a user meets it: programs run, keys typed with xte, windows found and
// clicked with xdotool, pictures taken with import and read with tesseract. Nothing here looks
// inside the program under test.

// Runs a program to its end (killed after ms) and returns what it printed, trimmed.
QString run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int ms = 15000);

// Types with xte (XTEST, as a keyboard would), running the event loop meanwhile so that a client
// in this process sees the keys with their real timing. False when xte failed.
bool xte(const QStringList& commands);
// xte's commands for one key held for heldMs and let go: with the companion key, 80 is a tap and
// 700 a hold.
QStringList keyPress(const QString& key, int heldMs);

// The visible windows with exactly this name, in stacking order from the bottom.
QList<quint64> visibleWindows(const QString& name);
// The first of them; 0 when none shows within ms.
quint64 visibleWindow(const QString& name, int ms = 5000);
// The visible windows of a process.
QList<quint64> windowsOf(qint64 pid);
// A window of the process that a tray has taken in (its parent is not the root); 0 when none.
quint64 embeddedWindow(qint64 pid);

QRect geometry(quint64 window);
quint64 activeWindow();
void activate(quint64 window);

// The pointer moves to the point, rests as a hand would, and clicks.
void click(QPoint at, int button = 1);

// A picture of the window as it shows on screen, over what is behind it; null when it could
// not be taken.
QImage grab(quint64 window);

// Words read off a picture, with their boxes in the picture's coordinates. Dark writing on light
// paper is read; light writing on dark buttons is not.
struct Word {
    QString text; // lower case, without the punctuation around it
    QRect box;
};
// How the words lie: scattered short lines (a card, a menu) or one block of text (a bubble).
enum class Layout { sparse, block };
QList<Word> readWords(const QImage& picture, Layout layout = Layout::sparse);
// All words read, in reading order, separated by spaces.
QString readText(const QList<Word>& words);
// The box around the phrase's words read one after another (case and punctuation aside).
std::optional<QRect> findPhrase(const QList<Word>& words, const QString& phrase);

// Reads the window, both ways, until the phrase shows on it; its box in screen coordinates, or nothing when
// it did not show within ms. seen gets what was read last.
std::optional<QRect> waitForPhrase(quint64 window, const QString& phrase, int ms, QString* seen = nullptr);

} // namespace blumo::test
