// The script object `system`; GUI thread, called from scripts only.
#include "kysystemscriptproxy.h"

#include "kyscriptengine.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTextCodec>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>

KySystemScriptProxy::KySystemScriptProxy() = default;

KySystemScriptProxy::~KySystemScriptProxy() = default;

QVariantList KySystemScriptProxy::executeProgram(const QString& program, const QStringList& argument_list)
{
    // Taken now: nested script calls during the wait reuse this object.
    auto* scriptEngine = qobject_cast<KyScriptEngine*>(engine());
    QScriptContext* scriptContext = context();

    QProcess process;
    bool finished = false;
    bool failedToStart = false;
    connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [&](int code, QProcess::ExitStatus status) {
                finished = true;
                onProcessFinished(code, status);
            });
    connect(&process, &QProcess::errorOccurred, this, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart = true;
    });
    process.start(program, argument_list, QIODevice::ReadWrite);

    while (!finished) {
        if (failedToStart) {
            if (scriptContext)
                scriptContext->throwError(QStringLiteral("Failed to execute ") + program);
            return QVariantList();
        }
        // An ending script renews its abort here, in the waiting call.
        const bool ending = scriptEngine && scriptEngine->isEndingScripts();
        if (ending || (scriptEngine && scriptEngine->hasUncaughtException())) {
            process.disconnect(this);
            process.kill();
            process.waitForFinished(2000);
            if (ending)
                scriptEngine->abortEvaluation();
            return QVariantList();
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return QVariantList() << process.exitCode() << QString::fromUtf8(process.readAllStandardOutput())
                          << QString::fromUtf8(process.readAllStandardError());
}

qlonglong KySystemScriptProxy::executeProgramDetached(const QString& program, const QStringList& argument_list)
{
    qint64 pid = -1;
    if (!QProcess::startDetached(program, argument_list, QDir::currentPath(), &pid)) {
        if (context())
            context()->throwError(QStringLiteral("Failed to execute ") + program);
        return -1;
    }
    return pid;
}

QStringList KySystemScriptProxy::availableTextCodecs()
{
    QStringList names;
    const QList<QByteArray> codecs = QTextCodec::availableCodecs();
    for (const QByteArray& name : codecs)
        names << QString::fromLatin1(name);
    return names;
}

void KySystemScriptProxy::onProcessFinished(int exit_code, QProcess::ExitStatus exit_status)
{
    m_exitCode = exit_code;
    m_exitStatus = exit_status;
}
