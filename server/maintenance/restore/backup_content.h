// The content of a backup as SQLite reads it, told by one digest, so that what a user was
// shown of a backup can be compared with what a restore is about to put in place. The
// digest is SHA-256 over the database's user_version and application_id, every entry of
// its schema (type, name, table and SQL text, in name order) and every row of every table
// (the rowid with it, where the table has one) in the order of the table's key. It reads
// what SQLite reads: the commits of a log beside the file are part of it. Two files that
// hold the same rows have the same digest whatever their page layout, journal mode or log
// (a copy made through SQLite's backup interface has the digest of what it copied); a row
// more, less or changed anywhere gives another. The caller reads it on one connection, in
// one read transaction with whatever else it checks, to describe one state of the file.
#pragma once

#include <string>

struct sqlite3;

namespace vantri {

// 64 lower-case hexadecimal digits. AppError as the statements fail (a damaged file, the
// backups interrupted on a reader that stops with them).
std::string content_digest(sqlite3* conn);

}  // namespace vantri
