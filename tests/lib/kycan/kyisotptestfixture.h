#ifndef KYISOTPTESTFIXTURE_H
#define KYISOTPTESTFIXTURE_H

// A project with a CAN source on virtual channel 0, an ISO-TP source on it
// and a peer on channel 1 (KyTestCANProjectFixture), plus helpers to write
// frames as text, read the peer's frames and take the ISO-TP source's
// records from a listener queue while the GUI thread keeps reassembling.
//
//     void init() { QVERIFY(initIsoTp()); }
//     m_iso->setUseISO15765AddressMapping(true);
//     QVERIFY(arm());
//     peerSend("7e0: 02 10 03");
//     QStringList got = takeRecords(2);     // "M f1>01/0 10 03", "F0 02 10 03"

#include "kycantestprojectfixture.h"
#include "kyiso15765framedata.h"
#include "kyiso15765source.h"
#include "kyqueue.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <functional>

class KyIsoTpTestFixture : public KyTestCANProjectFixture
{
protected:
    static constexpr quint32 Std = 0x2, Ext = 0x4, Ack = 0x40;

    bool initIsoTp()
    {
        if (!initProject())
            return false;
        m_iso = new KyISO15765Source(m_project.data(), m_source.data());
        m_project->addDataSource(m_iso.data());
        m_iso->setFilterTPMessages(false);
        return true;
    }

    void cleanupIsoTp()
    {
        if (m_records) {
            m_iso->releaseDataQueue(m_records);
            m_records.reset();
        }
        cleanupProject();
        m_iso.reset();
    }

    // Prepares the project and listens to the ISO-TP source.
    bool arm()
    {
        if (!m_records)
            m_records = KyReference<KyQueue>(m_iso->acquireDataQeue());
        return kyTestArm(m_project.data());
    }

    static QByteArray bytes(const QString& hex) { return QByteArray::fromHex(hex.toLatin1()); }
    static QString hex(const QByteArray& data) { return QString::fromLatin1(data.toHex(' ')); }

    // "7e0: 02 10 03" (standard) or "18da10f1x: ..." (extended identifier).
    static bool parseFrame(const QString& text, quint32& id, quint32& flags, QByteArray& data)
    {
        const int colon = text.indexOf(QLatin1Char(':'));
        QString idText = text.left(colon).trimmed();
        flags = Std;
        if (idText.endsWith(QLatin1Char('x'))) {
            flags = Ext;
            idText.chop(1);
        }
        bool ok = false;
        id = idText.toUInt(&ok, 16);
        data = bytes(text.mid(colon + 1).remove(QLatin1Char(' ')));
        return ok;
    }

    void peerSend(const QString& text)
    {
        quint32 id, flags;
        QByteArray data;
        QVERIFY2(parseFrame(text, id, flags, data), qPrintable(text));
        QCOMPARE(KyTestCANBus::write(m_peer, id, data, flags), 0);
    }

    // One record as text: "F<pci> <bytes>" for a frame (also one of unknown
    // type whose PCI nibble is 4), "M<sa>><ta>/<taType>
    // <bytes>" for a message, then " !<annotation>" when there is one.
    static QString recordText(KyISO15765FrameData* r)
    {
        QString text = r->getPci() == KyISO15765FrameData::Message
                && !(r->getFlags() & KyISO15765FrameData::FlagUnknownType)
            ? QString::asprintf("M%02x>%02x/%d", r->getSA(), r->getTA(), r->getTAType())
            : QStringLiteral("F%1").arg(r->getPci());
        if (r->size())
            text += QLatin1Char(' ') + hex(r->data());
        if (!r->getAnnotation().isEmpty())
            text += QStringLiteral(" !") + r->getAnnotation();
        return text;
    }

    // The next count records dispatched by the ISO-TP source, processing
    // events meanwhile; fewer when they do not come within the time-out.
    QStringList takeRecords(int count, int timeoutInMs = 3000, QList<KyReference<KyISO15765FrameData>>* out = nullptr)
    {
        return takeQueuedRecords(m_records.data(), count, timeoutInMs, out, &recordText);
    }

    // Frames of others that the peer reads within the time-out while events are processed
    // (the source answers from the GUI thread), until done says enough.
    QVector<KyTestCANFrame> peerRead(const std::function<bool(const QVector<KyTestCANFrame>&)>& done,
                                     int timeoutInMs = 3000)
    {
        QVector<KyTestCANFrame> frames;
        QElapsedTimer t;
        t.start();
        while (!done(frames) && t.elapsed() < timeoutInMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const KyTestCANFrame& f : KyTestCANBus::readAll(m_peer, 1)) {
                if (!(f.flags & Ack)) // the peer's own frames come back acknowledged
                    frames << f;
            }
        }
        return frames;
    }

    KyReference<KyISO15765Source> m_iso;
    KyReference<KyQueue> m_records;
};

#endif // KYISOTPTESTFIXTURE_H
