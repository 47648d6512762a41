#include <QtTest/QtTest>

#include "kyattachcansourcedialog.h"
#include "kycantestsqlitelog.h"
#include "kyiso15765source_p.h"
#include "kyisotptestfixture.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestrecording.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtXml/QDomDocument>

#include <thread>

// The ISO-TP source around its engine: the SQLite log it records (read back
// with SQLite), playback with and without "Filter TP messages", seek,
// regeneration from the CAN log, the project-file element and the "Attach
// to CAN source" dialog.
class TestKyISO15765Log : public KyIsoTpTestFixture
{
    Q_OBJECT

    // Rows of the source's database in the current session, as text.
    QStringList storedRows(const char* columns = "can_id, ext_address, pci, hex(data), flags, annotation")
    {
        const QString path = logPath(m_iso.data());
        bool opened = false;
        const QStringList rows = kyTestLogRows(path, columns, &opened);
        return opened ? rows : QStringList{QStringLiteral("cannot open ") + path};
    }

    QStringList indexes() { return kyTestLogIndexes(logPath(m_iso.data())); }

    QString logPath(KyDataSource* source)
    {
        const KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source);
        return file ? file->getPathAndFileName() : QString();
    }

    // Records: a single frame, a frame of unknown type and an 8-byte message.
    void recordSession()
    {
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        for (const char* f : {"7e0: 02 10 03", "7e0: 41 02 03", "7e0: 10 08 00 01 02 03 04 05",
                              "7e8: 30 00 00 00 00 00 00 00", "7e0: 21 06 07 ff ff ff ff ff"})
            peerSend(QLatin1String(f));
        QCOMPARE(takeRecords(7).size(), 7);
        QTest::qWait(300);
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (seekDone.isEmpty())
            QVERIFY(seekDone.wait(5000));
    }

    // In time order: a message is stamped after the frame that ended it.
    const QStringList m_expectedRows{"2016|0|0|021003|2|", "2016|0|4|1003|2|", "2016|0|4|410203|262146|",
                                     "2016|0|1|1008000102030405|2|", "2024|0|3|3000000000000000|2|",
                                     "2016|0|2|210607ffffffffff|2|", "2016|0|4|0001020304050607|2|"};

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initIsoTp()); }
    void cleanup() { cleanupIsoTp(); }

    // Every recognised frame and every message is one row; a raw frame whose
    // PCI nibble is 4 keeps that type but carries 0x40000.
    void storedRowsReadBack()
    {
        recordSession();
        QCOMPARE(storedRows(), m_expectedRows);
        const QStringList names = indexes();
        QVERIFY2(names.contains("can_id_i") && names.contains("pci_i"), qPrintable(names.join(',')));
        for (const char* plain : {"ext_address_i", "data_i", "flags_i", "annotation_i"})
            QVERIFY(!names.contains(QLatin1String(plain)));
    }

    // What was queued for storing when the recording stops is in the log,
    // also when the store thread is held up (a slow disk: another
    // connection holds the write lock for a while).
    void rowsQueuedAtStopAreStored()
    {
        m_iso->setUseISO15765AddressMapping(true);
        QVERIFY(arm());
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        const QString path = logPath(m_iso.data());
        QVERIFY(!path.isEmpty());
        QSemaphore locked, release;
        std::thread holder([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                db.setDatabaseName(path);
                QSqlQuery begin(db);
                if (db.open())
                    begin.exec(QStringLiteral("BEGIN IMMEDIATE"));
                locked.release();
                release.tryAcquire(1, 600);
                db.rollback();
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        locked.acquire();
        for (const char* f : {"7e0: 02 10 03", "7e0: 41 02 03", "7e0: 10 08 00 01 02 03 04 05",
                              "7e8: 30 00 00 00 00 00 00 00", "7e0: 21 06 07 ff ff ff ff ff"})
            peerSend(QLatin1String(f));
        const int taken = takeRecords(7).size();
        m_project->stop();
        release.release();
        holder.join();
        QCOMPARE(taken, 7);
        QCOMPARE(storedRows(), m_expectedRows);
    }

    // Playback: with the filter only the two messages, never the unknown
    // frame; without it every row.
    void playback_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<QStringList>("records");
        QTest::newRow("filter TP messages") << true
                                            << QStringList{"Mf1>01/0 10 03", "Mf1>01/0 00 01 02 03 04 05 06 07"};
        QTest::newRow("every row") << false
                                   << QStringList{"F0 02 10 03", "Mf1>01/0 10 03", "F4 41 02 03",
                                                  "F1 10 08 00 01 02 03 04 05", "F3 30 00 00 00 00 00 00 00",
                                                  "F2 21 06 07 ff ff ff ff ff", "Mf1>01/0 00 01 02 03 04 05 06 07"};
    }

    void playback()
    {
        QFETCH(bool, filter);
        QFETCH(QStringList, records);
        recordSession();
        while (m_records->get(0))
            ;
        m_iso->setFilterTPMessages(filter);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        QCOMPARE(takeRecords(records.size(), 5000), records);
        QCOMPARE(takeRecords(1, 300), QStringList());
    }

    // A seek positions on the stored rows and derives the addressing with
    // the 15765-3 map, rebuilt at the seek.
    void seek()
    {
        recordSession();
        m_iso->setFilterTPMessages(true);
        m_iso->getPrivate()->addressMap.clear();
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(m_project->seekToPositionForSession(session, session->getEndTimeInUs()));
        if (seekDone.isEmpty())
            QVERIFY(seekDone.wait(5000));
        const KyReference<KyData> last = m_iso->getData(0);
        QVERIFY(last);
        auto* r = static_cast<KyISO15765FrameData*>(last.data());
        QCOMPARE(recordText(r), QStringLiteral("Mf1>01/0 00 01 02 03 04 05 06 07"));
        QCOMPARE(recordText(static_cast<KyISO15765FrameData*>(m_iso->getData(-1).data())),
                 QStringLiteral("Mf1>01/0 10 03"));
    }

    // Regeneration from the CAN source's log gives the same rows.
    void regeneration()
    {
        recordSession();
        const QString path = logPath(m_iso.data());
        QVERIFY(QFile::remove(path));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        QList<QAction*> actions = m_iso->actions(nullptr);
        QCOMPARE(actions.first()->text(), QStringLiteral("Regenerate metadata ..."));
        actions.first()->trigger();
        QVERIFY(QFile::exists(path));
        QCOMPARE(storedRows(), m_expectedRows);
        qDeleteAll(actions);
    }

    void projectElement()
    {
        m_iso->setMode(1);
        m_iso->setAddressMode(3);
        m_iso->setNodeAddress(0x33);
        m_iso->setExtendedAddress(0x155); // low 8 bits kept
        m_iso->setFcBlockSize(8);
        m_iso->setFilterTPMessages(false);
        m_iso->setUseISO15765AddressMapping(true);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("source"));
        m_iso->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("iso15765-tp"));
        QCOMPARE(e.attribute("can_source_id"), QString::number(m_source->getObjectID()));
        QCOMPARE(e.attribute("ext_address"), QStringLiteral("85"));
        QCOMPARE(e.attribute("address_mode"), QStringLiteral("3"));

        KyReference<KyDataSource> loaded(KySourceFactory::instance()->getDescriptorByName("iso15765-tp")->load(
            m_project.data(), e));
        auto* iso = qobject_cast<KyISO15765Source*>(loaded.data());
        QVERIFY(iso);
        QCOMPARE(iso->getCANSource().data(), m_source.data());
        QCOMPARE(iso->getMode(), 1);
        QCOMPARE(iso->getAddressMode(), 3);
        QCOMPARE(iso->getNodeAddress(), 0x33);
        QCOMPARE(iso->getExtendedAddress(), 0x55);
        QCOMPARE(iso->getFcBlockSize(), 8);
        QCOMPARE(iso->getFilterTPMessages(), false);
        QCOMPARE(iso->getUseISO15765AddressMapping(), true);
        QCOMPARE(iso->getObjectText(), QStringLiteral("ISO15765->") + m_source->getDisplayText());

        // An id that names no source leaves the source unbound: prepare fails.
        e.setAttribute(QStringLiteral("can_source_id"), QStringLiteral("4711"));
        e.setAttribute(QStringLiteral("address_mode"), QStringLiteral("2"));
        KyReference<KyDataSource> orphan(
            KySourceFactory::instance()->getDescriptorByName("iso15765-tp")->load(m_project.data(), e));
        auto* unbound = qobject_cast<KyISO15765Source*>(orphan.data());
        QVERIFY(!unbound->getCANSource());
        QCOMPARE(unbound->getDisplayText(), QStringLiteral("----"));
        QCOMPARE(unbound->getCanFrameMode(), 1);
        QVERIFY(!unbound->prepare(nullptr));
        unbound->stop();
    }

    // The CAN source is the ISO-TP source's parent: removing it from the
    // project removes the ISO-TP source first, so none stays bound to it.
    void removedWithItsCANSource()
    {
        QCOMPARE(m_iso->getParentSource().data(), static_cast<KySource*>(m_source.data()));
        QStringList removed;
        const QMetaObject::Connection c = connect(m_project.data(), &KyProject::componentRemoved, this,
            [&removed](KyComponent* component) { removed << QString::fromLatin1(component->metaObject()->className()); });
        m_project->removeDataSource(m_source.data());
        disconnect(c);
        QCOMPARE(removed, (QStringList{"KyISO15765Source", "KyCANSource"}));
        QVERIFY(!m_project->getDataSourceList().contains(KyReference<KySource>(m_iso.data())));
    }

    void attachDialog()
    {
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName("iso15765-tp");
        QVERIFY(descriptor);
        KyTestDialogRunner runner;
        QString listed;
        runner.answers << [&listed](QDialog* d) {
            auto* box = d->findChild<QComboBox*>(QStringLiteral("canSourceComboBox"));
            listed = box ? box->itemText(0) + QString::number(box->count()) : QString();
            return int(QDialog::Accepted);
        };
        KyReference<KyDataSource> made(descriptor->create(m_project.data(), nullptr));
        QCOMPARE(runner.titles, QStringList{"Attach to CAN source"});
        QCOMPARE(runner.objectNames, QStringList{"NewJ1939SourceDialog"});
        QCOMPARE(listed, m_source->getObjectText() + QStringLiteral("1"));
        QCOMPARE(qobject_cast<KyISO15765Source*>(made.data())->getCANSource().data(), m_source.data());
        // Cancelled: none.
        QVERIFY(!descriptor->create(m_project.data(), nullptr));

        // A project without CAN sources says so and makes none.
        QTemporaryDir dir;
        KyReference<KyTestProject> empty(new KyTestProject(QStringLiteral("E"), dir.path()));
        KyTestDialogProvider dialogs;
        QVERIFY(!descriptor->create(empty.data(), nullptr));
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("No CAN sources in the project"));
        QCOMPARE(runner.titles.size(), 2);
    }
};

QTEST_MAIN(TestKyISO15765Log)
#include "tst_kyiso15765log.moc"
