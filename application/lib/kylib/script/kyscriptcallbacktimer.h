#ifndef KYSCRIPTCALLBACKTIMER_H
#define KYSCRIPTCALLBACKTIMER_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtScript/QScriptValue>

class KyScriptEngine;
class QTimer;

// Timer object that scripts create with `new Timer(callback)`. Calls the
// script function from the GUI thread's event loop, once (singleShot) or
// repeatedly, until stopped.
//
// The script engine owns the object (script ownership): garbage collection
// deletes it once no script value refers to it. While started it is listed
// in the engine's active-timer list, which holds at most 20 timers.
// GUI thread only: the engine and the QTimer live there.
class KYLIB_EXPORT KyScriptCallbackTimer : public QObject
{
    Q_OBJECT
    // The QTimer's single-shot setting; false at construction (repeating).
    Q_PROPERTY(bool singleShot READ isSingleShot WRITE setSingleShot)
    Q_PROPERTY(bool running READ isRunning)
public:
    // No Qt parent. The engine is not owned; it lists the timer while it runs.
    KyScriptCallbackTimer(const QScriptValue& callback, KyScriptEngine* engine);
    ~KyScriptCallbackTimer() override;

    // Starts or restarts the timer with the interval in ms. Throws a script
    // error into the engine's current context, and changes nothing, when 20
    // timers are active already (this one included) or the interval is below
    // 5 ms.
    Q_INVOKABLE void start(int timeout_in_ms);
    // Stops the timer and takes it off the engine's active list.
    Q_INVOKABLE void stop();

    bool isSingleShot() const;
    void setSingleShot(bool singleShot);
    bool isRunning() const;

public slots:
    void onTimeout();

private:
    friend class KyScriptEngine;
    // Called by the engine's destructor: the timer may outlive the engine's
    // own members while the script engine base deletes its script-owned
    // objects, so it must not call back into it any more.
    void detachEngine();
    void throwScriptError(const QString& text);

    QTimer* m_timer; // Qt child
    QScriptValue m_callback;
    // Names the callback in the engine's log line when it is ended: the file
    // of the program that made the timer, when one ran.
    QString m_scriptName;
    bool m_inCallback = false;
    KyScriptEngine* m_engine; // not owned; null once the engine is going
};

#endif // KYSCRIPTCALLBACKTIMER_H
