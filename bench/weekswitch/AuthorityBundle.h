// How the TLS benchmark makes the client trust the tests' authority while it
// pays for the system's certificates as the program does: a bundle of the
// system's certificates followed by the tests' authority, written to a file.
// The clients that take a bundle file are handed its path; the earlier libcurl
// client, which took extra authorities as PEM text, is handed the whole
// bundle's text, which it parses for every connection as it parsed the
// system's bundle; Qt's network access manager trusts the default TLS
// configuration, to which the tests' authority is added.
#pragma once

#include <QByteArray>
#include <QString>

namespace AuthorityBundle {

// Where the system keeps its bundle.
inline const char *const systemBundle = "/etc/ssl/certs/ca-certificates.crt";

// Writes the system's bundle and `authority` (PEM) to `path`; false when
// either cannot be read or written.
bool write(const QString &path, const QByteArray &authority);

// Makes the client trust the bundle at `path`; what it was handed, in words.
const char *trust(const QString &path, const QByteArray &authority);

} // namespace AuthorityBundle
