#ifndef KYTESTCHILDRUN_H
#define KYTESTCHILDRUN_H

#include <QtCore/QCoreApplication>
#include <QtCore/QPair>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <initializer_list>

// Runs one test function of the running test program again in a child
// process: for what happens once per process, such as a vendor library
// that failed to load and is not tried again.
//
//     int exitCode = 0;
//     const QString out = KyTestChildRun::run("notInstalledChild", {{"PELKORA_CANLIB", "/nonexistent"}}, &exitCode);
//     QVERIFY2(exitCode == 0, qPrintable(out));
//
// The child finds KyTestChildRun::isChild() true and should skip everything
// but the function it was started for.
namespace KyTestChildRun {

constexpr const char* Variable = "KY_TEST_CHILD";

inline bool isChild()
{
    return qEnvironmentVariableIsSet(Variable);
}

// The child's standard output and error, merged. *exitCode is -1 when the
// child did not end within a minute (it is killed then).
inline QString run(const QString& testFunction, std::initializer_list<QPair<QString, QString>> environment,
                   int* exitCode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(Variable), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
    for (const auto& entry : environment)
        env.insert(entry.first, entry.second);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {testFunction});
    const bool finished = child.waitForFinished(60000);
    if (!finished)
        child.kill();
    *exitCode = finished && child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return QString::fromLocal8Bit(child.readAll());
}

} // namespace KyTestChildRun

#endif // KYTESTCHILDRUN_H
