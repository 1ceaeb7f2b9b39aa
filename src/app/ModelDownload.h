#pragma once

#include "app/SpeechModels.h"

#include <QFile>
#include <QObject>
#include <QPointer>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace blumo {

// Fetches one catalog model into a folder. The bytes go to "<file>.part" and become "<file>"
// only once their SHA-1 is the catalog's, so a partial or corrupt file is never used and never
// left under the model's name. A partial file is resumed where it stopped, by this download
// after a dropped connection and by the next one after the program ended. A full disk, a
// checksum that differs or a server that sends more than the catalog's size stop it and remove
// the partial file. HTTPS with the system's certificate checks; no redirect to plain HTTP.
class ModelDownload : public QObject {
    Q_OBJECT
public:
    ModelDownload(SpeechModel model, QString folder, QObject* parent = nullptr);
    ~ModelDownload() override;

    // Starts, or finishes at once when the model is in place already.
    void start();
    // Stops; the partial file stays for the next download to resume.
    void cancel();

    // Bytes in hand, of the model's size, each time more arrive.
    std::function<void(qint64 have, qint64 total)> onProgress;
    // Called once: empty when the model is installed, else why not.
    std::function<void(const QString& problem)> onFinished;

    // Resumes after a dropped connection, and the wait before each.
    int retries = 5;
    int retryDelayMs = 1000;

    QString partPath() const { return folder_ + QLatin1Char('/') + model_.file + QStringLiteral(".part"); }
    QString finalPath() const { return folder_ + QLatin1Char('/') + model_.file; }

private:
    void request();
    void received();
    void ended();
    void verify();
    void finish(const QString& problem, bool dropPartial);

    SpeechModel model_;
    QString folder_;
    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QFile part_;
    qint64 have_ = 0;
    bool checkedAnswer_ = false;
    bool done_ = false;
};

} // namespace blumo
