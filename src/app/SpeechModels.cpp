/*
 * Reads the catalog of speech models and works out from the settings which model, if any, can
 * transcribe. Catalog bytes go from load() through parse(), where each entry must pass a chain of
 * checks, and chosenSpeech() then looks up the chosen name and checks its file on disk. Failures
 * travel as text in a problem field, which is empty on success. Nothing read here is cached, so a
 * changed setting, catalog or file counts at the next call.
 */
#include "app/SpeechModels.h"

#include "common/AppFolder.h"
#include "common/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace blumo {

namespace {

// Letters, digits, dots, dashes and underscores, not starting with a dot: a name that stays a
// bare file name inside the models folder whatever is done with it.
bool bareName(const QString& name)
{
    // One leading character plus up to 99 more gives a length of 1 to 100. The pattern alone would
    // accept "a..b", which the second test refuses.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]{0,99}$"));
    return pattern.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

// HTTPS for everyone; plain HTTP only for a server on this computer (tests, a local mirror).
bool safeUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    static const QStringList local{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    return url.scheme() == QLatin1String("http") && local.contains(url.host());
}

// All fields are read before any is judged: a missing or mistyped one becomes empty or 0 and fails
// its own test below. problem must be empty on entry, because the end of the function takes any
// text in it as a refusal.
std::optional<SpeechModel> readModel(const QJsonValue& value, QString& problem)
{
    const QJsonObject o = value.toObject();
    SpeechModel m;
    m.name = o.value(QLatin1String("name")).toString();
    m.file = o.value(QLatin1String("file")).toString();
    m.url = o.value(QLatin1String("url")).toString();
    m.sha1 = o.value(QLatin1String("sha1")).toString().toLower();
    const QJsonValue size = o.value(QLatin1String("size"));
    // JSON numbers arrive as doubles. A fraction such as 1.5 differs from its floor and becomes 0,
    // which the size test refuses.
    m.size = size.isDouble() && size.toDouble() == std::floor(size.toDouble()) ? qint64(size.toDouble()) : 0;
    for (const QJsonValue& l : o.value(QLatin1String("languages")).toArray())
        m.languages << l.toString();
    const QString label =
        m.name.isEmpty() ? QStringLiteral("a model without a name") : QStringLiteral("\"%1\"").arg(m.name);
    static const QRegularExpression sha1(QStringLiteral("^[0-9a-f]{40}$"));
    static const QRegularExpression language(QStringLiteral("^[a-z]{2,3}$"));
    // This test comes first because a non-object reads as an empty object and would otherwise be
    // blamed for its name. The PocketSphinx name is reserved: chosenSpeech() takes it to mean no
    // model, so an entry called that could not be chosen.
    if (!value.isObject())
        problem = QStringLiteral("an entry is not an object");
    else if (!bareName(m.name) || m.name == pocketSphinxName)
        problem = QStringLiteral("%1: the name may hold only letters, digits, dots, dashes and underscores").arg(label);
    else if (!bareName(m.file) || m.file.endsWith(QLatin1String(".part")))
        problem = QStringLiteral("%1: the file \"%2\" is not a plain file name").arg(label, m.file);
    else if (!safeUrl(QUrl(m.url, QUrl::StrictMode)))
        problem = QStringLiteral("%1: the url \"%2\" is not HTTPS (plain HTTP is allowed only for localhost)")
                      .arg(label, m.url);
    else if (m.size <= 0)
        problem = QStringLiteral("%1: the size must be a whole number of bytes above 0").arg(label);
    else if (!sha1.match(m.sha1).hasMatch())
        problem = QStringLiteral("%1: sha1 must be 40 hexadecimal digits").arg(label);
    else if (m.languages.isEmpty() || !std::all_of(m.languages.begin(), m.languages.end(), [](const QString& l) {
                 return language.match(l).hasMatch();
             }))
        problem = QStringLiteral("%1: languages must list language codes such as \"en\"").arg(label);
    if (!problem.isEmpty())
        return std::nullopt;
    return m;
}

} // namespace

SpeechCatalog SpeechCatalog::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return {
            {},
            QStringLiteral("the catalog is not valid JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset)};
    if (!document.isArray())
        return {{}, QStringLiteral("the catalog must be a JSON array of models")};
    SpeechCatalog catalog;
    for (const QJsonValue& value : document.array()) {
        QString problem;
        const std::optional<SpeechModel> model = readModel(value, problem);
        if (!model)
            return {{}, problem};
        // find() returns the first match, so a second entry of the same name could not be reached.
        if (catalog.find(model->name))
            return {{}, QStringLiteral("\"%1\" is in the catalog twice").arg(model->name)};
        catalog.models.append(*model);
    }
    return catalog;
}

SpeechCatalog SpeechCatalog::load(const Settings& settings)
{
    const QString named = speechCatalogSetting.read(settings);
    const QString path = named.isEmpty() ? dataFile(QStringLiteral("speech/models.json")) : named;
    if (path.isEmpty())
        return {{}, QStringLiteral("blumo's catalog of speech models is missing from this install")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("cannot read the catalog %1: %2").arg(path, file.errorString())};
    // A catalog is a few kilobytes; anything far larger is not one.
    SpeechCatalog catalog = parse(file.read(1 << 20));
    if (!catalog.problem.isEmpty())
        catalog.problem = QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), catalog.problem);
    return catalog;
}

// The pointer leads into models, so it is good only while this catalog lives and its list is
// unchanged.
const SpeechModel* SpeechCatalog::find(const QString& name) const
{
    for (const SpeechModel& m : models)
        if (m.name == name)
            return &m;
    return nullptr;
}

// " DE " becomes "de", and "auto" passes through as it is. The result can be empty when the
// system's language has no two-letter code.
QString speechLanguage(const Settings& settings)
{
    const QString set = speechLanguageSetting.read(settings).trimmed().toLower();
    if (!set.isEmpty())
        return set;
    return QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part1);
}

QString speechModelsFolder()
{
    return appFolder() + QStringLiteral("/Models");
}

QString installedPath(const SpeechModel& model)
{
    return speechModelsFolder() + QLatin1Char('/') + model.file;
}

bool isInstalled(const SpeechModel& model)
{
    const QFileInfo file(installedPath(model));
    return file.isFile() && file.size() == model.size;
}

// The catalog is not opened while PocketSphinx is the choice, so a broken catalog gives no problem
// then.
ChosenSpeech chosenSpeech(const Settings& settings)
{
    const QString name = speechModelSetting.read(settings);
    if (name.isEmpty() || name == pocketSphinxName)
        return {};
    const SpeechCatalog catalog = SpeechCatalog::load(settings);
    if (!catalog.problem.isEmpty())
        return {std::nullopt, catalog.problem};
    const SpeechModel* model = catalog.find(name);
    if (!model)
        return {std::nullopt, QStringLiteral("the speech model \"%1\" is not in the catalog").arg(name)};
    if (!isInstalled(*model))
        return {std::nullopt, QStringLiteral("the speech model %1 is not installed (blumo speech get %1)").arg(name)};
    // The model is copied out, since the catalog it points into ends with this function.
    return {*model, {}};
}

QString relativeSpeed(const SpeechModel& model)
{
    // Work grows with the weights; base.en is the yardstick.
    const double speed = 147964211.0 / double(qMax<qint64>(1, model.size));
    // An entry the size of base.en gives "1×", 75,000,000 bytes give 1.97 and so "2×", and
    // 500,000,000 bytes give 0.296, shown to one digit as "0.3×".
    return (speed >= 1.5 ? QString::number(qRound(speed)) : QString::number(speed, 'g', 1)) + QStringLiteral("\u00d7");
}

// Units are decimal: 147,964,211 bytes show as "148 MB".
QString diskSize(qint64 bytes)
{
    if (bytes >= 1000LL * 1000 * 1000)
        return QString::number(double(bytes) / 1e9, 'f', 1) + QStringLiteral(" GB");
    return QString::number(qRound(double(bytes) / 1e6)) + QStringLiteral(" MB");
}

} // namespace blumo
