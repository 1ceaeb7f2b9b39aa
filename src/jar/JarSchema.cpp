/*
 * Maps the two record types to the store's attributes through one table per type, which pairs each
 * attribute's name with a pointer to its member. The schema, the reading of rows and the
 * collecting of values all walk these tables, so a field is described in one place. A row's
 * position in its table is the attribute number that the store's requests and values use, and it
 * has to agree with the enums in the header. Types and optionality are worked out from the members
 * themselves at compile time.
 */
#include "jar/JarSchema.h"

#include <array>
#include <variant>

namespace blumo::jar {

namespace {

using persist::Type;

// The member types a table may point at. std::visit compiles its visitor for each alternative, so
// a type added here also needs a Traits specialisation, even before a field uses it.
template <typename R>
using Member = std::variant<QUuid R::*, QDateTime R::*, std::optional<QDateTime> R::*, QString R::*,
                            std::optional<QString> R::*, double R::*, std::optional<double> R::*, qint64 R::*,
                            bool R::*, std::optional<QByteArray> R::*, QList<double> R::*>;

template <typename R>
struct Field {
    const char* name;
    Member<R> member;
    bool external = false;
};

// Left undefined on purpose of the lookup: a member type without a specialisation fails to compile
// instead of being stored under a wrong type.
template <typename T>
struct Traits;
template <>
struct Traits<QUuid> {
    static constexpr Type type = Type::uuid;
    static QUuid from(const QVariant& v) { return v.toUuid(); }
};
template <>
struct Traits<QDateTime> {
    static constexpr Type type = Type::date;
    // The instant stays the same; only its representation becomes UTC, whatever zone the store's
    // value carried.
    static QDateTime from(const QVariant& v) { return v.toDateTime().toUTC(); }
};
template <>
struct Traits<QString> {
    static constexpr Type type = Type::text;
    static QString from(const QVariant& v) { return v.toString(); }
};
template <>
struct Traits<double> {
    static constexpr Type type = Type::real;
    static double from(const QVariant& v) { return v.toDouble(); }
};
template <>
struct Traits<qint64> {
    static constexpr Type type = Type::integer;
    static qint64 from(const QVariant& v) { return v.toLongLong(); }
};
template <>
struct Traits<bool> {
    static constexpr Type type = Type::boolean;
    static bool from(const QVariant& v) { return v.toBool(); }
};
template <>
struct Traits<QByteArray> {
    static constexpr Type type = Type::bytes;
    static QByteArray from(const QVariant& v) { return v.toByteArray(); }
};
template <>
struct Traits<QList<double>> {
    static constexpr Type type = Type::realList;
    static QList<double> from(const QVariant& v) { return v.value<QList<double>>(); }
};

// Strips one std::optional, so that an optional member shares the Traits of its inner type: both
// double and std::optional<double> end up as Type::real.
template <typename T>
struct Optional : std::false_type {
    using inner = T;
};
template <typename T>
struct Optional<std::optional<T>> : std::true_type {
    using inner = T;
};

// An empty optional becomes an invalid QVariant, the same mark readFields takes for an absent
// value. A filled one is unwrapped first, so the variant holds the plain inner type.
template <typename T>
QVariant toVariant(const T& v)
{
    if constexpr (Optional<T>::value) {
        return v ? toVariant(*v) : QVariant();
    } else {
        return QVariant::fromValue(v);
    }
}

// Row order must match the enum idea: note is row 23 counting from 0, and idea::note is 23. The
// array's size rejects a surplus row, but two swapped rows still compile and would make idea::note
// address another attribute.
const std::array<Field<Idea>, idea::count> ideaFields{{
    {"id", &Idea::id},
    {"createdAt", &Idea::createdAt},
    {"audioFileName", &Idea::audioFileName},
    {"duration", &Idea::duration},
    {"marks", &Idea::marks},
    {"transcript", &Idea::transcript},
    {"title", &Idea::title},
    {"languageCode", &Idea::languageCode},
    {"transcriptionStateRaw", &Idea::transcriptionStateRaw},
    {"toneRaw", &Idea::toneRaw},
    {"shapeRaw", &Idea::shapeRaw},
    {"keptAt", &Idea::keptAt},
    {"letGoAt", &Idea::letGoAt},
    {"nextComebackAt", &Idea::nextComebackAt},
    {"comebackCount", &Idea::comebackCount},
    {"cameBackAt", &Idea::cameBackAt},
    {"cameBackReason", &Idea::cameBackReason},
    {"playCount", &Idea::playCount},
    {"placeComebackAt", &Idea::placeComebackAt},
    {"talkedAgainAt", &Idea::talkedAgainAt},
    {"workingOnAt", &Idea::workingOnAt},
    {"madeAt", &Idea::madeAt},
    {"madeNote", &Idea::madeNote},
    {"note", &Idea::note},
    {"engine", &Idea::engine},
    {"mic", &Idea::mic},
    {"tidyText", &Idea::tidyText},
    {"secondPassAt", &Idea::secondPassAt},
    {"secondPassChanged", &Idea::secondPassChanged},
    {"previousTranscript", &Idea::previousTranscript},
    {"previousWordsData", &Idea::previousWordsData},
    {"shelf", &Idea::shelf},
    {"titleIsAuto", &Idea::titleIsAuto},
    {"gist", &Idea::gist},
    {"searchTags", &Idea::searchTags},
    {"meaningVector", &Idea::meaningVector},
    {"meaningKey", &Idea::meaningKey},
    {"weatherRaw", &Idea::weatherRaw},
    {"momentReason", &Idea::momentReason},
    {"rhythmAt", &Idea::rhythmAt},
    {"latitude", &Idea::latitude},
    {"longitude", &Idea::longitude},
    {"placeName", &Idea::placeName},
    {"wordTimingsData", &Idea::wordTimingsData},
    {"partsData", &Idea::partsData},
    {"trimStart", &Idea::trimStart},
    {"trimEnd", &Idea::trimEnd},
    {"saidInApp", &Idea::saidInApp},
    {"saidInWindow", &Idea::saidInWindow},
}};

// The order must match the enum audio in the same way; data is the one attribute marked external.
const std::array<Field<IdeaAudio>, audio::count> audioFields{{
    {"fileName", &IdeaAudio::fileName},
    {"data", &IdeaAudio::data, true},
    {"addedAt", &IdeaAudio::addedAt},
}};

// The attribute as the store sees it; the default is that of a record lacking it, except for the
// identifier and dates that every creator fills in.
template <typename R, size_t N>
persist::Entity entity(const char* name, const std::array<Field<R>, N>& fields)
{
    // A default-constructed record supplies the fallbacks, so they can't drift from the member
    // initialisers: toneRaw gets "orange" and duration gets 0.
    const R blank{};
    persist::Entity e;
    e.name = QString::fromLatin1(name);
    for (const Field<R>& f : fields)
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(blank.*member)>;
                using V = typename Optional<T>::inner;
                // For trimEnd this gives Type::real, optional, without a fallback; for trimStart
                // it gives Type::real, not optional, and the next step adds the fallback 0.
                persist::Attribute a{QString::fromLatin1(f.name), Traits<V>::type, Optional<T>::value, {}, f.external};
                if (!a.optional && a.type != Type::uuid && a.type != Type::date)
                    a.fallback = toVariant(blank.*member);
                e.attributes.append(a);
            },
            f.member);
    return e;
}

// Here attributes[i] is the table position that values[i] belongs to, so a request may name any
// subset in any order. Each position must lie within the table, as it is used directly as an
// index. Members whose attribute isn't listed are left as they were.
template <typename R, size_t N>
void readFields(R& record, const std::array<Field<R>, N>& fields, const QList<int>& attributes,
                const QVariantList& values)
{
    const R blank{};
    // If the lists differ in length, only the pairs present in both are read.
    const qsizetype n = std::min(attributes.size(), values.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QVariant& v = values[i];
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(record.*member)>;
                using V = typename Optional<T>::inner;
                // An absent value has to overwrite the member, not skip it: KeptIdeas reads row
                // after row into one Idea, and a letGoAt left from the previous row would hide the
                // next idea.
                if (!v.isValid())
                    record.*member = blank.*member;
                else if constexpr (Optional<T>::value)
                    record.*member = Traits<V>::from(v);
                else
                    record.*member = Traits<T>::from(v);
            },
            fields[size_t(attributes[i])].member);
    }
}

// Keys are table positions. Without a record to compare with, every attribute is included;
// otherwise only those that differ, so an edit to the note alone gives a single entry under 23 and
// no edit gives an empty hash.
template <typename R, size_t N>
QHash<int, QVariant> values(const R& now, const R* before, const std::array<Field<R>, N>& fields)
{
    QHash<int, QVariant> result;
    for (size_t i = 0; i < N; ++i)
        std::visit(
            [&](auto member) {
                // A cleared optional differs from its old value and is entered with an invalid
                // variant, so clearing a date is reported as a change and not lost as a missing
                // key.
                if (!before || !(now.*member == before->*member))
                    result.insert(int(i), toVariant(now.*member));
            },
            fields[i].member);
    return result;
}

} // namespace

const persist::Schema& schema()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const persist::Schema s = [] {
        // The entities must stand in the order of EntityIndex, since the lines below and the
        // callers pick them by that number.
        persist::Schema schema{QStringLiteral("1.0.0"), {entity("Idea", ideaFields), entity("IdeaAudio", audioFields)}};
        // The jar finds ideas by identifier and lists them newest first; audio by file name.
        schema.entities[ideaEntity].indexed = {idea::id, idea::createdAt, idea::audioFileName};
        schema.entities[audioEntity].indexed = {audio::fileName};
        // The same idea kept on two computers before they met is two records with one identifier;
        // notes written on either are joined when one goes.
        schema.entities[ideaEntity].copyKey = idea::id;
        schema.entities[ideaEntity].joined = {idea::note};
        return schema;
    }();
    return s;
}

void read(Idea& record, const QList<int>& attributes, const QVariantList& values)
{
    readFields(record, ideaFields, attributes, values);
}

void read(IdeaAudio& record, const QList<int>& attributes, const QVariantList& values)
{
    readFields(record, audioFields, attributes, values);
}

QHash<int, QVariant> allValues(const Idea& record)
{
    // The cast gives the template a typed pointer; a bare nullptr would stop it from deducing the
    // record type.
    return values(record, static_cast<const Idea*>(nullptr), ideaFields);
}

QHash<int, QVariant> allValues(const IdeaAudio& record)
{
    return values(record, static_cast<const IdeaAudio*>(nullptr), audioFields);
}

// The earlier state must be a separate copy taken before the edit; comparing a record with itself
// yields nothing.
QHash<int, QVariant> changedValues(const Idea& now, const Idea& before)
{
    return values(now, &before, ideaFields);
}

// The recording's bytes are compared by content, so an equal copy of them is left out of the
// result.
QHash<int, QVariant> changedValues(const IdeaAudio& now, const IdeaAudio& before)
{
    return values(now, &before, audioFields);
}

} // namespace blumo::jar
