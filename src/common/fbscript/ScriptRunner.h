#pragma once
// Runs isql-style scripts on an attachment: SET TERM, comments, COMMIT / ROLLBACK, and DDL
// committed right after it runs (isql's AUTODDL), DML in one transaction committed at the end.
//   kel::fb::ScriptRunner runner(att);
//   runner.run(QStringLiteral("create table t (a int); insert into t values (1);"));
#include "fb/Attachment.h"
#include "fb/Error.h"

#include <functional>
#include <vector>

namespace kel::fb {

struct ScriptStatement {
    QString text;   // without its terminator
    int line = 0;   // 1-based line of its first character
};

// Splits a script into statements; SET TERM is applied here and does not appear in the result.
std::vector<ScriptStatement> splitScript(const QString& script);

// A failed statement: the server's error plus where it stood in the script.
class ScriptError : public Error {
public:
    ScriptError(const Error& cause, ScriptStatement statement);
    const ScriptStatement& statement() const { return m_statement; }

private:
    ScriptStatement m_statement;
};

class ScriptRunner {
public:
    enum class OnError { Fail, Skip };
    using ErrorHandler = std::function<OnError(const Error&, const ScriptStatement&)>;

    explicit ScriptRunner(const Attachment& att);
    void setAutoDdl(bool on) { m_autoDdl = on; }
    // Called for each failing statement; without a handler a failure stops the script.
    void setErrorHandler(ErrorHandler h) { m_onError = std::move(h); }

    // Runs the script; pending work is committed at the end, rolled back on failure.
    // Returns the number of statements run. Throws ScriptError.
    int run(const QString& script);
    int runFile(const QString& path);   // UTF-8 text (a BOM is allowed)

private:
    Attachment m_att;
    bool m_autoDdl = true;
    ErrorHandler m_onError;
};

} // namespace kel::fb
