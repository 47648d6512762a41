#ifndef KYJ1939TESTFIXTURE_H
#define KYJ1939TESTFIXTURE_H

// A project with a CAN source on virtual channel 0, a J1939 source on it
// (TP frames dispatched) and a peer ECU on channel 1, plus helpers to play
// a sequence of peer frames and expected answers, and to take the J1939
// source's records from a listener queue while the GUI thread reassembles.
//
//     void init() { QVERIFY(initJ1939()); }
//     QVERIFY(arm());
//     play({"18ecff10x: 20 11 00 03 ff ec fe 00", "< 1cec1025x: 11 ..."});
//     QStringList got = takeRecords(2);   // "0ec00 10>ff 20 11 ..."

#include "kycantestprojectfixture.h"
#include "kyj1939framedata.h"
#include "kyj1939source.h"
#include "kyqueue.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtTest/QtTest>

#include <functional>

class KyJ1939TestFixture : public KyTestCANProjectFixture
{
protected:
    static constexpr quint32 Ext = 0x4, Ack = 0x40;

    bool initJ1939()
    {
        if (!initProject())
            return false;
        m_j1939 = new KyJ1939Source(m_project.data(), m_source.data());
        m_project->addDataSource(m_j1939.data());
        m_j1939->setFilterTPMessages(false);
        return true;
    }

    void cleanupJ1939()
    {
        if (m_records) {
            m_j1939->releaseDataQueue(m_records);
            m_records.reset();
        }
        cleanupProject();
        m_j1939.reset();
    }

    // Prepares the project and listens to the J1939 source.
    bool arm()
    {
        if (!m_records)
            m_records = KyReference<KyQueue>(m_j1939->acquireDataQeue());
        return kyTestArm(m_project.data());
    }

    static QString hex(const QByteArray& data) { return QString::fromLatin1(data.toHex(' ')); }

    // "18ecff10x: 20 11 ..." (x: extended identifier).
    static bool parseFrame(const QString& text, quint32& id, quint32& flags, QByteArray& data)
    {
        const int colon = text.indexOf(QLatin1Char(':'));
        QString idText = text.left(colon).trimmed();
        flags = 0x2;
        if (idText.endsWith(QLatin1Char('x'))) {
            flags = Ext;
            idText.chop(1);
        }
        bool ok = false;
        id = idText.toUInt(&ok, 16);
        data = QByteArray::fromHex(text.mid(colon + 1).remove(QLatin1Char(' ')).toLatin1());
        return ok;
    }

    static QString frameText(const KyTestCANFrame& f)
    {
        return QString::number(f.id, 16) + ((f.flags & Ext) ? QStringLiteral("x: ") : QStringLiteral(": "))
            + hex(f.data);
    }

    void peerSend(const QString& text)
    {
        quint32 id, flags;
        QByteArray data;
        QVERIFY2(parseFrame(text, id, flags, data), qPrintable(text));
        QCOMPARE(KyTestCANBus::write(m_peer, id, data, flags), 0);
    }

    // Frames of others that the peer reads while events are processed (the
    // source answers from the GUI thread), until it has count or the
    // time-out passed.
    QStringList peerRead(int count, int timeoutInMs = 2000)
    {
        QStringList frames;
        QElapsedTimer t;
        t.start();
        while (frames.size() < count && t.elapsed() < timeoutInMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const KyTestCANFrame& f : KyTestCANBus::readAll(m_peer, 1)) {
                if (!(f.flags & Ack)) // the peer's own frames come back acknowledged
                    frames << frameText(f);
            }
        }
        return frames;
    }

    // Plays the peer's part: "frame" is sent, "< frame" must be the next
    // frame the peer reads from the source. The answers read are returned
    // (to compare against the expectation as a whole).
    QStringList play(const QStringList& steps)
    {
        QStringList answers;
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1Char('<')))
                answers << peerRead(1);
            else
                peerSend(step);
        }
        return answers;
    }

    // One record as text: "<pgn> <sa>><da> <bytes>", "tx " in front for a
    // frame this host sent, " !<annotation>" behind when there is one.
    static QString recordText(KyJ1939FrameData* r)
    {
        QString text = (r->getFlags() & Ack) ? QStringLiteral("tx ") : QString();
        text += QString::asprintf("%05x %02x>%02x", r->getPGN(), r->getSA(), r->getDA() & 0xFF);
        if (r->size())
            text += QLatin1Char(' ') + hex(r->data());
        if (!r->getAnnotation().isEmpty())
            text += QStringLiteral(" !") + r->getAnnotation();
        return text;
    }

    // The next count records dispatched by the J1939 source, processing
    // events meanwhile; fewer when they do not come within the time-out.
    QStringList takeRecords(int count, int timeoutInMs = 3000, QList<KyReference<KyJ1939FrameData>>* out = nullptr)
    {
        return takeQueuedRecords(m_records.data(), count, timeoutInMs, out, &recordText);
    }

    KyReference<KyJ1939Source> m_j1939;
    KyReference<KyQueue> m_records;
};

#endif // KYJ1939TESTFIXTURE_H
