/*
 * Follows a speech model from its catalog entry to recognised text. SpeechCatalog turns JSON into
 * models or a problem, chosenSpeech joins the catalog with the settings and the files on disk, and
 * SpeechChoice puts a Whisper model ahead of PocketSphinx and falls back when it fails. The last
 * two tests run WhisperSpeech on a tiny model file with a fake decoder, while PocketSphinx is a
 * fake throughout. Failures arrive as text: problem from the catalog and the settings, onProblem
 * from the running choice.
 */
#include "app/SpeechModels.h"
#include "app/SpeechChoice.h"
#include "platform/whisper/WhisperSpeech.h"

#include "fakes/FakeAudio.h"
#include "fakes/FakeSettings.h"
#include "fakes/FakeSpeech.h"
#include "support/Recognition.h"
#include "support/TempHome.h"
#include "support/TinyWhisperModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace blumo;
using namespace blumo::test;

namespace {

// An entry that passes every check, so a test can spoil one field and know that the refusal comes
// from that field.
QJsonObject goodEntry()
{
    return {{QStringLiteral("name"), QStringLiteral("base.en")},
            {QStringLiteral("file"), QStringLiteral("ggml-base.en.bin")},
            {QStringLiteral("url"), QStringLiteral("https://models.example/ggml-base.en.bin")},
            {QStringLiteral("size"), 147964211},
            {QStringLiteral("sha1"), QStringLiteral("137c40403d78fd54d454da0f9bd998f78703390c")},
            {QStringLiteral("languages"), QJsonArray{QStringLiteral("en")}}};
}

QByteArray catalogWith(const QJsonObject& entry)
{
    return QJsonDocument(QJsonArray{entry}).toJson();
}

TEST(SpeechCatalog, GIVEN_the_catalog_blumo_ships_THEN_every_model_is_safe_and_base_en_and_base_are_there)
{
    FakeSettings settings;
    // Nothing is written to the settings, so load takes the shipped catalog. The find results are
    // asserted first because the lines below dereference them.
    const SpeechCatalog catalog = SpeechCatalog::load(settings);
    ASSERT_EQ(catalog.problem, QString());
    ASSERT_TRUE(catalog.find(QStringLiteral("base.en")));
    ASSERT_TRUE(catalog.find(QStringLiteral("base")));
    EXPECT_FALSE(catalog.find(QStringLiteral("base.en"))->multilingual());
    EXPECT_TRUE(catalog.find(QStringLiteral("base"))->multilingual());
    EXPECT_EQ(catalog.find(QStringLiteral("base.en"))->size, 147964211);
    for (const SpeechModel& m : catalog.models)
        EXPECT_TRUE(m.url.startsWith(QLatin1String("https://"))) << m.name.toStdString();
}

TEST(SpeechCatalog, GIVEN_a_bad_catalog_THEN_it_is_refused_whole_with_the_reason)
{
    struct Case {
        const char* what;
        QByteArray json;
        const char* reason;
    };
    // insert replaces the value of an existing key, so each entry made here differs from goodEntry
    // in one field.
    const auto with = [](const char* key, const QJsonValue& value) {
        QJsonObject entry = goodEntry();
        entry.insert(QLatin1String(key), value);
        return catalogWith(entry);
    };
    // Each reason is a fragment to look for, not the full message. JSON numbers are doubles, so
    // 12.5 parses and needs a check of its own. In the last row both entries are good and only the
    // repetition is wrong.
    const std::vector<Case> cases{
        {"not JSON", "[{\"name\": ", "not valid JSON"},
        {"not an array", "{\"name\": \"base.en\"}", "array"},
        {"plain HTTP", with("url", QStringLiteral("http://models.example/ggml-base.en.bin")), "not HTTPS"},
        {"another scheme", with("url", QStringLiteral("ftp://models.example/m.bin")), "not HTTPS"},
        {"a path for a file", with("file", QStringLiteral("../../.bashrc")), "plain file name"},
        {"an absolute file", with("file", QStringLiteral("/etc/passwd")), "plain file name"},
        {"a hidden file", with("file", QStringLiteral(".hidden")), "plain file name"},
        {"a partial's name", with("file", QStringLiteral("ggml-base.en.bin.part")), "plain file name"},
        {"a name with a slash", with("name", QStringLiteral("base/en")), "the name"},
        {"the built-in engine's name", with("name", QStringLiteral("pocketsphinx")), "the name"},
        {"a short checksum", with("sha1", QStringLiteral("137c")), "sha1"},
        {"no size", with("size", 0), "size"},
        {"a fractional size", with("size", 12.5), "size"},
        {"no languages", with("languages", QJsonArray{}), "languages"},
        {"twice", QJsonDocument(QJsonArray{goodEntry(), goodEntry()}).toJson(), "twice"},
    };
    for (const Case& c : cases) {
        const SpeechCatalog catalog = SpeechCatalog::parse(c.json);
        // Refused whole means that even the first, good entry of the "twice" row is dropped.
        EXPECT_TRUE(catalog.models.isEmpty()) << c.what;
        EXPECT_TRUE(catalog.problem.contains(QLatin1String(c.reason)))
            << c.what << ": " << catalog.problem.toStdString();
    }
    // Plain HTTP is accepted for the loopback host, by name, IPv4 or IPv6, with or without a port,
    // since that traffic stays on the machine.
    for (const char* local : {"http://localhost:8080/m.bin", "http://127.0.0.1/m.bin", "http://[::1]:9/m.bin"})
        EXPECT_EQ(SpeechCatalog::parse(with("url", QString::fromLatin1(local))).problem, QString()) << local;
}

TEST(SpeechCatalog, GIVEN_the_settings_THEN_the_chosen_model_is_used_only_when_installed)
{
    TempHome home;
    FakeSettings settings;
    const QString catalogPath = home.path() + QStringLiteral("/mirror.json");
    QFile catalog(catalogPath);
    ASSERT_TRUE(catalog.open(QIODevice::WriteOnly));
    QJsonObject entry = goodEntry();
    // Makes the catalog agree with the five bytes written as the model file further down.
    entry.insert(QStringLiteral("size"), 5);
    catalog.write(catalogWith(entry));
    catalog.close();
    speechCatalogSetting.write(settings, catalogPath);

    // Having chosen no model is a normal state and reports no problem. Choosing one that is not
    // installed, or not in the catalog, does.
    EXPECT_FALSE(chosenSpeech(settings).model);
    EXPECT_EQ(chosenSpeech(settings).problem, QString());

    speechModelSetting.write(settings, QStringLiteral("base.en"));
    EXPECT_TRUE(chosenSpeech(settings).problem.contains(QLatin1String("not installed")));

    // Opening a file for writing creates the file but not its folders.
    QDir().mkpath(speechModelsFolder());
    QFile model(speechModelsFolder() + QStringLiteral("/ggml-base.en.bin"));
    ASSERT_TRUE(model.open(QIODevice::WriteOnly));
    model.write("12345");
    model.close();
    // The five bytes do not have the checksum in the entry, yet the model counts as installed. The
    // checksum matters later, when the model is used, as the broken-model test shows.
    ASSERT_TRUE(chosenSpeech(settings).model);
    EXPECT_EQ(installedPath(*chosenSpeech(settings).model),
              home.dataHome() + QStringLiteral("/Blumo/Models/ggml-base.en.bin"));

    speechModelSetting.write(settings, QStringLiteral("huge"));
    EXPECT_TRUE(chosenSpeech(settings).problem.contains(QLatin1String("not in the catalog")));
}

TEST(SpeechLanguage, GIVEN_the_setting_THEN_it_wins_over_the_locale)
{
    FakeSettings settings;
    // The expected code is computed from the system locale, so the test holds on a machine of any
    // language.
    EXPECT_EQ(speechLanguage(settings), QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1));
    speechLanguageSetting.write(settings, QStringLiteral(" DE "));
    // The setting is trimmed and lowercased before use.
    EXPECT_EQ(speechLanguage(settings), QStringLiteral("de"));
    speechLanguageSetting.write(settings, QStringLiteral("auto"));
    // "auto" is passed on as a value of its own and does not fall back to the locale.
    EXPECT_EQ(speechLanguage(settings), QStringLiteral("auto"));
}

// Runs one recognition and hands back its outcome. The file name must match the key that the tests
// put into the fake decoder's files.
SpeechOutcome recognize(SpeechRecognizer& recognizer)
{
    return startRecognition(recognizer, QStringLiteral("idea.m4a")).get();
}

TEST(SpeechChoice,
     GIVEN_a_broken_whisper_model_THEN_pocketsphinx_hears_that_recording_and_the_next_and_the_user_is_told_once)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ggml-base.en.bin"));
    const QByteArray model = TinyWhisperModel().bytes();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Truncated on the way, with the size the catalog promised.
    file.write(model.left(model.size() / 2));
    // Zeros stand in for the second half, so the file keeps its promised size and only its content
    // gives the damage away.
    file.write(QByteArray(model.size() - model.size() / 2, '\0'));
    file.close();

    FakeAudioDecoder decoder;
    decoder.files[QStringLiteral("idea.m4a")] = 1.0;
    FakeSpeechRecognition pocketSphinx;
    auto english = std::make_shared<FakeRecognizer>();
    // One script per recording, in order. If the fallback skipped the first recording or heard it
    // twice, the texts expected below would no longer line up.
    english->scripts = {{finalResult(QStringLiteral("Buy lemons."))}, {finalResult(QStringLiteral("And olive oil."))}};
    pocketSphinx.recognizers.insert(QStringLiteral("en_US"), english);

    SpeechChoice choice(pocketSphinx);
    QStringList told;
    choice.onProblem = [&](const QString& line) { told << line; };
    const QString sha1 = QString::fromLatin1(QCryptographicHash::hash(model, QCryptographicHash::Sha1).toHex());
    choice.prefer(std::make_shared<WhisperSpeech>(WhisperModelFile{path, sha1, model.size(), false}, decoder,
                                                  WhisperSpeech::Options{}),
                  QStringLiteral("base.en"));
    // prefer accepts the model without noticing the damage, which comes to light when a recording
    // is recognised.
    EXPECT_EQ(choice.preferredInUse(), QStringLiteral("base.en"));

    const QLocale us(QStringLiteral("en_US"));
    // Whisper fails on the checksum and the same recording goes to PocketSphinx, so the caller
    // gets a text and no error. By the next call Whisper is out of use, which is why told holds a
    // single line after two recordings.
    EXPECT_EQ(recognize(*choice.recognizer(us)).result->formattedString, QStringLiteral("Buy lemons."));
    EXPECT_EQ(recognize(*choice.recognizer(us)).result->formattedString, QStringLiteral("And olive oil."));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.first().contains(QLatin1String("base.en"))) << told.first().toStdString();
    EXPECT_TRUE(told.first().contains(QLatin1String("checksum"))) << told.first().toStdString();
    EXPECT_EQ(choice.preferredInUse(), QString());
}

TEST(SpeechChoice, GIVEN_a_working_whisper_model_THEN_it_hears_and_pocketsphinx_is_not_asked)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ggml-tiny.bin"));
    const QByteArray model = TinyWhisperModel().bytes();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(model) == model.size());
    file.close();
    FakeAudioDecoder decoder;
    decoder.files[QStringLiteral("idea.m4a")] = 1.0;
    FakeSpeechRecognition pocketSphinx;
    auto english = std::make_shared<FakeRecognizer>();
    pocketSphinx.recognizers.insert(QStringLiteral("en_US"), english);

    SpeechChoice choice(pocketSphinx);
    choice.prefer(std::make_shared<WhisperSpeech>(WhisperModelFile{path, {}, model.size(), false}, decoder,
                                                  WhisperSpeech::Options{}),
                  QStringLiteral("tiny"));
    const SpeechOutcome o = recognize(*choice.recognizer(QLocale(QStringLiteral("en_US"))));
    EXPECT_TRUE(o.result && o.result->isFinal);
    // The fake has no script and received no request, so the final result above can only be
    // Whisper's.
    EXPECT_TRUE(english->requests.empty());

    choice.prefer(nullptr, {});
    // With no preferred engine, the choice hands out PocketSphinx's own recognizer, the same
    // object and not a wrapper.
    EXPECT_EQ(choice.recognizer(QLocale(QStringLiteral("en_US"))), english);
}

} // namespace
