/*
 * Mounts a 2 MB tmpfs, makes it the data home of the blumo program and adds ideas until three have
 * been refused. Each add is a process of its own, whose exit code and output decide whether the
 * title counts as kept, as rescued or just as refused. Removing the filler file then gives the
 * disk room again, and one listing of the jar is compared with both lists. Where the mount fails
 * the test is skipped.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/statvfs.h>

namespace {

// The app folder on a small file system of its own, filled up by `blumo jar add`.
class SmallDisk {
public:
    SmallDisk()
    {
        mountPoint_ = dir_.path() + QStringLiteral("/disk");
        QDir().mkpath(mountPoint_);
        mounted_ = QProcess::execute(QStringLiteral("mount"),
                                     {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                      QStringLiteral("size=2m"), QStringLiteral("tmpfs"), mountPoint_})
            == 0;
    }
    // The lazy unmount detaches the disk even while something still holds a file on it. It runs
    // before dir_ is destroyed, so the temporary folder is removed with the disk already off it.
    ~SmallDisk()
    {
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint_});
    }
    bool isMounted() const { return mounted_; }
    QString path() const { return mountPoint_; }
    qint64 freeBytes() const
    {
        // Counts the blocks open to ordinary users, in units of f_frsize. A failed call counts as
        // no free space.
        struct statvfs s {};
        return ::statvfs(QFile::encodeName(mountPoint_).constData(), &s) == 0 ? qint64(s.f_bavail) * qint64(s.f_frsize)
                                                                              : 0;
    }

private:
    QTemporaryDir dir_;
    QString mountPoint_;
    bool mounted_ = false;
};

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Data and config folders both lie under dataHome, so the run does not use the user's own. A crash
// gives code -1, which cannot pass for a successful add.
Outcome blumo(const QString& dataHome, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dataHome + QStringLiteral("/config"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BLUMO_BINARY), args);
    p.waitForFinished(30000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Output that is not a JSON array gives an empty set, so the kept ideas would then show up as
// lost.
QSet<QString> wordsIn(const QString& dataHome)
{
    const Outcome list = blumo(dataHome, {QStringLiteral("jar"), QStringLiteral("list"), QStringLiteral("--json")});
    QSet<QString> titles;
    for (const QJsonValue& v : QJsonDocument::fromJson(list.out.toUtf8()).array())
        titles.insert(v.toObject().value(QStringLiteral("words")).toString());
    return titles;
}

TEST(JarFullDiskTest,
     GIVEN_the_jar_on_a_disk_that_fills_up_THEN_every_idea_reported_kept_is_kept_and_every_refusal_is_told)
{
    SmallDisk disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root); the full disk is not tried";
    const QString home = disk.path();
    // The first add runs before the filler is written, while there is still room to create the
    // jar.
    ASSERT_EQ(blumo(home, {QStringLiteral("jar"), QStringLiteral("add"), QStringLiteral("the first idea")}).code, 0);
    // Leave a little room only, so the disk fills after a few dozen ideas.
    const QString filler = home + QStringLiteral("/filler");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // With 1,800,000 bytes free the filler takes 1,734,464 and leaves 65,536. The lower bound
        // of 0 keeps the size from going negative when less than that is free.
        f.write(QByteArray(int(std::max<qint64>(0, disk.freeBytes() - 64 * 1024)), 'f'));
    }

    QStringList kept{QStringLiteral("the first idea")};
    QStringList rescued;
    int refused = 0;
    // The limit of 400 ends the loop on a disk that never fills. Going on to a third refusal also
    // tries adds after the disk has already turned one away.
    for (int i = 0; i < 400 && refused < 3; ++i) {
        // The number keeps the titles distinct, which the later lookup in a set needs; the 200
        // letters use up the room sooner.
        const QString title = QStringLiteral("idea %1 %2").arg(i).arg(QString(200, QLatin1Char('w')));
        SCOPED_TRACE(i);
        const Outcome add = blumo(home, {QStringLiteral("jar"), QStringLiteral("add"), title});
        if (add.code == 0) {
            ASSERT_TRUE(add.out.startsWith(QStringLiteral("kept"))) << add.out.toStdString();
            kept << title;
            continue;
        }
        ++refused;
        EXPECT_FALSE(add.out.contains(QStringLiteral("kept"))) << "a refused idea reported kept";
        EXPECT_TRUE(add.err.contains(QStringLiteral("not kept"))) << add.err.toStdString();
        if (add.err.contains(QStringLiteral("until blumo next opens the jar")))
            rescued << title;
    }
    ASSERT_GT(refused, 0) << "the disk never filled";
    std::cout << kept.size() << " ideas kept, " << refused << " refused, " << rescued.size() << " of them rescued\n";

    QFile::remove(filler);
    // This is the first run with room on the disk again, so it is where the rescued ideas have to
    // reappear.
    const QSet<QString> after = wordsIn(home);
    for (const QString& words : std::as_const(kept))
        EXPECT_TRUE(after.contains(words)) << "lost: " << words.left(20).toStdString();
    // A refusal whose rescue file could be written comes back at the next start.
    for (const QString& words : std::as_const(rescued))
        EXPECT_TRUE(after.contains(words)) << "rescue lost: " << words.left(20).toStdString();
    EXPECT_TRUE(QDir(home + QStringLiteral("/Blumo")).entryList({QStringLiteral("unsaved-*.json")}).isEmpty());
}

} // namespace
