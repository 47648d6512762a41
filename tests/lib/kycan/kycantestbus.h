#ifndef KYCANTESTBUS_H
#define KYCANTESTBUS_H

// The virtual CAN bus of the build tree for the CAN library's tests: the
// settings go to a temporary directory (so the bus never forwards off this
// host), the virtual driver is found through the driver factory, and a peer
// channel writes or reads beside the source under test.
//
// Roles: the source under test uses virtual channel 0; peers use channel 1
// (and 2). Peers never set a bit rate, so their writes are not throttled.

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanframedata.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>
#include <QtTest/QtTest>

struct KyTestCANFrame
{
    quint32 id = 0;
    quint32 flags = 0;
    QByteArray data;
    qint64 time = 0;
};

class KyTestCANBus
{
public:
    // Call from initTestCase; false (with a failed check) without the driver.
    bool init()
    {
        if (!m_settingsDir.isValid())
            return false;
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("virtual-can-driver"))
                m_driver = d;
        }
        return m_driver && m_driver->getChannelCount() >= 3;
    }

    KyCANChannel* channel(int index) const { return m_driver->getChannel(index); }
    // Position of a virtual channel in the factory's list.
    int deviceIndex(int index) const
    {
        return KyCANDriverFactory::instance()->getChannelList().indexOf(KyReference<KyCANChannel>(channel(index)));
    }

    // Opens a peer channel and puts it on bus.
    KyCANChannel* openPeer(int index)
    {
        KyCANChannel* c = channel(index);
        c->close();
        if (!c->open(0) || !c->busOn())
            return nullptr;
        return c;
    }

    static int write(KyCANChannel* c, quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs = 1000)
    {
        return c->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags,
                        timeoutInMs);
    }

    // Every frame the channel holds now, or that arrives within waitInMs of
    // the last one.
    static QVector<KyTestCANFrame> readAll(KyCANChannel* c, int waitInMs = 0)
    {
        QVector<KyTestCANFrame> frames;
        for (;;) {
            KyTestCANFrame f;
            quint8 buffer[64];
            quint32 length = 0;
            qint64 deviceTime = 0;
            if (c->read(f.id, buffer, length, f.flags, deviceTime, f.time, waitInMs) != 0)
                return frames;
            f.data = QByteArray(reinterpret_cast<const char*>(buffer), int(length));
            frames << f;
        }
    }

    // The next frame the channel reads within timeoutInMs that another
    // channel sent (the echo of its own writes, flag 0x40, is passed over);
    // false when none came.
    static bool readOther(KyCANChannel* c, KyTestCANFrame* frame, int timeoutInMs)
    {
        quint8 buffer[64];
        quint32 length = 0;
        qint64 deviceTime = 0;
        if (c->read(frame->id, buffer, length, frame->flags, deviceTime, frame->time, timeoutInMs) != 0
            || (frame->flags & 0x40))
            return false;
        frame->data = QByteArray(reinterpret_cast<const char*>(buffer), int(length));
        return true;
    }

    // A "clg" packet log at path holding frames (times as stored).
    static void writeLog(const QString& path, const QVector<KyTestCANFrame>& frames)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QDataStream s(&f);
        s.setVersion(12);
        s << quint64(0xbadebadeca3ca3caULL) << QStringLiteral("Pelkora CAN data log");
        for (const KyTestCANFrame& frame : frames) {
            KyReference<KyCANFrameData> record(
                new KyCANFrameData(frame.id, reinterpret_cast<const uchar*>(frame.data.constData()),
                                   uint(frame.data.size()), frame.flags, frame.time, frame.time));
            record->save(s, 0);
        }
    }

    // A "clg" log data file of source lying directly in directory.
    static KyReference<KyLogDataFile> logFile(KyDataSource* source, const QString& directory, quint64 id,
                                              KyProject* project = nullptr)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(project, nullptr, source, source->getObjectID()));
        file->setObjectID(id);
        file->setProjectDirectory(directory);
        file->setSuffix(QStringLiteral("clg"));
        return file;
    }

    void closeAll()
    {
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            m_driver->getChannel(i)->close();
    }

private:
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_driver = nullptr;
};

#endif // KYCANTESTBUS_H
