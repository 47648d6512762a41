#ifndef KYSEARCHEXPRESSION_H
#define KYSEARCHEXPRESSION_H

#include "kylib_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtQml/QJSValue>

#include <memory>

class QJSEngine;

// The user's JavaScript search expression, evaluated once per record by a
// search filter in the source's search thread.
//
// The expression runs in a bare engine: besides the language's own built-ins
// it sees only the objects and values the filter defines (the record's
// values) and the time globals `time` (the record's time stamp in
// microseconds, undefined before the first record), `secInUs`, `minInUs` and
// `hourInUs`. No Qt, console, file or network object exists in it. An
// evaluation running longer than TimeoutMs is cut off.
//
//     KySearchExpression exp(text);                       // in the search thread
//     exp.defineObject("Frame", {"id", "dlc"});
//     exp.setValue("Frame", "id", 0x100);
//     switch (exp.evaluate(timeInUs)) { case KySearchExpression::True: ... }
//
// Made, used and destroyed in one thread.
class KYLIB_EXPORT KySearchExpression
{
public:
    static constexpr int TimeoutMs = 1000;
    enum Result { False, True, Error, Timeout };

    explicit KySearchExpression(const QString& expression);
    ~KySearchExpression();
    KySearchExpression(const KySearchExpression&) = delete;
    KySearchExpression& operator=(const KySearchExpression&) = delete;

    // A global object `name` whose properties are undefined until set.
    void defineObject(const QString& name, const QStringList& properties);
    void setValue(const QString& object, const QString& property, const QJSValue& value);
    void setGlobal(const QString& name, const QJSValue& value);

    // Sets `time` and evaluates the expression; its truth decides True or
    // False. Error: a syntax error or an uncaught exception (errorText()).
    Result evaluate(qint64 timeInUs);
    // The error of the last Error result ("SyntaxError: ...").
    QString errorText() const { return m_error; }

    // Trigger-on-state-change mode: given the expression's truth for the
    // record, true when it differs from the last reported state; matchText
    // then becomes "[-- On  --] " or "[-- Off --] " and the state follows.
    bool stateChanged(bool value, QString& matchText);

private:
    class Watchdog;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<Watchdog> m_watchdog;
    QJSValue m_function;
    QHash<QString, QJSValue> m_objects; // the defined objects, by name
    QString m_error;
    bool m_lastState = false;
};

#endif // KYSEARCHEXPRESSION_H
