#ifndef KYSYSTEMSCRIPTPROXY_H
#define KYSYSTEMSCRIPTPROXY_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QProcess>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtScript/QScriptable>

// The script object `system`: runs programs (waiting for their end or
// detached) and lists the text codecs scripts can name. The program and its
// arguments come from the script as they are.
//
// One per engine, owned by the script engine. GUI thread only.
class KYLIB_EXPORT KySystemScriptProxy : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    KySystemScriptProxy();
    ~KySystemScriptProxy() override;

    // Runs the program to its end while the thread keeps handling events and
    // returns [exit code, standard output, standard error] (UTF-8). Each call
    // has a process and finished state of its own, so a nested call from a
    // callback during the wait returns its own result. A program that cannot
    // start throws "Failed to execute <program>" at once; an exception
    // pending in the engine (an abort, a callback's) or an end of the running
    // scripts (KyScriptEngine::endRunningScripts) kills the program (waiting
    // at most 2 s) and gives an empty list.
    Q_INVOKABLE QVariantList executeProgram(const QString& program, const QStringList& argument_list);
    // The process id; -1 after throwing "Failed to execute <program>".
    Q_INVOKABLE qlonglong executeProgramDetached(const QString& program, const QStringList& argument_list);
    Q_INVOKABLE QStringList availableTextCodecs();

    // Exit code and status of the program that ended last.
    int getLastExitCode() const { return m_exitCode; }
    QProcess::ExitStatus getLastExitStatus() const { return m_exitStatus; }

public slots:
    void onProcessFinished(int exit_code, QProcess::ExitStatus exit_status);

private:
    int m_exitCode = 0;
    QProcess::ExitStatus m_exitStatus = QProcess::NormalExit;
};

#endif // KYSYSTEMSCRIPTPROXY_H
