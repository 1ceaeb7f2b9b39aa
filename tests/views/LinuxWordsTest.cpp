// Every text that names the companion key or where the ideas are kept, read as the user reads it,
// for two keys and every account answer: it names the key the user has and their own server, and
// never a Mac, its keys, its settings or its cloud.

#include "input/CompanionKey.h"
#include "jar/CloudStatus.h"
#include "platform/CloudAccount.h"
#include "views/CardText.h"
#include "views/JarView.h"
#include "views/JarWindow.h"
#include "views/ListeningCard.h"
#include "views/StatusMenu.h"

#include "views/CompanionFixture.h"

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

using namespace blumo;
using namespace blumo::test;

namespace {

// A companion key as it is stored in the settings and the words a user should read for it: cap is
// what is printed on the key, label tells it from its twin on the left.
struct KeyCase {
    const char* setting;
    const char* cap;
    const char* label;
};

const KeyCase keyCases[] = {
    {"Control_R", "ctrl", "right ctrl"},
    {"Alt_R", "alt", "right alt"},
};

// Words of another platform that must never reach the screen.
void expectLinuxWords(const QStringList& texts)
{
    // The match is case sensitive. The word bounds round Mac and mac let a word such as "machine"
    // through, and the settings are caught only as the full phrase, so "settings" alone passes.
    static const QRegularExpression foreign(
        QStringLiteral("iCloud|iPhone|\\bMac\\b|\\bmac\\b|macOS|\u2318|command key|right command|System Settings"));
    for (const QString& text : texts)
        EXPECT_FALSE(foreign.match(text).hasMatch()) << text.toStdString();
}

// The constructor writes the key before a test body builds any view, so every view starts with the
// key under test. GoogleTest sets the parameter before it constructs the fixture, which makes
// GetParam usable there.
class LinuxWordsTest : public CompanionFixture, public testing::WithParamInterface<KeyCase> {
protected:
    LinuxWordsTest() { companionKeySetting.write(settings, QString::fromLatin1(GetParam().setting)); }

    QString label() const { return QString::fromLatin1(GetParam().label); }

    // Reads the card shown at this moment, through all its descendants, and gives an empty list
    // when there is none. An empty list would pass expectLinuxWords unnoticed, so callers also
    // check for a sentence that must be there. Call it again after each phase change.
    QStringList cardTexts(CardHost& host)
    {
        QStringList all;
        if (host.card())
            for (const CardText* text : host.card()->findChildren<CardText*>())
                all << text->text();
        return all;
    }

    // Points the card services at the same settings object the constructor wrote to, so the cards
    // find the key under test.
    CardHost::Services services()
    {
        CardHost::Services s = cardServices();
        s.settings = &settings;
        return s;
    }
};

TEST_P(LinuxWordsTest, GIVEN_a_companion_key_THEN_every_card_names_it)
{
    setKeptBefore(false);
    CardHost host(model, services());
    const QStringList hint = cardTexts(host);
    // Comparing with companionKeyHint alone would pass even if that function had the wrong words,
    // so the next check spells the sentence out. For Control_R it reads "the ctrl key right of the
    // space bar...".
    EXPECT_TRUE(hint.contains(companionKeyHint(QString::fromLatin1(GetParam().setting))));
    EXPECT_TRUE(
        hint.contains(QStringLiteral("the %1 key right of the space bar. press it to talk, press it again to keep it.")
                          .arg(QString::fromLatin1(GetParam().cap))));
    expectLinuxWords(hint);

    enter(Phase::listening);
    // This has to stop the test on failure, because the next lines use the card without a null
    // check.
    ASSERT_NE(qobject_cast<ListeningCard*>(host.card()), nullptr);
    EXPECT_TRUE(host.card()->accessibleName().contains(label() + QStringLiteral(", keep it")));
    expectLinuxWords({host.card()->accessibleName()});
    model.escape();

    enter(Phase::jar);
    const QStringList jar = cardTexts(host);
    // The jar card uses the label, not the cap: for Alt_R it says "press right alt and say one".
    EXPECT_TRUE(jar.contains(QStringLiteral("nothing here yet. press %1 and say one.").arg(label())))
        << jar.join(u'|').toStdString();
    expectLinuxWords(jar);

    // The jar window is a window of its own, outside the host's card, so its texts are gathered
    // from the window itself.
    JarWindow window(ideaServices(), settings, scheduler);
    window.showAndRaise();
    QStringList windowTexts;
    for (const CardText* text : window.findChildren<CardText*>())
        windowTexts << text->text();
    EXPECT_TRUE(windowTexts.contains(QStringLiteral("your jar is empty. press %1 and say an idea.").arg(label())));
    expectLinuxWords(windowTexts);
}

TEST_P(LinuxWordsTest, GIVEN_a_companion_key_and_each_account_answer_THEN_the_menu_names_the_key_and_the_server)
{
    const std::optional<int> answers[] = {CloudAccount::available,
                                          CloudAccount::restricted,
                                          CloudAccount::noAccount,
                                          CloudAccount::temporarilyUnavailable,
                                          0,
                                          std::nullopt};
    for (const std::optional<int>& answer : answers) {
        // The menu's lambda holds state by reference, so state is declared first and outlives the
        // menu.
        MenuState state;
        state.keyName = QString::fromLatin1(GetParam().setting);
        state.storeLine = accountText(answer, QStringLiteral("db.example.org/ideas"));
        StatusMenu menu([&] { return state; }, {});
        menu.rebuild();
        QStringList lines;
        for (const QAction* action : menu.menu()->actions())
            lines << action->text();
        // Qt shows what follows the tab in the shortcut column. The state carries the raw name,
        // such as Control_R, so finding "right ctrl" here proves that the menu turns the name into
        // the label.
        EXPECT_TRUE(lines.contains(QStringLiteral("Say an Idea\t") + label()));
        EXPECT_TRUE(lines.contains(QStringLiteral("Write an Idea\thold ") + label()));
        EXPECT_TRUE(lines.contains(state.storeLine));
        // Only the subject is checked for each answer. The full wording is fixed for two of them
        // after the loop.
        EXPECT_TRUE(state.storeLine.contains(QLatin1String("server"))
                    || state.storeLine.contains(QLatin1String("cloud.url")))
            << state.storeLine.toStdString();
        expectLinuxWords(lines);
    }
    EXPECT_EQ(
        accountText(CloudAccount::available, QStringLiteral("db.example.org/ideas")),
        QStringLiteral("your ideas are copied to your own server at db.example.org/ideas. only you can see them"));
    EXPECT_EQ(accountText(CloudAccount::noAccount),
              QStringLiteral("your ideas stay on this computer. set cloud.url to copy them to your own server"));
}

// The setting becomes the end of the test's name, so a new key must be unique and made of letters,
// digits and underscores, as Control_R is.
INSTANTIATE_TEST_SUITE_P(Keys, LinuxWordsTest, testing::ValuesIn(keyCases),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.setting); });

TEST(CompanionKeyWords, GIVEN_each_key_name_THEN_its_cap_and_label_are_the_linux_ones)
{
    struct Case {
        const char* setting;
        const char* cap;
        const char* label;
    };
    // Super_R and Menu go beyond the two keys the views are tested with. Hyper_L stands for a name
    // without words of its own: it gets those of Control_R.
    for (const Case& c : {Case{"Control_R", "ctrl", "right ctrl"}, Case{"Alt_R", "alt", "right alt"},
                          Case{"Super_R", "super", "right super"}, Case{"Menu", "menu", "menu"},
                          Case{"Hyper_L", "ctrl", "right ctrl"}, Case{"", "ctrl", "right ctrl"}}) {
        const CompanionKeyWords words = companionKeyWords(QString::fromLatin1(c.setting));
        EXPECT_EQ(words.cap, QString::fromLatin1(c.cap)) << c.setting;
        EXPECT_EQ(words.label, QString::fromLatin1(c.label)) << c.setting;
    }
}

} // namespace
