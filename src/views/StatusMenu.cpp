#include "views/StatusMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>

#include <algorithm>

namespace blumo {

namespace {

// The first character (a whole code point) upper-cased, the rest as it is.
QString capitalised(const QString& word, qsizetype from)
{
    if (word.size() <= from)
        return word;
    const qsizetype length = word.at(from).isHighSurrogate() && word.size() > from + 1 ? 2 : 1;
    return word.left(from) + word.mid(from, length).toUpper() + word.mid(from + length);
}

// Menus read "&" as the mark of a keyboard accelerator; a title shows every character it has.
QString literal(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

struct HomeItem {
    Home home;
    const char* title;
};

constexpr HomeItem homeItems[] = {
    {Home::rightEdge, "right edge"},          {Home::leftEdge, "left edge"},
    {Home::notch, "under the notch"},         {Home::bottomRight, "bottom right corner"},
    {Home::bottomLeft, "bottom left corner"},
};
static_assert(std::size(homeItems) == allHomes.size());

} // namespace

QString menuTitle(const QString& text)
{
    static const QStringList small{QStringLiteral("a"),   QStringLiteral("an"),   QStringLiteral("the"),
                                   QStringLiteral("for"), QStringLiteral("of"),   QStringLiteral("to"),
                                   QStringLiteral("in"),  QStringLiteral("on"),   QStringLiteral("and"),
                                   QStringLiteral("or"),  QStringLiteral("with"), QStringLiteral("under"),
                                   QStringLiteral("from")};
    QStringList words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < words.size(); ++i) {
        QString& word = words[i];
        // A word that already has a capital keeps its own spelling (a name such as "XWayland").
        const bool ownSpelling = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isUpper(); });
        if (ownSpelling || (i > 0 && small.contains(word)))
            continue;
        word = capitalised(word, word.startsWith(QLatin1Char('(')) ? 1 : 0);
    }
    return words.join(QLatin1Char(' '));
}

StatusMenu::StatusMenu(std::function<MenuState()> state, MenuCommands commands, QObject* parent)
    : QObject(parent), state_(std::move(state)), commands_(std::move(commands)), menu_(std::make_unique<QMenu>())
{
    connect(menu_.get(), &QMenu::aboutToShow, this, &StatusMenu::rebuild);
}

StatusMenu::~StatusMenu() = default;

QString StatusMenu::offersText(qsizetype offers)
{
    if (offers == 0)
        return QStringLiteral("ideas for this window");
    if (offers == 1)
        return QStringLiteral("1 idea for this window");
    return QString::number(offers) + QStringLiteral(" ideas for this window");
}

QString StatusMenu::deadKeyText(const QString& problem)
{
    return QStringLiteral("the companion key is not working: ") + problem;
}

QAction* StatusMenu::add(QMenu* menu, const QString& title, const std::function<void()>& command)
{
    QAction* action = menu->addAction(literal(title));
    // The command runs after the menu has closed and may change what the next opening shows.
    connect(action, &QAction::triggered, this, [command] {
        if (command)
            command();
    });
    return action;
}

void StatusMenu::rebuild()
{
    const MenuState state = state_ ? state_() : MenuState{};
    menu_->clear();
    // A submenu is a child of the menu rather than one of its actions, so clear() leaves it.
    delete homes_;

    // Linux menus have no subtitles: the key goes where a shortcut would show.
    const QString key = companionKeyWords(state.keyName).label;
    add(menu_.get(), menuTitle(QStringLiteral("say an idea")) + QLatin1Char('\t') + key, commands_.sayIdea);
    add(menu_.get(), menuTitle(QStringLiteral("write an idea")) + QStringLiteral("\thold ") + key, commands_.writeIdea);
    // Said where the key is named, so that a key that does nothing is never a mystery.
    if (state.keyProblem)
        menu_->addAction(literal(deadKeyText(*state.keyProblem)))->setEnabled(false);
    menu_->addSeparator();
    add(menu_.get(), menuTitle(offersText(state.offers)), commands_.ideasForThis);
    add(menu_.get(), menuTitle(QStringLiteral("open the jar")), commands_.openJar);
    homes_ = menu_->addMenu(literal(menuTitle(QStringLiteral("move the blumo"))));
    for (const HomeItem& item : homeItems) {
        QAction* action = homes_->addAction(literal(menuTitle(QString::fromLatin1(item.title))));
        action->setData(toString(item.home));
        action->setCheckable(true);
        action->setChecked(item.home == state.home);
        connect(action, &QAction::triggered, this, [this, action] { moveHome(action->data()); });
    }
    add(menu_.get(),
        menuTitle(state.creatureVisible ? QStringLiteral("hide the blumo for an hour")
                                        : QStringLiteral("show the blumo")),
        commands_.toggleHidden);
    menu_->addSeparator();
    add(menu_.get(), menuTitle(QStringLiteral("what blumo sees (test)")), commands_.openSees);
    menu_->addAction(literal(state.storeLine))->setEnabled(false);
    if (state.windowNamesProblem)
        menu_
            ->addAction(
                literal(QStringLiteral("window names are not available on this desktop: ") + *state.windowNamesProblem))
            ->setEnabled(false);
    if (!state.mayReadWindowTitles)
        add(menu_.get(), menuTitle(QStringLiteral("allow window names\u2026")), commands_.allowWindowNames);
    if (state.speechEngine)
        menu_->addAction(literal(*state.speechEngine))->setEnabled(false);
    if (state.offerBetterSpeech)
        add(menu_.get(), menuTitle(QStringLiteral("get better speech recognition\u2026")), commands_.getBetterSpeech);
    menu_->addSeparator();
    add(menu_.get(), menuTitle(QStringLiteral("quit blumo")), commands_.quit)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void StatusMenu::moveHome(const QVariant& homeName)
{
    if (homeName.typeId() != QMetaType::QString)
        return;
    const std::optional<Home> home = homeFromString(homeName.toString());
    if (home && commands_.moveHome)
        commands_.moveHome(*home);
}

} // namespace blumo
