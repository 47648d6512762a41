#ifndef KYMATLABENGINE_H
#define KYMATLABENGINE_H

#include "kymatlabapi.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class KyMatlabEngineThread;

// The process-wide MATLAB engine: owns the worker (KyMatlabEngineThread)
// and relays its signals. Created on first use without a parent, destroyed
// by shutdown(). Used from the QML engine's thread only.
//
// The session is opened with the start command of the installation
// settings ("MatlabStartCommand"), never with a text from a QML file:
// engOpen runs it through a shell.
class KyMatlabEngine : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultReadTimeoutMs = 10000;

    static KyMatlabEngine* instance();
    static void shutdown();

    bool isStarted() const { return m_thread != nullptr; }
    // `startCommand` is the caller's wish; it is logged when it differs from
    // the installation's command, which is the one used. -1 when a worker
    // exists already.
    int start(const QString& startCommand);
    int restart(const QString& startCommand);

    // -1 (with a warning, the array destroyed) for a text outside Latin-1.
    int evaluate(const QString& text);
    // Takes ownership of `array`.
    int putVariable(const QString& name, KyMatlabArray* array);
    // Waits at most readTimeoutMs(); null when the session is not open, the
    // variable does not exist, the wait ran out (logged) or the name is not
    // Latin-1. The caller destroys the array.
    KyMatlabArray* getVariable(const QString& name);

    // From the installation settings ("MatlabReadTimeoutMs", milliseconds)
    // when a worker starts; DefaultReadTimeoutMs when unset.
    int readTimeoutMs() const { return m_readTimeoutMs; }

    // The start command of the installation settings (empty when unset).
    static QString installedStartCommand();

signals:
    void outputMessage(QString message);
    void commandDone(int command_id);

private:
    KyMatlabEngine();
    ~KyMatlabEngine() override;
    void stopWorker();

    KyMatlabEngineThread* m_thread = nullptr;
    int m_readTimeoutMs = DefaultReadTimeoutMs;
};

#endif // KYMATLABENGINE_H
