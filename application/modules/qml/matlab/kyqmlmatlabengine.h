#ifndef KYQMLMATLABENGINE_H
#define KYQMLMATLABENGINE_H

#include "kymatlabapi.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtQml/QJSValue>
#include <QtQml/QQmlParserStatus>

class KyMatlabEngine;
class KyProject;

// QML type MathEngine (com.drevant.Matlab 1.0): runs commands in the one
// MATLAB session of the process and exchanges numbers, frames and images
// with it. QML engine's thread only; reads block it until the worker has
// carried out everything queued before them.
class KyQmlMatlabEngine : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString name READ getName WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString startCommand READ getStartCommand WRITE setStartCommand)
    Q_PROPERTY(QString baseDirectory READ getBaseDirectory CONSTANT)
public:
    // Largest image arrayToImage builds, in pixels (any channel count).
    static constexpr int MaxImageWidth = 3960;
    static constexpr int MaxImageHeight = 2160;
    // Largest script file evaluateFile reads.
    static constexpr qint64 MaxScriptBytes = 64 * 1024 * 1024;

    explicit KyQmlMatlabEngine(QObject* parent = nullptr);
    ~KyQmlMatlabEngine() override;

    void classBegin() override;
    void componentComplete() override {}

    QString getName() const { return m_name; }
    void setName(const QString& name);
    QString getStartCommand() const { return m_startCommand; }
    void setStartCommand(const QString& command);
    QString getBaseDirectory() const { return m_baseDirectory; }

    Q_INVOKABLE int evaluate(const QString& command);
    Q_INVOKABLE int evaluateFile(const QString& __local_file);
    Q_INVOKABLE int putVariable(const QString& name, QObject* data);
    Q_INVOKABLE int putVariable(const QString& name, double v);
    Q_INVOKABLE QObject* arrayToImage(const QString& name);
    Q_INVOKABLE QJSValue arrayToVar(const QString& name);
    Q_INVOKABLE void restart();

signals:
    void nameChanged();
    void commandDone(int id);
    void output(QString output);

private:
    void log(const QString& text);
    void ensureStarted();
    bool checkLatin1(const QString& text, const char* what);
    KyMatlabArray* read(const QString& name);

    KyProject* m_logTarget = nullptr;
    KyMatlabEngine* m_engine;
    QString m_name;
    QString m_startCommand;
    QString m_baseDirectory;
};

#endif // KYQMLMATLABENGINE_H
