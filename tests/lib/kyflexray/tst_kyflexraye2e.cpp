#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyexporter.h"
#include "kyflexraychannel.h"
#include "kyflexraydriver.h"
#include "kyflexraydriverfactory.h"
#include "kyflexrayframedata.h"
#include "kyflexrayidtranslator.h"
#include "kyflexraysource.h"
#include "kyflexraytestfrg.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kysaedbccomponent.h"
#include "kyscriptengine.h"
#include "kysession.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>

// Two FlexRay sources on the virtual cluster (channels 0 and 1, default
// 5 ms cycle): a script on source 0 schedules static slot 5 (base cycle 1,
// repetition 4), sends once in minislot 70 and stops the slot; source 1
// receives each in its cycles and decodes with a database built here; a
// database component schedules and stops slot 6 through source 0. Both
// record one session that plays back, seeks and exports to CSV.

namespace {

constexpr quint32 NullFrame = 0x4, Transmitted = 0x40, Info = 0x8000;

KyFlexRayDriver* virtualDriver()
{
    for (KyFlexRayDriver* d : KyFlexRayDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-flexray-driver"))
            return d;
    }
    return nullptr;
}

int deviceIndex(int channel)
{
    return KyFlexRayDriverFactory::instance()->getChannelList().indexOf(
        KyReference<KyFlexRayChannel>(virtualDriver()->getChannel(channel)));
}

// Frames from a listener queue until the time runs out.
QList<KyReference<KyFlexRayFrameData>> collect(const KyReference<KyQueue>& queue, int timeInMs)
{
    QList<KyReference<KyFlexRayFrameData>> frames;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(20));
        if (item)
            frames << KyReference<KyFlexRayFrameData>(
                static_cast<KyFlexRayFrameData*>(static_cast<KyData*>(item.data())));
    }
    return frames;
}

// Frames until `cycles` cycle starts in a row came without any frame of
// the slot (true), or until the time runs out (false). Capture may lag
// behind the cluster on a loaded machine, so quiet is judged by cycles seen.
bool collectUntilQuiet(const KyReference<KyQueue>& queue, quint32 slot, int cycles,
                       QList<KyReference<KyFlexRayFrameData>>* frames, int timeoutInMs = 5000)
{
    QElapsedTimer t;
    t.start();
    int quiet = 0;
    while (t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(20));
        if (!item)
            continue;
        KyReference<KyFlexRayFrameData> f(static_cast<KyFlexRayFrameData*>(static_cast<KyData*>(item.data())));
        frames->append(f);
        if (f->getId() == slot && !(f->getFlags() & Info))
            quiet = 0;
        else if (f->getFlags() & Info && ++quiet >= cycles)
            return true;
    }
    return false;
}

// Frames until `count` data frames of the slot came, or the time ran out.
QList<KyReference<KyFlexRayFrameData>> collectData(const KyReference<KyQueue>& queue, quint32 slot, int count,
                                                   int timeoutInMs = 5000)
{
    QList<KyReference<KyFlexRayFrameData>> frames;
    QElapsedTimer t;
    t.start();
    int found = 0;
    while (found < count && t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(20));
        if (!item)
            continue;
        KyReference<KyFlexRayFrameData> f(static_cast<KyFlexRayFrameData*>(static_cast<KyData*>(item.data())));
        frames << f;
        if (f->getId() == slot && !(f->getFlags() & (Info | NullFrame)))
            ++found;
    }
    return frames;
}

// "cycle:first byte" of the frames of a slot that carry data; nulls counted.
QStringList dataFrames(const QList<KyReference<KyFlexRayFrameData>>& frames, quint32 slot, int* nulls = nullptr)
{
    QStringList out;
    for (const auto& f : frames) {
        if (f->getId() != slot || (f->getFlags() & Info))
            continue;
        if (f->getFlags() & NullFrame) {
            if (nulls)
                ++*nulls;
            continue;
        }
        out << QStringLiteral("%1:%2").arg(f->getCycleCount()).arg(f->data()[0]);
    }
    return out;
}

} // namespace

class TestKyFlexRayE2E : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyFlexRaySource> m_sources[2];
    QStringList m_log;

    QString run(const QString& script)
    {
        return m_project->getScriptEngine()
            ->runScript(QScriptProgram(script, QStringLiteral("e2e.js"), 1), QScriptValue())
            .toString();
    }

    // Transmission and capture failures the sources and the component log.
    QStringList failures() const
    {
        QStringList out;
        for (const QString& line : m_log) {
            if (line.contains(QLatin1String("TX-Error")) || line.contains(QLatin1String("FlexRay frame failed"))
                || line.contains(QLatin1String("ERROR:")))
                out << line;
        }
        return out;
    }

private slots:
    void initTestCase() { QVERIFY(virtualDriver()); }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        QObject::connect(m_project.data(), &KyComponent::newLogMessage, [this](QString m) { m_log << m; });
        for (int i = 0; i < 2; ++i) {
            m_sources[i] = new KyFlexRaySource(virtualDriver()->getChannel(i), deviceIndex(i), m_project.data());
            m_project->addDataSource(m_sources[i].data());
        }
    }

    void cleanup()
    {
        m_project->stop();
        for (auto& s : m_sources) {
            s->waitForIdle();
        }
        QCoreApplication::processEvents();
        for (auto& s : m_sources)
            s.reset();
        m_project.reset();
        m_dir.reset();
        m_log.clear();
    }

    void scheduleSendRecordReplay()
    {
        // A FlexRay database built here: slot 5 in cycles 1, 5, 9, ...
        KyReference<KyCANDBC> database(new KyCANDBC());
        KyReference<KyDBCMessage> status(
            new KyDBCMessage(database->nextObjectID(), 5u | (4u << 16) | (1u << 24), QStringLiteral("Status"), 4,
                             nullptr, database.data()));
        status->setProperty("flexrayBaseCycle", 1);
        status->setProperty("flexrayCycleRepetition", 4);
        KyReference<KyDBCSignal> level(new KyDBCSignal(database->nextObjectID(), status.data(), QStringLiteral("Level")));
        level->setStartBit(7);
        level->setNumberOfBits(8);
        level->toggleByteOrder(false);
        level->setFactor(0.5);
        status->addSignalUnordered(level);
        database->addMessage(status);
        database->setTranslator(new KyFlexRayIdTranslator());
        m_sources[1]->attachDBC(database);

        // A database component that sends through source 0 only.
        const QString dbcPath = m_dir->filePath(QStringLiteral("cluster.dbc"));
        {
            QFile f(dbcPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n");
        }
        KyReference<KyDBCComponent> component(
            KyDBCComponentFactory::instance()->createFromFile(m_project.data(), dbcPath, QString()));
        auto* sae = qobject_cast<KySAEDBCComponent*>(component.data());
        QVERIFY(sae);
        m_project->addDBC(sae);
        QVERIFY(sae->setProperty("saeSources", QVariantList{0}));
        QCOMPARE(sae->getAttachedSourceList().size(), 1);

        KyReference<KyQueue> at0(m_sources[0]->acquireDataQeue());
        KyReference<KyQueue> at1(m_sources[1]->acquireDataQeue());
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Armed; }, 3000));
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));

        QCOMPARE(run(QStringLiteral("source[0].scheduleTx(1, 4, 5, [0x2a, 2, 3, 4]);"
                                    "source[0].send(1, 70, [9, 8, 7, 6]);"
                                    "'done'")),
                 QStringLiteral("done"));
        // At least 400 ms of traffic and ten data frames of slot 5: the
        // cluster's thread skips the cycles it comes too late for, so on a
        // loaded machine 400 ms can hold fewer of them.
        QList<KyReference<KyFlexRayFrameData>> got1 = collect(at1, 400);
        const int early = dataFrames(got1, 5).size();
        if (early < 10)
            got1 += collectData(at1, 5, 10 - early, 30000);
        QCOMPARE(run(QStringLiteral("source[0].stopTx(1, 4, 5); 'done'")), QStringLiteral("done"));
        QVERIFY2(failures().isEmpty(), qPrintable(failures().join('\n')));
        // Slot 5 carries data only in cycles 1 mod 4, null frames between;
        // after stopTx it is silent.
        QVERIFY(collectUntilQuiet(at1, 5, 30, &got1));
        QList<KyReference<KyFlexRayFrameData>> got0 = collect(at0, 100);
        int nulls = 0;
        const QStringList slot5 = dataFrames(got1, 5, &nulls);
        QVERIFY2(slot5.size() >= 10, qPrintable(slot5.join(' ')));
        for (const QString& s : slot5) {
            QCOMPARE(s.section(':', 0, 0).toInt() % 4, 1);
            QCOMPARE(s.section(':', 1), QStringLiteral("42"));
        }
        QVERIFY(nulls >= 2 * slot5.size());
        // The minislot frame once, on both; the sender sees its own with 0x40.
        QCOMPARE(dataFrames(got1, 70).size(), 1);
        KyReference<KyFlexRayFrameData> once;
        for (const auto& f : got1) {
            if (f->getId() == 70)
                once = f;
        }
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(once->data()), int(once->size())),
                 QByteArray::fromHex("09080706"));
        QCOMPARE(once->getFlags() & Transmitted, 0u);
        int ownMinislot = 0;
        for (const auto& f : got0) {
            if (f->getId() == 70 && (f->getFlags() & Transmitted))
                ++ownMinislot;
        }
        QCOMPARE(ownMinislot, 1);

        // Source 1 decodes slot 5 with the database.
        KyReference<KyFlexRayFrameData> withData;
        for (const auto& f : got1) {
            if (f->getId() == 5 && !(f->getFlags() & NullFrame))
                withData = f;
        }
        QCOMPARE(m_sources[1]->getAttachedDBCList().size(), 1);
        const KyReference<KyDBCMessage> found = database->getMessage(withData.data());
        QVERIFY(found);
        QCOMPARE(found->getName(), QStringLiteral("Status"));
        KyDBCSignalValueList values = found->createValueList();
        QVERIFY(found->parse(values, withData.data()));
        QCOMPARE(values.at(0)->getValue(), 21.0);

        // The database component schedules and stops slot 6 on the cluster.
        sae->scheduleTx(2, 4, 6, {0x11, 0x22, 0x33, 0x44}, 100);
        QStringList slot6 = dataFrames(collectData(at1, 6, 5), 6);
        QVERIFY2(slot6.size() >= 5, qPrintable(slot6.join(' ')));
        for (const QString& s : slot6)
            QCOMPARE(s, QStringLiteral("%1:17").arg(s.section(':', 0, 0).toInt() / 4 * 4 + 2));
        sae->stopTx(2, 4, 6);
        QList<KyReference<KyFlexRayFrameData>> afterStop;
        QVERIFY(collectUntilQuiet(at1, 6, 30, &afterStop));
        QVERIFY2(failures().isEmpty(), qPrintable(failures().join('\n')));

        // The session: one frg log per source, read with struct.
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (seekDone.isEmpty())
            seekDone.wait(3000);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);
        QString logs[2];
        KyReference<KyLogDataFile> log1;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
            for (int i = 0; i < 2; ++i) {
                if (f->getSource().data() == m_sources[i].data()) {
                    logs[i] = f->getPathAndFileName();
                    if (i == 1)
                        log1 = f;
                }
            }
        }
        QVERIFY(logs[1].endsWith(QLatin1String(".frg")));
        const QJsonObject frg1 = kyPythonReadFRG(logs[1]);
        const QJsonObject frg0 = kyPythonReadFRG(logs[0]);
        QCOMPARE(frg1.value("header").toString(), QStringLiteral("Pelkora FlexRay data log"));
        const QJsonArray records1 = frg1.value("records").toArray();
        QVERIFY(records1.size() > 150);
        int minislotRecords = 0, ownRecords = 0;
        qint64 minislotTime = -1;
        for (const QJsonValue& v : records1) {
            const QJsonObject r = v.toObject();
            if (r.value("slot").toInt() == 70) {
                ++minislotRecords;
                minislotTime = qint64(r.value("time").toDouble());
                QCOMPARE(r.value("length").toInt(), 4);
                QCOMPARE(r.value("data").toArray().at(0).toInt(), 9);
            }
        }
        for (const QJsonValue& v : frg0.value("records").toArray()) {
            if (quint32(v.toObject().value("flags").toDouble()) & Transmitted)
                ++ownRecords;
        }
        QCOMPARE(minislotRecords, 1);
        QVERIFY(ownRecords > slot5.size());

        // CSV export of source 1's log, read back with python3's csv.
        KyExporter* exporter = nullptr;
        for (const KyReference<KyExporter>& e : m_sources[1]->exporters()) {
            if (e->getObjectText() == QLatin1String("Export to CSV"))
                exporter = e.data();
        }
        QVERIFY(exporter);
        const QString csvPath = m_dir->filePath(QStringLiteral("source1.csv"));
        exporter->exportLogFile(log1.data(), csvPath);
        QCoreApplication::processEvents();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "rows = list(csv.reader(open(sys.argv[1], newline=''), delimiter=';'))\n"
                                     "print(json.dumps({'header': rows[0], 'count': len(rows) - 1,\n"
                                     "  'minislot': [r for r in rows[1:] if r[3] == '70']}))\n"),
                      csvPath});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QJsonObject csv = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        QCOMPARE(csv.value("header").toArray().size(), 260);
        QCOMPARE(csv.value("header").toArray().at(3).toString(), QStringLiteral("SlotID"));
        // One line per record: a frame in flight at the record start is not
        // stored, so every record in the file lies at or after time zero.
        QCOMPARE(csv.value("count").toInt(), records1.size());
        QVERIFY(records1.first().toObject().value("time").toDouble() >= 0);
        const QJsonArray row = csv.value("minislot").toArray().at(0).toArray();
        QCOMPARE(row.size(), 10);
        QCOMPARE(row.at(0).toString().toLongLong(), minislotTime);
        QCOMPARE(row.at(5).toString(), QStringLiteral("4"));
        QCOMPARE(row.at(6).toString(), QStringLiteral("9"));
        QCOMPARE(row.at(9).toString(), QStringLiteral("6"));

        // Play back: source 1 replays its frames; then seek to the minislot
        // frame and play on from it.
        while (KyReference<KyRefCountingObjBase>::adopt(at1->get(0))) {
        }
        QVERIFY(m_project->playSession(session));
        const QList<KyReference<KyFlexRayFrameData>> replayed = collect(at1, 1500);
        QCOMPARE(dataFrames(replayed, 70).size(), 1);
        QCOMPARE(dataFrames(replayed, 5), slot5);
        m_project->stop();
        for (auto& s : m_sources)
            s->waitForIdle();

        seekDone.clear();
        QVERIFY(m_project->seekToPositionForSession(session, minislotTime - 1));
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));
        while (KyReference<KyRefCountingObjBase>::adopt(at1->get(0))) {
        }
        QVERIFY(m_project->playSession(session));
        const QList<KyReference<KyFlexRayFrameData>> afterSeek = collect(at1, 1500);
        QVERIFY(!afterSeek.isEmpty());
        QCOMPARE(afterSeek.first()->getId(), 70u);
        QVERIFY(afterSeek.first()->getTimeStampInUs() >= minislotTime - 1);
    }
};

QTEST_MAIN(TestKyFlexRayE2E)
#include "tst_kyflexraye2e.moc"
