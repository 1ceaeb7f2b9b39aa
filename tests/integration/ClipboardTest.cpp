// "copy the words" on the test desktop: the words reach the X clipboard, where another program
// reads them.
#include "platform/qtgui/ClipboardPasteboard.h"
#include "views/Buttons.h"
#include "views/IdeaDetail.h"

#include "fakes/FakeClock.h"
#include "fakes/ViewFakes.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// Reads the clipboard from another X client. This process owns the selection and must answer the
// request, so the event loop keeps turning while the reader runs.
QString readFromAnotherClient()
{
    QProcess reader;
    reader.start(QStringLiteral(BLUMO_CLIPBOARD_READER), {});
    QDeadlineTimer deadline(15000);
    while (reader.state() != QProcess::NotRunning && !deadline.hasExpired())
        QTest::qWait(20);
    return QString::fromUtf8(reader.readAllStandardOutput());
}

class ClipboardTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "no X display: run under scripts/test-desktop";
    }
};

TEST_F(ClipboardTest, GIVEN_an_open_idea_WHEN_copy_the_words_is_pressed_THEN_another_program_pastes_the_words)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("something from before"));
    MacIdea idea;
    idea.title = QStringLiteral("tea");
    idea.words = QStringLiteral("Brew the green tea for two minutes — not three.");
    FakeIdeaPlayer player;
    FakeClock clock;
    ClipboardPasteboard pasteboard;
    IdeaDetail detail(idea, player, pasteboard, clock);
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));

    QTest::mouseClick(detail.button(QStringLiteral("copy the words")), Qt::LeftButton);

    EXPECT_EQ(readFromAnotherClient(), idea.words);
}

TEST_F(ClipboardTest, GIVEN_empty_words_WHEN_copied_THEN_the_clipboard_no_longer_holds_what_was_there)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("something from before"));
    ASSERT_EQ(readFromAnotherClient(), QStringLiteral("something from before"));
    ClipboardPasteboard pasteboard;
    pasteboard.setText({});
    EXPECT_EQ(readFromAnotherClient(), QString());
}

} // namespace
