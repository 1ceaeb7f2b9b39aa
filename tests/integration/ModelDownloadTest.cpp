// Model downloads against an HTTP server on this computer that the test runs itself.
#include "app/ModelDownload.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

using namespace blumo;

namespace {

// Serves one body at /model.bin, honouring "Range: bytes=N-"; the first `cuts` answers close the
// connection after `cutAfter` bytes, as a dropped connection would.
class ModelServer : public QObject {
public:
    explicit ModelServer(QByteArray body) : body_(std::move(body))
    {
        // Port 0 lets the system pick a free port, so test runs side by side cannot collide; url()
        // reads the chosen one back through serverPort().
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Each connection has its own buffer, on the heap because a request header may
                // arrive over several readyRead signals. The disconnected handler frees it
                // together with the socket.
                auto* request = new QByteArray;
                connect(socket, &QTcpSocket::disconnected, socket, [socket, request] {
                    delete request;
                    socket->deleteLater();
                });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    // The blank line ends the header, and a download request has no body, so it is
                    // complete here. Clearing the buffer afterwards lets another request on the
                    // same connection start from nothing.
                    if (request->contains("\r\n\r\n")) {
                        answer(socket, *request);
                        request->clear();
                    }
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/model.bin").arg(server_.serverPort()); }

    // Counts down by one with each shortened answer; at 0 the answers are whole again.
    int cuts = 0;
    // Counted in body bytes from where the answer starts, without the header: 120000 on a resume
    // from 50000 would stop at 170000.
    qint64 cutAfter = 0;
    int status = 200;
    // The Range header of each request, empty when there was none.
    QList<QByteArray> ranges;

private:
    void answer(QTcpSocket* socket, const QByteArray& request)
    {
        // Header names are case-insensitive in HTTP, hence (?i); the leading line break keeps the
        // match to the start of a header line. Only the first byte's number is read, as the server
        // sends everything from there to the end.
        static const QRegularExpression rangeHeader(QStringLiteral("(?i)\\r\\nrange: *bytes=(\\d+)-"));
        const QRegularExpressionMatch range = rangeHeader.match(QString::fromLatin1(request));
        const qint64 from = range.hasMatch() ? range.captured(1).toLongLong() : 0;
        // Recorded before the status is looked at, so refused requests count too; the 404 test
        // relies on this to see that there was only one.
        ranges.append(range.hasMatch() ? "bytes=" + QByteArray::number(from) + '-' : QByteArray());
        if (status != 200) {
            socket->write("HTTP/1.1 " + QByteArray::number(status) + " Nope\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        // For a body of 100000 bytes asked from 40000, rest holds 60000 bytes, Content-Range reads
        // "bytes 40000-99999/100000" and Content-Length 60000.
        const QByteArray rest = body_.mid(from);
        QByteArray head = from > 0 ? "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(from)
                + '-' + QByteArray::number(body_.size() - 1) + '/' + QByteArray::number(body_.size()) + "\r\n"
                                   : QByteArray("HTTP/1.1 200 OK\r\n");
        head += "Content-Length: " + QByteArray::number(rest.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head);
        // The header has already promised the length of the whole rest, so a shortened body
        // reaches the client as a broken transfer and not as a smaller file. disconnectFromHost()
        // still sends what was written before it closes.
        if (cuts > 0) {
            --cuts;
            socket->write(rest.left(cutAfter));
            socket->disconnectFromHost();
            return;
        }
        socket->write(rest);
        socket->disconnectFromHost();
    }

    // Lives on the test's own thread, so requests are answered only while an event loop turns, as
    // it does in run().
    QTcpServer server_;
    QByteArray body_;
};

// Gives the same bytes on every run. The i / 7 term stretches the pattern's period from 256 to 896
// bytes, so a piece joined at a wrong offset is likely to show in the comparison: byte 7 is 917 +
// 1 = 918, kept as 150.
QByteArray modelBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) & 0xff);
    return bytes;
}

class ModelDownloadTest : public testing::Test {
protected:
    // Size and SHA-1 are taken from the body itself, so the entry matches what the server sends
    // unless a test changes it afterwards.
    SpeechModel model(const QByteArray& body, const ModelServer& server)
    {
        return {QStringLiteral("tiny.test"),
                QStringLiteral("ggml-tiny.test.bin"),
                server.url(),
                body.size(),
                QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha1).toHex()),
                {QStringLiteral("en")}};
    }

    // Runs the download to its end (bounded: a hung download fails the test).
    std::optional<QString> run(ModelDownload& download)
    {
        // Three results are told apart: no value means the download never finished, an empty
        // string that it succeeded, and any other text is the problem. Comparing with QString()
        // therefore fails on a timeout as well.
        std::optional<QString> outcome;
        QEventLoop loop;
        download.retryDelayMs = 0;
        download.onProgress = [this](qint64 have, qint64 total) { progress.append({have, total}); };
        download.onFinished = [&](const QString& problem) {
            outcome = problem;
            loop.quit();
        };
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        download.start();
        // onFinished may already have run inside start(). The quit() it calls then has no effect
        // on a loop not yet running, and exec() would sit there until the 20 second timer.
        if (!outcome)
            loop.exec();
        return outcome;
    }

    QTemporaryDir folder;
    QList<std::pair<qint64, qint64>> progress;
};

TEST_F(ModelDownloadTest,
       GIVEN_a_connection_cut_midway_THEN_it_resumes_where_it_stopped_and_installs_the_verified_model)
{
    const QByteArray body = modelBytes(300000);
    ModelServer server(body);
    server.cuts = 1;
    server.cutAfter = 120000;
    ModelDownload download(model(body, server), folder.path());
    EXPECT_EQ(run(download), QString());

    QFile installed(download.finalPath());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), body);
    EXPECT_FALSE(QFile::exists(download.partPath()));
    // Qt may send the cut request again by itself before the resume; the resume asks for the rest.
    ASSERT_GE(server.ranges.size(), 2);
    // The first request must carry no Range and the last must start above 0. The exact offset is
    // left open, because it depends on how much had been stored when the connection broke.
    EXPECT_EQ(server.ranges.first(), QByteArray());
    EXPECT_TRUE(server.ranges.last().startsWith("bytes=")) << server.ranges.last().toStdString();
    EXPECT_NE(server.ranges.last(), QByteArray("bytes=0-"));

    // Progress: rising, always against the model's size, ending at all of it.
    ASSERT_FALSE(progress.isEmpty());
    // Strictly greater, so a resume that counted again from 0, or reported the same amount twice,
    // fails here.
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].first, progress[i - 1].first);
    EXPECT_EQ(progress.last(), std::make_pair(qint64(body.size()), qint64(body.size())));
}

TEST_F(ModelDownloadTest, GIVEN_a_partial_file_from_an_earlier_run_THEN_only_the_rest_is_asked_for)
{
    const QByteArray body = modelBytes(100000);
    ModelServer server(body);
    ModelDownload download(model(body, server), folder.path());
    QFile part(download.partPath());
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(body.left(40000));
    // Closing flushes the buffered bytes, so the download finds all 40000 on disk when it looks
    // for a partial file.
    part.close();

    EXPECT_EQ(run(download), QString());
    // Comparing the whole list also proves that a single request was enough.
    EXPECT_EQ(server.ranges, QList<QByteArray>{"bytes=40000-"});
    QFile installed(download.finalPath());
    ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
    EXPECT_EQ(installed.readAll(), body);
}

TEST_F(ModelDownloadTest, GIVEN_bytes_that_are_not_the_catalogs_THEN_they_are_refused_and_nothing_is_left)
{
    const QByteArray body = modelBytes(50000);
    ModelServer server(body);
    SpeechModel m = model(body, server);
    // Only the hash is changed. The size still agrees with the 50000 bytes served, so a length
    // check alone cannot catch the mismatch.
    m.sha1 = QString::fromLatin1(QCryptographicHash::hash("another model", QCryptographicHash::Sha1).toHex());
    ModelDownload download(m, folder.path());
    const std::optional<QString> problem = run(download);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String("checksum"))) << problem->toStdString();
    EXPECT_FALSE(QFile::exists(download.finalPath()));
    EXPECT_FALSE(QFile::exists(download.partPath()));
}

TEST_F(ModelDownloadTest, GIVEN_a_server_that_refuses_THEN_the_answer_is_told_without_retrying)
{
    const QByteArray body = modelBytes(1000);
    ModelServer server(body);
    server.status = 404;
    ModelDownload download(model(body, server), folder.path());
    const std::optional<QString> problem = run(download);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String("404"))) << problem->toStdString();
    EXPECT_EQ(server.ranges.size(), 1);
    EXPECT_FALSE(QFile::exists(download.finalPath()));
}

TEST_F(ModelDownloadTest, GIVEN_a_disk_that_fills_up_THEN_the_download_stops_and_removes_its_partial_file)
{
    const QByteArray body = modelBytes(400000);
    ModelServer server(body);
    ModelDownload download(model(body, server), folder.path());
    // A file size limit makes writes fail as a full disk does, for this process only.
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write fails with an error the download can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // 65536 bytes, well under the 400000 of the body, so writing must fail partway. Only the soft
    // limit is lowered, since a process without privileges could not raise the hard one again.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::optional<QString> problem = run(download);
    // Put back before the checks: a failing ASSERT leaves the function at once, and the small
    // limit would then stay for the tests that follow. The limit goes first, so the signal is
    // still ignored while it applies.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String("disk"))) << problem->toStdString();
    EXPECT_FALSE(QFile::exists(download.partPath()));
    EXPECT_FALSE(QFile::exists(download.finalPath()));
}

} // namespace
