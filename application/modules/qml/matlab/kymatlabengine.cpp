/*
 * Keeps the single engine object and the worker thread behind it. Commands and variables are
 * checked here, then queued to the worker, which returns an id at once; commandDone later carries
 * the same id. Only getVariable() and stopping the worker make the caller wait.
 */
#include "kymatlabengine.h"

#include "kyglobalsettings.h"
#include "kymatlabenginethread.h"

#include <QtCore/QLoggingCategory>

Q_LOGGING_CATEGORY(lcMatlab, "pelkora.matlab", QtWarningMsg)

namespace {
KyMatlabEngine* g_instance = nullptr;
}

KyMatlabEngine::KyMatlabEngine() = default;

KyMatlabEngine::~KyMatlabEngine()
{
    stopWorker();
}

KyMatlabEngine* KyMatlabEngine::instance()
{
    if (!g_instance)
        g_instance = new KyMatlabEngine();
    return g_instance;
}

void KyMatlabEngine::shutdown()
{
    // Stops the worker through the destructor. Pointers from instance() are invalid afterwards; a
    // later instance() call makes a new object.
    delete g_instance;
    g_instance = nullptr;
}

QString KyMatlabEngine::installedStartCommand()
{
    KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    return settings ? settings->getString("MatlabStartCommand") : QString();
}

int KyMatlabEngine::start(const QString& startCommand)
{
    // A worker whose session failed to open still counts as started; restart() replaces it.
    if (m_thread) {
        qWarning("MATLAB engine is already started");
        return -1;
    }
    const QString command = installedStartCommand();
    KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    bool ok = false;
    const int timeout = settings ? settings->getString("MatlabReadTimeoutMs").toInt(&ok) : 0;
    // "5000" gives 5000; an unset, non-numeric, zero or negative setting gives 10000.
    m_readTimeoutMs = ok && timeout > 0 ? timeout : DefaultReadTimeoutMs;
    if (!startCommand.isEmpty() && startCommand != command)
        qCWarning(lcMatlab) << "start command" << startCommand
                            << "ignored; the engine opens with the installation's command" << command;
    m_thread = new KyMatlabEngineThread(command);
    // Connected before the thread starts, so a failed open is reported too. The worker emits from
    // its own thread, so Qt queues the signals to this object's thread.
    connect(m_thread, &KyMatlabEngineThread::outputMessage, this, &KyMatlabEngine::outputMessage);
    connect(m_thread, &KyMatlabEngineThread::commandDone, this, &KyMatlabEngine::commandDone);
    m_thread->start(QThread::InheritPriority);
    return 0;
}

int KyMatlabEngine::restart(const QString& startCommand)
{
    stopWorker();
    start(startCommand);
    return 0;
}

void KyMatlabEngine::stopWorker()
{
    if (!m_thread)
        return;
    m_thread->requestStop();
    // Has no time limit: a command already running in the engine must return first.
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
}

int KyMatlabEngine::evaluate(const QString& text)
{
    if (!m_thread)
        return -1;
    if (!kyMatlabIsLatin1(text)) {
        qCWarning(lcMatlab) << "command refused: it holds characters outside Latin-1";
        return -1;
    }
    return m_thread->queueEvaluate(text);
}

int KyMatlabEngine::putVariable(const QString& name, KyMatlabArray* array)
{
    const KyMatlabApi* api = kyMatlabApi();
    if (!m_thread || !kyMatlabIsLatin1(name)) {
        if (m_thread)
            qCWarning(lcMatlab) << "variable name refused: it holds characters outside Latin-1";
        // Ownership came with the call, so a refused array is freed here.
        if (array && api)
            api->mxDestroyArray(array);
        return -1;
    }
    return m_thread->queuePut(name, array);
}

KyMatlabArray* KyMatlabEngine::getVariable(const QString& name)
{
    if (!m_thread)
        return nullptr;
    if (!kyMatlabIsLatin1(name)) {
        qCWarning(lcMatlab) << "variable name refused: it holds characters outside Latin-1";
        return nullptr;
    }
    bool timedOut = false;
    // The read queues behind earlier commands, so their running time counts against the timeout.
    KyMatlabArray* array = m_thread->read(name, m_readTimeoutMs, &timedOut);
    if (timedOut)
        qCWarning(lcMatlab) << "read of" << name << "gave no result within" << m_readTimeoutMs << "ms";
    return array;
}
