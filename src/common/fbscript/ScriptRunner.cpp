/*
 * Turns the text of an SQL script into statements and runs them in order on one attachment. The
 * script is split completely before its first statement runs, and the splitter consumes comments
 * and SET TERM, so the run loop sees neither. The loop chooses a path by leading words; what it
 * does not handle itself is prepared first, and the statement's type decides how it executes. Data
 * changes gather in one long transaction while DDL normally gets a short one of its own, so a late
 * failure undoes pending data changes but not committed DDL.
 */
#include "ScriptRunner.h"

#include "fb/Statement.h"
#include "fb/Transaction.h"

#include <QFile>
#include <QRegularExpression>

namespace kel::fb {

namespace {

// Matches whole words only: "COMMIT" and "commit work" match COMMIT, "COMMITTED" does not, because
// the word must be followed by white space or the end of the text.
bool startsWithWord(QStringView text, QStringView word, qsizetype* end = nullptr)
{
    if (!text.startsWith(word, Qt::CaseInsensitive))
        return false;
    if (text.size() > word.size() && !text.at(word.size()).isSpace())
        return false;
    if (end)
        *end = word.size();
    return true;
}

// "SET TERM" followed by the new terminator, or an empty view when this is not SET TERM.
bool isSetTerm(QStringView stmt, QString* newTerm)
{
    // The group needs at least one character, so the terminator can never become empty. An empty
    // one would match at every position and splitScript would stop advancing.
    static const QRegularExpression re(QStringLiteral("^\\s*SET\\s+TERM(?:INATOR)?\\s+(\\S+)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(stmt.toString());
    if (!m.hasMatch())
        return false;
    *newTerm = m.captured(1);
    return true;
}

} // namespace

// One pass over the characters with tests in a fixed order: comments, quotes, then the terminator.
// That order is what lets a ';' stand inside a literal without ending the statement.
std::vector<ScriptStatement> splitScript(const QString& script)
{
    std::vector<ScriptStatement> out;
    QString term = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype i = 0;
    int line = 1;
    QString current;
    // 0 means that no statement has begun yet, which works because lines count from 1.
    int startLine = 0;

    // Ends the current statement; blank text, as between two terminators in a row, yields nothing.
    // For "SET TERM ^ ;" the old ';' ends the text "SET TERM ^", and '^' rules from there until
    // "SET TERM ; ^" switches back.
    auto flush = [&] {
        const QString text = current.trimmed();
        current.clear();
        if (text.isEmpty()) {
            startLine = 0;
            return;
        }
        QString newTerm;
        if (isSetTerm(text, &newTerm))
            term = newTerm;
        else
            out.push_back({text, startLine});
        startLine = 0;
    };

    while (i < n) {
        const QChar c = script.at(i);
        // Comments never reach the server and never end a statement.
        if (c == u'-' && i + 1 < n && script.at(i + 1) == u'-') {
            // Stops at the line feed without taking it, so the code below still counts the line
            // and keeps the break between words.
            while (i < n && script.at(i) != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && script.at(i + 1) == u'*') {
            const qsizetype close = script.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype stop = close < 0 ? n : close + 2;
            line += int(QStringView(script).mid(i, stop - i).count(u'\n'));
            current += u' ';
            i = stop;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // A literal or quoted identifier, with its doubled quotes, is copied whole.
            if (!startLine)
                startLine = line;
            // For 'a''b' j passes a, jumps from the first of the doubled quotes to b, and stops at
            // the closing quote, so all six characters are copied.
            qsizetype j = i + 1;
            while (j < n) {
                if (script.at(j) == c) {
                    if (j + 1 < n && script.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unclosed literal leaves j at n; the minimum keeps the slice inside the script.
            const qsizetype stop = std::min(j + 1, n);
            const QStringView lit = QStringView(script).mid(i, stop - i);
            line += int(lit.count(u'\n'));
            current += lit;
            i = stop;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(term, Qt::CaseInsensitive)) {
            i += term.size();
            flush();
            continue;
        }
        if (c == u'\n')
            ++line;
        // Leading white space does not start a statement, so the reported line is that of its
        // first visible character.
        if (!startLine && !c.isSpace())
            startLine = line;
        current += c;
        ++i;
    }
    // The last statement may lack a terminator.
    flush();
    return out;
}

// The base is built before the member, so it reads the statement before the move empties it. The
// SQL is the last argument filled in, so a "%1" inside it is not taken for a placeholder.
ScriptError::ScriptError(const Error& cause, ScriptStatement statement)
    : Error(QStringList(cause.lines()) << QStringLiteral("Строка %1 скрипта: %2").arg(statement.line).arg(statement.text),
            cause.codes(), cause.sqlCode(), cause.sqlState()),
      m_statement(std::move(statement))
{
}

ScriptRunner::ScriptRunner(const Attachment& att) : m_att(att) {}

int ScriptRunner::runFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Не удалось открыть файл скрипта %1: %2").arg(path, f.errorString()));
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return run(QString::fromUtf8(data));
}

int ScriptRunner::run(const QString& script)
{
    // Read committed, so that statements after an auto-committed DDL see the new objects.
    Transaction dml(m_att, TxOptions::readCommitted());
    int count = 0;
    for (const ScriptStatement& s : splitScript(script)) {
        const QString& sql = s.text;
        try {
            qsizetype skip = 0;
            if (startsWithWord(sql, u"COMMIT", &skip)) {
                dml.commit();
            } else if (startsWithWord(sql, u"ROLLBACK", &skip) && !sql.contains(QLatin1String(" TO "), Qt::CaseInsensitive)) {
                // "ROLLBACK TO SAVEPOINT x" contains " TO " and does not come here; it goes to the
                // server as an ordinary statement.
                dml.rollback();
            } else if (startsWithWord(sql, u"SET")) {
                static const QRegularExpression autoddl(QStringLiteral("^SET\\s+AUTODDL\\s+(ON|OFF)$"),
                                                        QRegularExpression::CaseInsensitiveOption);
                static const QRegularExpression dialect(QStringLiteral("^SET\\s+SQL\\s+DIALECT\\s+(\\d+)$"),
                                                        QRegularExpression::CaseInsensitiveOption);
                static const QRegularExpression display(
                    QStringLiteral("^SET\\s+(NAMES|ECHO|BAIL|LIST|STATS|PLAN|PLANONLY|COUNT|HEADING|WARNINGS|BLOB|BLOBDISPLAY|WIDTH|TIME|ROWCOUNT|EXPLAIN|PER_TAB|SQLDA_DISPLAY)\\b.*$"),
                    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
                if (const auto m = autoddl.match(sql); m.hasMatch()) {
                    // Takes effect from the next statement and stays set on the runner, so a later
                    // run() starts with it.
                    m_autoDdl = m.captured(1).compare(u"ON", Qt::CaseInsensitive) == 0;
                } else if (const auto d = dialect.match(sql); d.hasMatch()) {
                    if (d.captured(1) != u"3")
                        throw Error(QStringLiteral("Поддерживается только диалект SQL 3"));
                } else if (display.match(sql).hasMatch()) {
                    // isql's own display settings: nothing to do here.
                } else if (startsWithWord(sql.simplified(), u"SET TRANSACTION")) {
                    // Errors thrown inside the try go through the same handler as server errors.
                    throw Error(QStringLiteral("SET TRANSACTION в скрипте не поддерживается"));
                } else {
                    Statement st(dml, sql);   // SET GENERATOR, SET STATISTICS ...
                    if (st.type() == Statement::Type::Ddl && m_autoDdl) {
                        Transaction ddl(m_att, TxOptions::snapshot());
                        st.execute(ddl);
                        ddl.commit();
                    } else {
                        st.execute(dml);
                    }
                }
            } else if (startsWithWord(sql, u"CONNECT") || startsWithWord(sql.simplified(), u"CREATE DATABASE")
                       || startsWithWord(sql.simplified(), u"CREATE SCHEMA")) {
                throw Error(QStringLiteral("Скрипт выполняется на открытой базе: %1 не поддерживается")
                                .arg(sql.section(QLatin1Char(' '), 0, 1, QString::SectionSkipEmpty).toUpper()));
            } else {
                Statement st(dml, sql);
                const auto type = st.type();
                // The statement is prepared in the long transaction to learn its type, but runs
                // and commits in its own. Data changes still pending in dml are not committed by
                // it.
                if (type == Statement::Type::Ddl && m_autoDdl) {
                    Transaction ddl(m_att, TxOptions::snapshot());
                    st.execute(ddl);
                    ddl.commit();
                } else if (type == Statement::Type::Select || type == Statement::Type::SelectForUpdate) {
                    // Rows are fetched to the end and dropped, because a selectable procedure does
                    // its work only as its rows are fetched.
                    Cursor c = st.open(dml);
                    while (c.next()) {
                    }
                } else {
                    st.execute(dml);
                }
            }
            // Counts COMMIT and SET statements too, but not skipped failures.
            ++count;
        } catch (const Error& e) {
            // Skip keeps the earlier pending work and goes on with the next statement.
            if (m_onError && m_onError(e, s) == OnError::Skip)
                continue;
            dml.rollbackQuietly();
            throw ScriptError(e, s);
        }
    }
    dml.commit();
    return count;
}

} // namespace kel::fb
