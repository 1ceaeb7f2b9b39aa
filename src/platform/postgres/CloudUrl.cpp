/*
 * Turns the text of a server setting into a checked address plus a short label, and vets and
 * quotes schema names. parseCloudUrl lets libpq split the address, copies out the parts it needs
 * and refuses what it cannot use with a fixed reason. isValidSchemaName comes before
 * quotedIdentifier when a name goes into SQL.
 */
#include "platform/postgres/CloudUrl.h"

#include <libpq-fe.h>

#include <algorithm>

namespace blumo {

namespace {

QString optionValue(const PQconninfoOption* options, const char* keyword)
{
    // The array ends at an entry with a null keyword; an option the address leaves out has a null
    // val and reads as empty.
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val)
            return QString::fromUtf8(o->val);
    return {};
}

} // namespace

std::optional<CloudServer> parseCloudUrl(const QString& text, QString* why)
{
    auto refuse = [why](const char* reason) -> std::optional<CloudServer> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    const QString url = text.trimmed();
    if (!url.startsWith(QLatin1String("postgresql://")) && !url.startsWith(QLatin1String("postgres://")))
        return refuse("it is not a postgresql:// address");
    // libpq's own message may quote the address, so it is not passed on.
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    PQfreemem(error);
    if (!options)
        return refuse("it is not a valid PostgreSQL connection address");
    const QString password = optionValue(options, "password");
    const QString host = optionValue(options, "host");
    const QString hostaddr = optionValue(options, "hostaddr");
    const QString port = optionValue(options, "port");
    const QString dbname = optionValue(options, "dbname");
    PQconninfoFree(options);
    // Checked on libpq's parsed options, so a password given as a "password=" parameter is refused
    // like one before the "@".
    if (!password.isEmpty())
        return refuse("it carries a password; put the password in ~/.pgpass instead");

    CloudServer server;
    server.url = url;
    // Host "db", port 5433 and database "jar" display as "db:5433/jar"; a host beginning with "/"
    // is a socket directory.
    QString where = host.isEmpty() ? hostaddr : host;
    if (where.isEmpty() || where.startsWith(QLatin1Char('/')))
        where = QStringLiteral("local socket");
    server.display = where;
    if (!port.isEmpty())
        server.display += QLatin1Char(':') + port;
    if (!dbname.isEmpty())
        server.display += QLatin1Char('/') + dbname;
    return server;
}

bool isValidSchemaName(const QString& name)
{
    // PostgreSQL cuts identifiers at 63 bytes and reserves "pg_" for system schemas; the
    // characters allowed below are one byte each.
    if (name.isEmpty() || name.size() > 63 || name.startsWith(QLatin1String("pg_")) || name[0].isDigit())
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('_');
    });
}

QString quotedIdentifier(const QString& name)
{
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

} // namespace blumo
