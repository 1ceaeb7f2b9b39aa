/*
 * Fetches a model over HTTP into a partial file, checks it and renames it into place. start() goes
 * straight to verify() when the partial file already has the full size, else to request(), whose
 * reply drives received() and ended(). have_ must equal the bytes in part_, because the next
 * request asks the server to go on from there. finish() is the common end for success and failure
 * and reports through onFinished; cancel() ends without that call. Once done_ is set, late signals
 * and timers do nothing.
 */
#include "app/ModelDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStorageInfo>
#include <QTimer>

namespace blumo {

namespace {

// Failures of the connection itself, which a new request may get past.
bool transient(QNetworkReply::NetworkError error)
{
    // What is not listed, such as an unknown host or a missing page, counts as final and ends the
    // download without another try.
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ServiceUnavailableError: return true;
    default: return false;
    }
}

} // namespace

ModelDownload::ModelDownload(SpeechModel model, QString folder, QObject* parent)
    : QObject(parent), model_(std::move(model)), folder_(std::move(folder)), network_(new QNetworkAccessManager(this))
{
}

ModelDownload::~ModelDownload()
{
    if (reply_)
        reply_->abort();
}

void ModelDownload::start()
{
    if (!QDir().mkpath(folder_))
        return finish(QStringLiteral("cannot make the folder %1").arg(folder_), false);
    part_.setFileName(partPath());
    // Append puts each write at the end of the file, also after resize(0), and reading is needed
    // because verify() hashes through the same handle.
    if (!part_.open(QIODevice::ReadWrite | QIODevice::Append))
        return finish(QStringLiteral("cannot write %1: %2").arg(partPath(), part_.errorString()), false);
    have_ = part_.size();
    // A file longer than the model cannot be the start of it, so it is emptied and fetched from
    // the beginning.
    if (have_ > model_.size) {
        part_.resize(0);
        have_ = 0;
    }
    const qint64 free = QStorageInfo(folder_).bytesAvailable();
    // Only the missing part must fit: with 400 of 1000 bytes in hand, 600 free bytes are enough.
    // QStorageInfo gives -1 when it cannot tell, and the check is then skipped.
    if (free >= 0 && free < model_.size - have_)
        return finish(QStringLiteral("the disk is too full: %1 needs %2 more, %3 are free")
                          .arg(model_.name, diskSize(model_.size - have_), diskSize(free)),
                      true);
    // An earlier run may have ended between the last byte and the rename; nothing is left to
    // request then.
    if (have_ == model_.size)
        return verify();
    request();
}

void ModelDownload::cancel()
{
    if (done_)
        return;
    // Set before abort(), which emits finished() at once: ended() then sees done_ and neither
    // retries nor reports.
    done_ = true;
    if (reply_)
        reply_->abort();
    part_.close();
}

void ModelDownload::request()
{
    QNetworkRequest request{QUrl(model_.url)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A connection that goes quiet is treated as dropped, and resumed.
    request.setTransferTimeout(30000);
    // With 400 bytes in hand the header reads "bytes=400-", which asks for everything from the
    // byte at offset 400 on.
    if (have_ > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(have_) + '-');
    // Each reply is judged anew, since a server may resume one request and start over on the next.
    checkedAnswer_ = false;
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &ModelDownload::received);
    connect(reply_, &QNetworkReply::finished, this, &ModelDownload::ended);
}

void ModelDownload::received()
{
    QNetworkReply* reply = reply_;
    if (!reply || done_)
        return;
    if (!checkedAnswer_) {
        checkedAnswer_ = true;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray range = reply->rawHeader("Content-Range");
        // A resumed answer must begin exactly at have_, for 400 bytes in hand with "bytes 400-";
        // appending from another place would spoil the file.
        if (status == 206 && !range.startsWith("bytes " + QByteArray::number(have_) + '-'))
            return finish(QStringLiteral("the server resumed %1 at the wrong place").arg(model_.name), true);
        if (status == 200 && have_ > 0) {
            // The server starts over rather than resume: so do we.
            part_.resize(0);
            have_ = 0;
        } else if (status != 200 && status != 206) {
            return; // the error arrives with finished()
        }
    }
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty())
        return;
    // Tested before writing, so the file does not grow past the catalog's size: 900 bytes in hand
    // and a chunk of 200 are refused for a model of 1000.
    if (have_ + chunk.size() > model_.size)
        return finish(QStringLiteral("the server sent more than the %1 bytes of %2; the download was thrown away")
                          .arg(model_.size)
                          .arg(model_.name),
                      true);
    // The flush makes a full disk show here rather than at some later write, and puts the bytes in
    // the file before have_ counts them.
    if (part_.write(chunk) != chunk.size() || !part_.flush())
        return finish(QStringLiteral("cannot write %1 (is the disk full?): %2").arg(partPath(), part_.errorString()),
                      true);
    have_ += chunk.size();
    if (onProgress)
        onProgress(have_, model_.size);
}

void ModelDownload::ended()
{
    QNetworkReply* reply = reply_;
    if (!reply || done_)
        return;
    // The reply is still emitting its signal here, so it is deleted later, from the event loop.
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        // Bytes can still wait in the reply when it finishes. Taking them may itself end the
        // download, hence the look at done_ straight after.
        received();
        if (done_)
            return;
        if (have_ == model_.size)
            return verify();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply that ends without an error but short of the full size is treated like a dropped
    // connection.
    const bool cut = reply->error() == QNetworkReply::NoError || transient(reply->error());
    // The count covers the whole download and is not refilled by progress: with 5 retries at most
    // six requests are made.
    if (cut && retries > 0) {
        --retries;
        // The timer is tied to this object, so it lapses if the object goes away; cancel() during
        // the wait is caught by done_.
        QTimer::singleShot(retryDelayMs, this, [this] {
            if (!done_)
                request();
        });
        return;
    }
    // The reason is picked in order: a short body without an error, then an HTTP status, then the
    // text of the connection's error.
    const QString why = reply->error() == QNetworkReply::NoError
        ? QStringLiteral("the server sent %1 of %2 bytes").arg(have_).arg(model_.size)
        : status > 0 ? QStringLiteral("the server answered %1 %2")
                           .arg(status)
                           .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
                     : reply->errorString();
    // The partial file is kept, so a later start() can go on from it.
    finish(QStringLiteral("cannot fetch %1: %2").arg(model_.name, why), false);
}

void ModelDownload::verify()
{
    part_.flush();
    // The hash covers the whole file from its first byte, including what earlier runs fetched.
    part_.seek(0);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    if (!sha1.addData(&part_))
        return finish(QStringLiteral("cannot read back %1").arg(partPath()), true);
    // toHex() gives lowercase digits and the comparison is exact, so the catalog's checksum must
    // be lowercase too.
    if (QString::fromLatin1(sha1.result().toHex()) != model_.sha1)
        return finish(
            QStringLiteral("%1 arrived with another checksum than the catalog's; the download was thrown away")
                .arg(model_.name),
            true);
    part_.close();
    // QFile::rename() does not replace an existing file, so an older one has to be removed first.
    QFile::remove(finalPath());
    if (!QFile::rename(partPath(), finalPath()))
        return finish(QStringLiteral("cannot put %1 in place").arg(finalPath()), true);
    finish({}, false);
}

void ModelDownload::finish(const QString& problem, bool dropPartial)
{
    if (done_)
        return;
    // Set before anything else, so that whatever the abort or the callback sets off cannot end the
    // download a second time.
    done_ = true;
    if (reply_) {
        // Disconnected first, because abort() emits finished() and would otherwise come back into
        // ended().
        reply_->disconnect(this);
        reply_->abort();
    }
    part_.close();
    // Closed above before it is removed. After a success the partial file already bears its final
    // name, and verify() passes false.
    if (dropPartial)
        QFile::remove(partPath());
    if (onFinished)
        onFinished(problem);
}

} // namespace blumo
