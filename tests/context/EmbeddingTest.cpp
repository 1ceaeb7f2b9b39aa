/*
 * Tests the sentence embedding from the outside and the tokenizer beneath it. With the model
 * installed, its vectors are compared with stored golden ones, awkward texts must still give unit
 * vectors, and damaged copies of the model folder must give none and log once. These tests skip
 * when the model is absent. The tokenizer tests need no model, as they use a tiny vocabulary whose
 * scores can be added up by hand.
 */
#include "context/UseLiteEmbedding.h"
#include "context/WordPieceTokenizer.h"

#include "common/AppFolder.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace blumo;

namespace {

// A file that cannot be opened or holds no JSON object gives an empty object, so callers have to
// check the sizes of what they take out.
QJsonObject readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Returns just the folder; an empty string means there is no model, and the reason is given by the
// macro below.
QString modelFolderOrSkipReason()
{
    return UseLiteEmbedding::installedFolder();
}

// GTEST_SKIP returns from the function it stands in, so the macro has to be used in the test body
// itself; in a helper the test would run on.
#define SKIP_WITHOUT_MODEL()                                                                                           \
    if (modelFolderOrSkipReason().isEmpty())                                                                           \
    GTEST_SKIP() << "the model files are not in the data folder: npm could not fetch them when the build was "         \
                    "configured"

double norm(const MeaningVector& v)
{
    double s = 0;
    for (double x : v)
        s += x * x;
    return std::sqrt(s);
}

TEST(
    UseLiteEmbedding,
    GIVEN_the_shipped_model_WHEN_the_golden_sentences_are_embedded_one_by_one_or_together_THEN_each_component_is_within_1e_5)
{
    SKIP_WITHOUT_MODEL();
    test::TempHome home;
    const QJsonObject golden = readJson(QStringLiteral(BLUMO_TEST_FIXTURES "/embedding-golden.json"));
    const QJsonArray sentences = golden.value(QStringLiteral("sents")).toArray();
    const QJsonArray vectors = golden.value(QStringLiteral("emb")).toArray();
    // A missing fixture reads as an empty object, and without this check the loops would run zero
    // times and the test would pass.
    ASSERT_EQ(sentences.size(), 10);
    ASSERT_EQ(vectors.size(), sentences.size());

    UseLiteEmbedding embedding(UseLiteEmbedding::installedFolder());
    QStringList texts;
    for (const QJsonValue& sentence : sentences)
        texts << sentence.toString();
    // Together, the weights stream once for all texts; each text must come out the same.
    const std::vector<std::optional<MeaningVector>> together = embedding.vectors(texts);
    // Asserted rather than expected, because the loop below indexes this vector by text.
    ASSERT_EQ(together.size(), std::size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const std::string sentence = texts.at(i).toStdString();
        const std::optional<MeaningVector> v = embedding.vector(texts.at(i));
        ASSERT_TRUE(v.has_value()) << sentence;
        // Compares the doubles exactly. Sharing one pass over the weights must not change the
        // order of additions, as that could alter the last bits.
        EXPECT_EQ(together[std::size_t(i)], v) << sentence << ": together as alone, to the last bit";
        const QJsonArray expected = vectors.at(i).toArray();
        ASSERT_EQ(v->size(), std::size_t(expected.size()));
        // Keeps the largest deviation and its index, so a bad sentence gives one message instead
        // of one per component.
        double worst = 0;
        qsizetype at = 0;
        for (qsizetype j = 0; j < expected.size(); ++j) {
            const double d = std::abs((*v)[j] - expected.at(j).toDouble());
            if (d > worst) {
                worst = d;
                at = j;
            }
        }
        EXPECT_LE(worst, 1e-5) << sentence << ": component " << at;
    }
}

TEST(UseLiteEmbedding, GIVEN_awkward_texts_WHEN_embedded_THEN_unit_vectors_come_back_and_an_empty_text_has_none)
{
    SKIP_WITHOUT_MODEL();
    test::TempHome home;
    UseLiteEmbedding embedding(UseLiteEmbedding::installedFolder());
    // Ten words repeated 200 times make 2000 words, which stands for a text far longer than a
    // usual idea.
    const QString words = QStringLiteral("plan the trip to the coast with the whole family ");
    // The list covers joined emoji, combining accents, right-to-left scripts, control characters
    // with an embedded NUL, a surrogate without its partner and a single space. QStringLiteral
    // knows its length, so the NUL does not end the text.
    for (const QString& text : {QStringLiteral("\U0001F389 party \U0001F468\u200D\U0001F469\u200D\U0001F467 tonight"),
                                QStringLiteral("cafe\u0301 re\u0301sume\u0301 \u00E9t\u00E9"),
                                QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 world"),
                                QStringLiteral("a\u0000b\u0007c\u001B[31m\r\n\tend"),
                                QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
                                QStringLiteral("meet at 10:30 ::: :30"), QStringLiteral(" "), words.repeated(200)}) {
        const std::optional<MeaningVector> v = embedding.vector(text);
        ASSERT_TRUE(v.has_value()) << text.toStdString();
        ASSERT_EQ(v->size(), 512u);
        EXPECT_NEAR(norm(*v), 1.0, 1e-5) << text.toStdString();
    }
    // Only the empty text has no vector; the single space above still gets one.
    EXPECT_FALSE(embedding.vector(QString()).has_value());
}

// A copy of the model folder (links to the real files) with one file replaced.
struct Damage {
    const char* what;
    // Gets the installed folder to read from and the copy to change. It must write to the copy
    // alone.
    std::function<void(const QString& original, const QString& copy)> apply;
};

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The entry in the copy is a link to the installed file. Opening it for writing would follow
    // the link and overwrite the real model, so the link is removed first and a plain file takes
    // its place.
    QFile::remove(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be read counts as empty, so a run log that was never written fails the line
// count below.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Rewrites model.json's first weight group in the copy.
void editGroup(const QString& original, const QString& copy, const std::function<void(QJsonObject&)>& edit)
{
    QJsonObject manifest = readJson(original + QStringLiteral("/model.json"));
    QJsonArray groups = manifest.value(QStringLiteral("weightsManifest")).toArray();
    QJsonObject group = groups.at(0).toObject();
    edit(group);
    // Qt's JSON values are taken out as copies. The edited group has to go back into the array and
    // the array into the manifest, or the edit would be lost.
    groups.replace(0, group);
    manifest.insert(QStringLiteral("weightsManifest"), groups);
    writeFile(copy + QStringLiteral("/model.json"), QJsonDocument(manifest).toJson());
}

class DamagedModel : public testing::TestWithParam<Damage> {};

TEST_P(DamagedModel, GIVEN_a_damaged_model_WHEN_asked_twice_THEN_no_vector_and_one_run_log_line)
{
    SKIP_WITHOUT_MODEL();
    // A fresh home gives an empty run log, so the count at the end sees just the lines of this
    // test.
    test::TempHome home;
    const QString original = UseLiteEmbedding::installedFolder();
    QTemporaryDir copy;
    // Links keep the copy cheap, and each case swaps or removes just the file it damages.
    for (const QString& name : QDir(original).entryList(QDir::Files))
        ASSERT_TRUE(QFile::link(QDir(original).filePath(name), copy.filePath(name)));
    GetParam().apply(original, copy.path());

    UseLiteEmbedding embedding(copy.path());
    EXPECT_FALSE(embedding.vector(QStringLiteral("remind me to call the dentist")).has_value());
    // The second question must fail as quietly as it can: still no vector, and no second line in
    // the log.
    EXPECT_FALSE(embedding.vector(QStringLiteral("book an appointment")).has_value());

    const QList<QByteArray> lines = readFile(appFolder() + QStringLiteral("/run.log")).split('\n');
    // Splitting "text\n" at the line feed gives the text and an empty rest, hence two entries for
    // one line.
    ASSERT_EQ(lines.size(), 2) << "one line and its line feed";
    EXPECT_TRUE(lines.at(0).contains("sentence embedding")) << lines.at(0).toStdString();
}

// Each row breaks one thing: a shard's length or presence, the manifest's syntax, shape or paths,
// or the vocabulary. The row's name becomes part of the test name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedModel,
    testing::Values(
        Damage{"shard_truncated",
               [](const QString& o, const QString& c) {
                   writeFile(c + "/group1-shard3of7", readFile(o + "/group1-shard3of7").left(1000));
               }},
        Damage{"shard_too_long",
               [](const QString& o, const QString& c) {
                   // Four surplus bytes at the end of the last shard leave the earlier weights
                   // untouched, so this is caught only if the total length is checked as well.
                   writeFile(c + "/group1-shard7of7", readFile(o + "/group1-shard7of7") + QByteArray(4, '\0'));
               }},
        Damage{"shard_missing", [](const QString&, const QString& c) { QFile::remove(c + "/group1-shard5of7"); }},
        Damage{"manifest_not_json",
               [](const QString&, const QString& c) { writeFile(c + "/model.json", "{\"weightsManifest\": ["); }},
        Damage{"manifest_weight_reshaped",
               [](const QString& o, const QString& c) {
                   editGroup(o, c, [](QJsonObject& group) {
                       QJsonArray weights = group.value("weights").toArray();
                       for (qsizetype i = 0; i < weights.size(); ++i) {
                           QJsonObject w = weights.at(i).toObject();
                           // Finds the weight by name, not by position. Only its declared shape
                           // changes; the bytes in the shards stay as they are.
                           if (w.value("name").toString() == QLatin1String("module/Embeddings_en")) {
                               w.insert("shape", QJsonArray{4001, 512});
                               weights.replace(i, w);
                           }
                       }
                       group.insert("weights", weights);
                   });
               }},
        Damage{"manifest_shard_outside_folder",
               [](const QString& o, const QString& c) {
                   editGroup(o, c, [](QJsonObject& group) {
                       QJsonArray paths = group.value("paths").toArray();
                       // A shard path that climbs out of the model folder must lead to no vector.
                       paths.replace(0, "../group1-shard1of7");
                       group.insert("paths", paths);
                   });
               }},
        Damage{"vocabulary_not_pairs",
               [](const QString&, const QString& c) { writeFile(c + "/vocab.json", "[[\"a\"], 3]"); }},
        Damage{"vocabulary_missing", [](const QString&, const QString& c) { QFile::remove(c + "/vocab.json"); }}),
    [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.what); });

TEST(UseLiteEmbedding, GIVEN_no_model_folder_WHEN_asked_THEN_no_vector)
{
    test::TempHome home;
    // Braces are needed, since round ones around QString() would declare a function.
    UseLiteEmbedding embedding{QString()};
    EXPECT_FALSE(embedding.vector(QStringLiteral("anything")).has_value());
    EXPECT_FALSE(embedding.load());
}

// The split must be the reference's, quirks included: a different split is a different vector.
struct SplitCase {
    const char* text;
    // Expected ids, each being the position of a piece in the vocabulary array.
    std::vector<int> tokens;
};

class WordPieces : public testing::TestWithParam<SplitCase> {};

TEST_P(WordPieces, GIVEN_a_small_vocabulary_WHEN_a_text_is_split_THEN_the_reference_split_comes_out)
{
    // Ids 0..5 are reserved, 0 being the unknown piece as in the shipped vocabulary; 6.. are
    // pieces. U+2581 marks a space.
    const QByteArray vocabulary = R"([["\uFFFD",0],["<s>",0],["</s>",0],["r1",0],["r2",0],["r3",0],
        ["▁the",-1],["▁th",-0.5],["e",-0.6],["▁",-2],["▁a",-1],["b",-1],["▁ab",-2],["x",null],["▁x",-9]])";
    QString error;
    const std::optional<WordPieceTokenizer> tokenizer = WordPieceTokenizer::fromJson(vocabulary, &error);
    ASSERT_TRUE(tokenizer.has_value()) << error.toStdString();
    // A piece's id is its place in the list: ▁the is 6, ▁ is 9, ▁a is 10, b is 11 and x is 13. The
    // text gets a space mark in front, which is why "the" matches ▁the.
    EXPECT_EQ(tokenizer->encode(QString::fromUtf8(GetParam().text)), GetParam().tokens);
}

// In "zz the" the leading mark is 9, the two unknown letters merge into a single 0, and " the" is
// 6.
INSTANTIATE_TEST_SUITE_P(Table, WordPieces,
                         testing::Values(
                             // The best total score wins: ▁the (-1) over ▁th + e (-1.1).
                             SplitCase{"the", {6}},
                             // Compatibility forms are folded first.
                             SplitCase{"\uFF54\uFF48\uFF45", {6}},
                             // Unknown symbols are single pieces of score 0, and a run of them is one token.
                             SplitCase{"zz the", {9, 0, 6}},
                             // On a tie the piece that starts later wins: ▁a + b rather than ▁ab.
                             SplitCase{"ab", {10, 11}},
                             // A piece without a score counts 0, so ▁ + x (-2) beats ▁x (-9).
                             SplitCase{"x", {9, 13}}, SplitCase{"", {}}));

TEST(WordPieces, GIVEN_text_that_is_not_a_vocabulary_WHEN_read_THEN_nothing_and_a_reason)
{
    QString error;
    // Well-formed JSON, but an object where a list of pairs is needed.
    EXPECT_FALSE(WordPieceTokenizer::fromJson("{\"a\": 1}", &error).has_value());
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
