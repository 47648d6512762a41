#ifndef KYTESTTHREADWARNINGS_H
#define KYTESTTHREADWARNINGS_H

// While it lives, collects the warnings Qt gives, on any thread, when an
// object is used from a thread other than its own (timers, socket
// notifiers, children made across threads, events sent across) or a device
// or socket after it closed; every message still goes on to the handler before. One
// at a time; made and read on the main thread.
//
//     KyTestThreadWarnings warnings;
//     ... live playback ...
//     QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join('\n')));

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

class KyTestThreadWarnings
{
public:
    KyTestThreadWarnings()
    {
        {
            QMutexLocker lock(&mutex());
            seenList().clear();
        }
        previous() = qInstallMessageHandler(&KyTestThreadWarnings::handle);
    }
    ~KyTestThreadWarnings() { qInstallMessageHandler(previous()); }
    KyTestThreadWarnings(const KyTestThreadWarnings&) = delete;
    KyTestThreadWarnings& operator=(const KyTestThreadWarnings&) = delete;

    QStringList seen() const
    {
        QMutexLocker lock(&mutex());
        return seenList();
    }

private:
    static bool isThreadWarning(const QString& message)
    {
        return message.contains(QLatin1String("another thread")) || message.contains(QLatin1String("different thread"))
            || message.contains(QLatin1String("QSocketNotifier")) || message.contains(QLatin1String("device not open"))
            || message.contains(QLatin1String("not allowed in UnconnectedState"));
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg && isThreadWarning(message)) {
            QMutexLocker lock(&mutex());
            seenList() << message;
        }
        if (QtMessageHandler next = previous())
            next(type, context, message);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& seenList()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

#endif // KYTESTTHREADWARNINGS_H
