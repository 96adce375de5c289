#pragma once
// What a database failure means to the user: one table from Firebird's error numbers to a Russian
// sentence naming what failed (a database file and its path, the link to the server, a refused
// login, a lock conflict). The server's own text stays the technical part beside it.
//   kel::fb::setDatabaseFileTitle(localDb, QStringLiteral("кассовой БД"));
//   catch (const kel::fb::Error& e) { show(kel::fb::errorMessage(e)); }   // sentence, blank line, server text
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <vector>

namespace kel::fb {

class Error;

// How the sentence names a file the program knows ("Не найден файл <title>: <path>"), in the
// genitive ("кассовой БД"); other files are "базы данных".
void setDatabaseFileTitle(const QString& path, const QString& title);

// The sentence for the error numbers and the server's lines (the file's path and the server's
// host come from them); empty when the table has no sentence for them.
QString errorSentence(const std::vector<std::intptr_t>& codes, const QStringList& lines);
QString errorSentence(const Error& e);

// The sentence, a blank line and the server's text; the server's text alone without a sentence.
QString errorMessage(const Error& e);
// The same for a database error; what() of anything else.
QString errorMessage(const std::exception& e);

} // namespace kel::fb
