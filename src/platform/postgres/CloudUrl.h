#pragma once

#include <QString>

#include <optional>

namespace blumo {

// The user's own server as named by "cloud.url": a PostgreSQL connection URI without a password.
struct CloudServer {
    QString url;
    // Host, port and database, for the run log and the status line: no user, no password.
    QString display;
};

// Nothing when the text is not a usable server address; `why` then says what is wrong with it
// without repeating any of it, since a malformed address may still carry a secret.
std::optional<CloudServer> parseCloudUrl(const QString& text, QString* why = nullptr);

// Whether a container identifier can name the schema on the server: lower-case letters, digits
// and underscores, not beginning with a digit or "pg_", at most 63 characters.
bool isValidSchemaName(const QString& name);

// The schema name quoted as an SQL identifier; only for names isValidSchemaName accepts.
QString quotedIdentifier(const QString& name);

} // namespace blumo
