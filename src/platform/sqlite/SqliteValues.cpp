#include "platform/sqlite/SqliteValues.h"

#include <QDateTime>
#include <QUuid>
#include <QtEndian>

namespace blumo::sqlite {

using persist::Attribute;
using persist::Type;

namespace {

QByteArray encodeRealList(const QList<double>& list)
{
    QByteArray bytes(list.size() * qsizetype(sizeof(double)), Qt::Uninitialized);
    for (qsizetype i = 0; i < list.size(); ++i)
        qToLittleEndian(list[i], bytes.data() + i * qsizetype(sizeof(double)));
    return bytes;
}

QList<double> decodeRealList(QByteArrayView bytes)
{
    QList<double> list;
    list.reserve(bytes.size() / qsizetype(sizeof(double)));
    for (qsizetype at = 0; at + qsizetype(sizeof(double)) <= bytes.size(); at += qsizetype(sizeof(double)))
        list.append(qFromLittleEndian<double>(bytes.data() + at));
    return list;
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString columnType(const Attribute& a)
{
    if (a.external)
        return QStringLiteral("TEXT");
    switch (a.type) {
    case Type::uuid:
    case Type::text: return QStringLiteral("TEXT");
    case Type::date:
    case Type::integer:
    case Type::boolean: return QStringLiteral("INTEGER");
    case Type::real: return QStringLiteral("REAL");
    case Type::bytes:
    case Type::realList: return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

QString present(const Attribute& a, const QString& column)
{
    QString classes;
    if (a.external)
        classes = QStringLiteral("'text'");
    else
        switch (a.type) {
        case Type::uuid:
        case Type::text: classes = QStringLiteral("'text'"); break;
        case Type::date:
        case Type::integer:
        case Type::boolean: classes = QStringLiteral("'integer'"); break;
        case Type::real: classes = QStringLiteral("'real', 'integer'"); break;
        case Type::bytes:
        case Type::realList: classes = QStringLiteral("'blob'"); break;
        }
    return QStringLiteral("typeof(%1) IN (%2)").arg(column, classes);
}

bool bindValue(Statement& stmt, int position, const Attribute& a, const QVariant& value, ExternalFiles& files,
               QStringList& written)
{
    // Invalid is absent; a null QString is still the text "".
    if (!value.isValid())
        return stmt.bindNull(position);
    if (a.external) {
        const std::optional<QString> reference = files.write(value.toByteArray());
        if (!reference)
            return false;
        written << *reference;
        return stmt.bindText(position, *reference);
    }
    switch (a.type) {
    case Type::uuid: return stmt.bindText(position, uuidText(value.toUuid()));
    case Type::date: return stmt.bindInteger(position, value.toDateTime().toMSecsSinceEpoch());
    case Type::text: return stmt.bindText(position, value.toString());
    case Type::real: return stmt.bindReal(position, value.toDouble());
    case Type::integer: return stmt.bindInteger(position, value.toLongLong());
    case Type::boolean: return stmt.bindInteger(position, value.toBool() ? 1 : 0);
    case Type::bytes: return stmt.bindBlob(position, value.toByteArray());
    case Type::realList: return stmt.bindBlob(position, encodeRealList(value.value<QList<double>>()));
    }
    return false;
}

QVariant readValue(const Statement& stmt, int column, const Attribute& a, const ExternalFiles& files)
{
    // A value of another storage class than ours (written by hand or by a broken peer) reads as
    // absent, so the record still loads with its default.
    const Kind kind = stmt.kind(column);
    if (kind == Kind::null)
        return {};
    if (a.external) {
        if (kind != Kind::text)
            return {};
        std::optional<QByteArray> bytes = files.read(stmt.text(column));
        return bytes ? QVariant(*bytes) : QVariant();
    }
    switch (a.type) {
    case Type::uuid: {
        if (kind != Kind::text)
            return {};
        const QUuid id = QUuid::fromString(QLatin1StringView(stmt.utf8(column)));
        return id.isNull() ? QVariant() : QVariant(id);
    }
    case Type::date:
        if (kind != Kind::integer)
            return {};
        return QDateTime::fromMSecsSinceEpoch(stmt.integer(column), Qt::UTC);
    case Type::text: return kind == Kind::text ? QVariant(stmt.text(column)) : QVariant();
    case Type::real: return kind == Kind::real || kind == Kind::integer ? QVariant(stmt.real(column)) : QVariant();
    case Type::integer: return kind == Kind::integer ? QVariant(qint64(stmt.integer(column))) : QVariant();
    case Type::boolean: return kind == Kind::integer ? QVariant(stmt.integer(column) != 0) : QVariant();
    case Type::bytes: return kind == Kind::blob ? QVariant(stmt.blob(column).toByteArray()) : QVariant();
    case Type::realList:
        return kind == Kind::blob ? QVariant::fromValue(decodeRealList(stmt.blob(column))) : QVariant();
    }
    return {};
}

} // namespace blumo::sqlite
