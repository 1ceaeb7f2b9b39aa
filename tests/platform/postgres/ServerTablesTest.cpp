/*
 * Checks how PostgreSQL fields become typed attribute values and how values become query
 * parameters, with no server involved. The first tests feed single fields to decode, the next
 * sends values through encode, and the last decodes whole rows, starting from one minimal row and
 * changing it case by case. Results have two levels: an empty optional means the field was
 * refused, while an optional holding an invalid QVariant means SQL null.
 */
#include "platform/postgres/ServerTables.h"
#include "jar/JarSchema.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>

using namespace blumo;
using namespace blumo::mirror;
using persist::Attribute;
using persist::Type;

namespace {

Attribute attribute(Type type, bool external = false)
{
    return Attribute{QStringLiteral("a"), type, true, {}, external};
}

// Takes a C string, so the field ends at the first NUL; tests that need a null or a very long
// field call decode directly.
std::optional<QVariant> decoded(Type type, const char* text, bool external = false)
{
    return decode(attribute(type, external), QByteArrayView(text));
}

TEST(ServerTables, GIVEN_fields_in_the_servers_text_form_WHEN_decoded_THEN_each_type_reads_back_its_value)
{
    const QUuid id = QUuid::fromString(QStringLiteral("6f1c2f4e-9a7b-4f59-8d0e-2b1a3c4d5e6f"));
    EXPECT_EQ(decoded(Type::uuid, "6f1c2f4e-9a7b-4f59-8d0e-2b1a3c4d5e6f"), QVariant(id));
    // Dates travel as milliseconds since the epoch in UTC: 1773480615250 is 1773480615 s and 250
    // ms, which gives 09:30:15.250 on 14 March 2026.
    EXPECT_EQ(decoded(Type::date, "1773480615250"),
              QVariant(QDateTime(QDate(2026, 3, 14), QTime(9, 30, 15, 250), Qt::UTC)));
    EXPECT_EQ(decoded(Type::text, "words ✓"), QVariant(QStringLiteral("words ✓")));
    EXPECT_EQ(decoded(Type::real, "2.5"), QVariant(2.5));
    // This is -(2^53 + 1), which a double cannot hold; a detour through one would come back as
    // -9007199254740992 and fail.
    EXPECT_EQ(decoded(Type::integer, "-9007199254740993"), QVariant::fromValue<qint64>(-9007199254740993LL));
    EXPECT_EQ(decoded(Type::boolean, "t"), QVariant(true));
    EXPECT_EQ(decoded(Type::boolean, "f"), QVariant(false));
    EXPECT_EQ(decoded(Type::bytes, "\\x00ff7f"), QVariant(QByteArray("\0\xff\x7f", 3)));
    EXPECT_EQ(decoded(Type::bytes, "\\x"), QVariant(QByteArray()));
    EXPECT_EQ(decoded(Type::realList, "{0.5,1.25,-3}")->value<QList<double>>(), (QList<double>{0.5, 1.25, -3}));
    EXPECT_EQ(decoded(Type::realList, "{}")->value<QList<double>>(), QList<double>());
    EXPECT_TRUE(std::isinf(decoded(Type::real, "-Infinity")->toDouble()));
    EXPECT_TRUE(std::isnan(decoded(Type::realList, "{NaN}")->value<QList<double>>().value(0)));
    EXPECT_FALSE(decode(attribute(Type::text), std::nullopt)->isValid());
}

TEST(ServerTables, GIVEN_fields_that_are_not_of_the_attributes_type_WHEN_decoded_THEN_they_are_refused)
{
    // Some of these are well-formed in themselves and still refused: the nil UUID, an ISO date
    // where milliseconds are expected, and PostgreSQL arrays with NULLs, nesting or explicit
    // bounds. The date of twenty nines exceeds a 64-bit integer. Bytes need the \x prefix and an
    // even number of hex digits.
    const struct {
        Type type;
        const char* text;
    } cases[] = {
        {Type::uuid, "not-a-uuid"},
        {Type::uuid, "00000000-0000-0000-0000-000000000000"},
        {Type::date, "2026-03-14"},
        {Type::date, "99999999999999999999"},
        {Type::real, "two"},
        {Type::integer, "1.5"},
        {Type::boolean, "yes"},
        {Type::bytes, "00ff"},
        {Type::bytes, "\\x0"},
        {Type::bytes, "\\xzz"},
        {Type::realList, "{1,NULL}"},
        {Type::realList, "{{1,2},{3,4}}"},
        {Type::realList, "[0:1]={1,2}"},
        {Type::realList, "1,2"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decoded(c.type, c.text)) << c.text;
}

TEST(ServerTables, GIVEN_oversized_fields_WHEN_decoded_THEN_they_are_refused_and_recordings_get_a_larger_bound)
{
    const QByteArray longText(maxTextCharacters + 1, 'x');
    EXPECT_FALSE(decode(attribute(Type::text), QByteArrayView(longText)));
    const QByteArray fits(maxTextCharacters, 'x');
    EXPECT_TRUE(decode(attribute(Type::text), QByteArrayView(fits)));

    // Two hex digits stand for one byte, so this field decodes to maxBytes + 1 bytes, one over the
    // ordinary bound; the same text passes once the attribute is external.
    const QByteArray bigBytes = "\\x" + QByteArray(maxBytes + 1, 'a').toHex().left(2 * (maxBytes + 1));
    EXPECT_FALSE(decode(attribute(Type::bytes), QByteArrayView(bigBytes)));
    EXPECT_TRUE(decode(attribute(Type::bytes, true), QByteArrayView(bigBytes)));
}

TEST(ServerTables, GIVEN_values_WHEN_encoded_THEN_they_take_the_forms_the_upsert_casts)
{
    EXPECT_TRUE(encode(attribute(Type::text), QVariant()).null);
    EXPECT_EQ(encode(attribute(Type::date), QDateTime::fromMSecsSinceEpoch(1773480615250, Qt::UTC)).value,
              "1773480615250");
    // PostgreSQL text cannot hold a NUL character, so encode drops it and keeps the rest: three
    // characters in, two out.
    EXPECT_EQ(encode(attribute(Type::text), QString::fromUtf8("a\0b", 3)).value, "ab");
    EXPECT_EQ(encode(attribute(Type::real), 0.1).value, "0.10000000000000001");
    EXPECT_EQ(encode(attribute(Type::boolean), true).value, "true");
    EXPECT_EQ(encode(attribute(Type::realList), QVariant::fromValue(QList<double>{0.5, INFINITY, NAN})).value,
              "{0.5,Infinity,NaN}");
    const PgParam bytes = encode(attribute(Type::bytes), QByteArray("\0\1", 2));
    EXPECT_TRUE(bytes.binary);
    EXPECT_EQ(bytes.value, QByteArray("\0\1", 2));
}

// Fields of one row of selectAfter, by column: record name, sequence, tombstone, attributes,
// field times.
std::optional<ServerRow> row(const persist::Entity& entity, QList<std::optional<QByteArray>> fields,
                             QString* why = nullptr)
{
    // Three leading columns, one per attribute and one for the field times make 4 + size. Columns
    // the caller left out become nullopt, which stands for SQL null.
    fields.resize(4 + entity.attributes.size());
    return decodeRow(
        entity,
        [&](int c) -> std::optional<QByteArrayView> {
            if (!fields[c])
                return std::nullopt;
            return QByteArrayView(*fields[c]);
        },
        RowLimits(), why);
}

TEST(ServerTables,
     GIVEN_server_rows_WHEN_decoded_THEN_absent_attributes_take_their_defaults_and_unusable_rows_are_refused)
{
    const persist::Entity& idea = jar::schema().entities[jar::ideaEntity];
    const QByteArray id = "6f1c2f4e-9a7b-4f59-8d0e-2b1a3c4d5e6f";
    QList<std::optional<QByteArray>> fields{"rec-1", "42", "f", id, "1773480615250"};

    const std::optional<ServerRow> minimal = row(idea, fields);
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->recordName, QStringLiteral("rec-1"));
    EXPECT_EQ(minimal->sequence, 42);
    EXPECT_FALSE(minimal->tombstone);
    Idea record;
    QList<int> all;
    for (int i = 0; i < jar::idea::count; ++i)
        all << i;
    jar::read(record, all, minimal->values);
    EXPECT_EQ(record.toneRaw, QStringLiteral("orange"));
    EXPECT_EQ(record.transcriptionStateRaw, QStringLiteral("pending"));
    EXPECT_FALSE(record.keptAt);
    EXPECT_EQ(record.id, QUuid::fromString(QString::fromLatin1(id)));

    // Each refusal says why, in words "blumo cloud status" shows.
    const struct {
        int column;
        std::optional<QByteArray> value;
        // Compared word for word. The 1048577 in one of them is maxTextCharacters + 1, so that
        // text has to change with the limit.
        const char* why;
    } refused[] = {
        {3 + jar::idea::id, std::nullopt, "id is missing"},
        {3 + jar::idea::createdAt, std::nullopt, "createdAt is missing"},
        {3 + jar::idea::toneRaw, QByteArray(maxTextCharacters + 1, 'x'),
         "toneRaw is larger than this computer takes (1048577 bytes)"},
        {3 + jar::idea::titleIsAuto, QByteArray("maybe"), "titleIsAuto is not a valid boolean"},
        {0, std::nullopt, "it has no usable record name"},
        {1, QByteArray("x"), "its sequence is not a number"},
    };
    for (const auto& c : refused) {
        QList<std::optional<QByteArray>> f = fields;
        // The five-field row is widened first, or a later column such as toneRaw would be out of
        // range.
        f.resize(3 + idea.attributes.size());
        f[c.column] = c.value;
        QString why;
        EXPECT_FALSE(row(idea, f, &why)) << c.why;
        EXPECT_EQ(why, QLatin1String(c.why));
    }
    // The field times of the server's bookkeeping travel with the row.
    QList<std::optional<QByteArray>> timed = fields;
    timed.resize(3 + idea.attributes.size());
    timed.append(QByteArray(R"({"note": [41, 1767000000000], "title": "odd"})"));
    // The second number of the pair is the time that is kept. "title" holds no such pair and is
    // left out without the row being refused.
    EXPECT_EQ(row(idea, timed)->fieldTimes, (QHash<QString, qint64>{{QStringLiteral("note"), 1767000000000}}));

    // A tombstone needs none of the attributes: id and createdAt are null here, yet the row is
    // accepted.
    const std::optional<ServerRow> gone = row(idea, {"rec-2", "43", "t"});
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->tombstone);
}

} // namespace
