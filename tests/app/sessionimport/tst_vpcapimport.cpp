// The VPcap import, run from the session tree's entries ("Import ViGEM
// VPcap" on the root, its sub-menu on a session) with the file dialog and
// the "Abort Import" progress dialog answered through the dialog seams.
// Captures are written by scapy; the CAN records come back through the ASC
// export and python-can's ASCReader, the FlexRay records through the FlexRay
// source's log reader.
#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kyflexrayframedata.h"
#include "kyexporter.h"
#include "kyflexraysource.h"
#include "kyglobalimporterfactory.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessionexporttoasc.h"
#include "kysessiontreeitem.h"
#include "kysessiontreewidget.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kyvectordbccomponent.h"
#include "kyvpcapimporter.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <memory>

namespace {

QAction* findAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// Notes the value a progress dialog shows when it is closed (its close
// resets it).
class CloseWatch : public QObject
{
public:
    bool closed = false;
    int value = -1;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Close && !closed) {
            closed = true;
            value = static_cast<QProgressDialog*>(object)->value();
        }
        return false;
    }
};

// Exposes the FlexRay source's log reader.
class FlexRayLogReader : public KyFlexRaySource
{
public:
    explicit FlexRayLogReader(KyProject* project) : KyFlexRaySource(nullptr, -1, project) {}
    using KyFlexRaySource::readFrame;

protected:
    ~FlexRayLogReader() override = default;
};

} // namespace

class TestVPcapImport : public QObject
{
    Q_OBJECT

    // What the progress dialog showed.
    struct DialogSeen
    {
        QString label;
        QString cancelText;
        int valueWhenClosed = -1;
        bool modal = false;
    };

    QString fixture(const QStringList& arguments)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{kyTestSourceDir() + QStringLiteral("/app/sessionimport/vpcap_fixture.py")} + arguments);
        if (!python.waitForFinished(120000) || python.exitCode() != 0) {
            qWarning("%s", python.readAllStandardError().constData());
            return QStringLiteral("failed");
        }
        return QString::fromUtf8(python.readAllStandardOutput().trimmed());
    }

    // Writes the packets of a fixture expression to NAME.vpcap; the CAN
    // frames written go to NAME.json.
    QString capture(const QString& name, const QString& packets)
    {
        const QString path = m_dir->filePath(name + QStringLiteral(".vpcap"));
        if (fixture({"capture", path, packets, m_dir->filePath(name + QStringLiteral(".json"))}) == "failed")
            return {};
        return path;
    }

    // Answers the progress dialog as its exec() would: shown until the
    // import closes it; abortAt >= 0 presses "Abort Import" once the value
    // reaches it. Not shown: the import's close is seen by its event.
    void answerProgress(int abortAt = -1)
    {
        // One runner at a time: each restores the handler it found.
        m_runner.reset();
        m_runner.reset(new KyTestDialogRunner);
        m_runner->answers << [this, abortAt](QDialog* d) {
            auto* dialog = qobject_cast<QProgressDialog*>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            m_seen.label = dialog->labelText();
            if (auto* button = dialog->findChild<QPushButton*>())
                m_seen.cancelText = button->text();
            m_seen.modal = dialog->windowModality() == Qt::WindowModal;
            CloseWatch watch;
            dialog->installEventFilter(&watch);
            QElapsedTimer timer;
            timer.start();
            bool aborted = false;
            while (!watch.closed && timer.elapsed() < 60000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (abortAt >= 0 && !aborted && dialog->value() >= abortAt) {
                    aborted = true;
                    dialog->findChild<QPushButton*>()->click();
                }
            }
            dialog->removeEventFilter(&watch);
            m_seen.valueWhenClosed = watch.value;
            return int(QDialog::Rejected);
        };
    }

    // The root's "Import ViGEM VPcap" with path chosen in the file dialog.
    void importFromRoot(const QString& path, int abortAt = -1)
    {
        answerProgress(abortAt);
        m_dialogs->fileAnswers << QStringList{path};
        QAction* entry = nullptr;
        for (QAction* a : m_tree->rootItem()->actions()) {
            if (a->text() == QLatin1String("Import ViGEM VPcap"))
                entry = a;
        }
        QVERIFY(entry);
        entry->trigger();
    }

    // The session's "Import ViGEM VPcap" sub-menu entry.
    void importIntoSession(KySession* session, const QString& entryText, const QString& path)
    {
        answerProgress();
        m_tree->expandAll();
        KySessionTreeItem* item = nullptr;
        for (KySessionTreeItem* i : m_tree->itemsFor(session))
            item = i;
        QVERIFY(item);
        m_tree->setCurrentItem(item);
        std::unique_ptr<QMenu> menu(m_tree->createContextMenu(m_tree->visualItemRect(item).center()));
        QVERIFY(menu);
        QMenu* sub = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->menu() && a->text() == QLatin1String("Import ViGEM VPcap"))
                sub = a->menu();
        }
        QVERIFY(sub);
        QAction* entry = findAction(sub, entryText);
        QVERIFY2(entry, qPrintable(entryText));
        m_dialogs->fileAnswers << QStringList{path};
        entry->trigger();
    }

    // Every record of the session's logs: CAN as "C<device> <id> f<flags>
    // <data> t<time> d<device time>", FlexRay as "F<device> <slot> c<cycle>
    // f<flags> <payload> t<time> d<event time>".
    QStringList records(KySession* session)
    {
        QStringList out;
        if (!session)
            return out;
        KyReference<FlexRayLogReader> reader(new FlexRayLogReader(m_project.data()));
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            QFile f(file->getPathAndFileName());
            if (!f.open(QIODevice::ReadOnly))
                continue;
            QDataStream s(&f);
            s.setByteOrder(QDataStream::BigEndian);
            quint64 magic = 0;
            QString header;
            s >> magic >> header;
            const bool flexRay = file->getSuffix() == QLatin1String("frg");
            const int device = file->getSource()->property("device").toInt();
            if (magic != (flexRay ? KyFlexRaySource::LogMagic : KyCANSource::LogMagic)
                || header != QStringLiteral("Pelkora %1 log, imported from VPcap log - %2")
                                 .arg(flexRay ? "FlexRay" : "CAN", m_lastPath)) {
                out << QStringLiteral("bad header ") + header;
                continue;
            }
            while (!s.atEnd()) {
                if (flexRay) {
                    const KyReference<KyData> r = reader->readFrame(s);
                    auto* fr = static_cast<KyFlexRayFrameData*>(r.data());
                    if (!fr)
                        break;
                    out << QStringLiteral("F%1 %2 c%3 f%4 %5 t%6 d%7")
                               .arg(device)
                               .arg(fr->getId(), 0, 16)
                               .arg(fr->getCycleCount())
                               .arg(fr->getFlags(), 0, 16)
                               .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(fr->data()),
                                                                   int(fr->size()))
                                                            .toHex()))
                               .arg(fr->getTimeStampInUs())
                               .arg(fr->getEventTimeInUs());
                } else {
                    const KyReference<KyCANFrameData> c(KyCANFrameData::read(s));
                    if (!c)
                        break;
                    out << QStringLiteral("C%1 %2 f%3 %4 t%5 d%6")
                               .arg(device)
                               .arg(c->getId(), 0, 16)
                               .arg(c->getFlags(), 0, 16)
                               .arg(QString::fromLatin1(
                                   QByteArray(reinterpret_cast<const char*>(c->data()), int(c->size())).toHex()))
                               .arg(c->getTimeStampInUs())
                               .arg(c->getDeviceTimeStampInUs());
                }
            }
        }
        return out;
    }

    KySession* lastSession() const
    {
        const auto sessions = m_project->getAllSessionList();
        return sessions.isEmpty() ? nullptr : sessions.last().data();
    }

    QStringList sourceTexts() const
    {
        QStringList out;
        for (const KyReference<KySource>& s : m_project->getDataSourceList())
            out << QStringLiteral("%1:%2").arg(s->metaObject()->className()).arg(s->property("device").toInt());
        return out;
    }

    // The project log of the import: without the project's prefix and the
    // lines of extensions loaded for new sources.
    QStringList importLog() const
    {
        QStringList out;
        for (QString line : m_log) {
            if (line.contains(QLatin1String(" extension ...")))
                continue;
            if (line.startsWith(QLatin1String("(P) ")))
                line.remove(0, 4);
            out << line;
        }
        return out;
    }

    QString importedPath(const QString& name, const QString& packets)
    {
        m_lastPath = capture(name, packets);
        return m_lastPath;
    }

private slots:
    void initTestCase()
    {
        // As the main window does.
        KyGlobalImporterFactory::instance()->addImporter(KyReference<KyGlobalImporter>(new KyVPcapImporter));
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->filePath(QStringLiteral("settings"))));
        m_dialogs.reset(new KyTestDialogProvider);
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("P"), m_dir->filePath("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_tree.reset(new KySessionTreeWidget);
        m_tree->resize(600, 900);
        m_tree->setProject(m_project.data());
        m_seen = DialogSeen();
    }

    void cleanup()
    {
        m_tree.reset();
        m_runner.reset();
        m_project.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
        m_log.clear();
    }

    // Decoding into a new session; no source in the project, so channel c
    // gets a new source of device index = sources made before it.
    void decode_data()
    {
        QTest::addColumn<QString>("packets");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("warning");
        QTest::newRow("time base, standard identifier 0x48D")
            << "[raw(header(1, 1, 1)+b'\\x12\\x34\\x08'+bytes(range(1, 9)), t=1700000000.25),"
               " raw(header(1, 1, 1)+b'\\x12\\x34\\x01\\xff', t=1700000002.000001)]"
            << QStringList{"C0 48d f2 0102030405060708 t250000 d1700000000250000",
                           "C0 48d f2 ff t2000001 d1700000002000001"}
            << QString();
        QTest::newRow("DLC 12 gives 8 bytes")
            << "[raw(header(1, 1, 0)+b'\\x12\\x34\\x0c'+bytes(range(1, 13)), t=1700000000.25)]"
            << QStringList{"C0 48d f2 0102030405060708 t250000 d1700000000250000"} << QString();
        QTest::newRow("extended identifier")
            << "[can_ext(0x1abcdef5, b'xy', t=1700000000.5)]"
            << QStringList{"C0 1abcdef5 f4 7879 t500000 d1700000000500000"} << QString();
        QTest::newRow("error bit: error frame or nothing")
            << "[can_err(b0=0x00, t=1700000000.1), can_err(b0=0x02, t=1700000000.2)]"
            << QStringList{"C0 0 f20  t200000 d1700000000200000"} << QString();
        // The length field counts 16-bit words.
        QTest::newRow("FlexRay frame")
            << "[flexray(0x5a5, 42, bytes(range(1, 9)), words=4, bits=0x78, t=1700000000.25)]"
            << QStringList{"F0 5a5 c42 f17 0102030405060708 t250000 d1700000000250000"} << QString();
        QTest::newRow("FlexRay versions 0 and 2, payload cut by the capture")
            << "[flexray(1, 1, b'ab', vers=0, t=1.0), flexray(2, 2, b'cd', vers=2, t=1.1),"
               " flexray(3, 3, bytes(20), t=1.2, caplen=12+5+6)]"
            << QStringList{"F0 1 c1 f0 6162 t0 d1000000", "F0 3 c3 f0 000000000000 t200000 d1200000"} << QString();
        QTest::newRow("other classes, versions and first byte 0")
            << "[raw(header(2, 1)+bytes(10), t=5.0), raw(header(1, 2)+b'\\x12\\x34\\x00', t=5.1),"
               " raw(b'\\x00'+header(1, 1)[1:]+b'\\x12\\x34\\x00', t=5.2), raw(b'\\x01\\x01\\x00', t=5.3),"
               " can_std(0x10, b'', t=5.4)]"
            << QStringList{"C0 10 f2  t400000 d5400000"} << QString();
        QTest::newRow("packets cut short: header, identifier, data, FlexRay header")
            << "[can_std(0x100, b'12345678', t=9.0, caplen=8, record=False),"
               " can_ext(0x100, b'1', t=9.1, caplen=12+4, record=False),"
               " can_std(0x100, b'12345678', t=9.2, caplen=12+3+5, record=False),"
               " flexray(7, 1, b'ab', t=9.3, caplen=12+4), can_std(0x101, b'ok', t=9.4)]"
            << QStringList{"C0 101 f2 6f6b t400000 d9400000"}
            << "WARNING: 4 of 5 packets in %1 were too short for their frame and were skipped";
    }
    void decode()
    {
        QFETCH(QString, packets);
        QFETCH(QStringList, expected);
        QFETCH(QString, warning);
        const QString path = importedPath(QStringLiteral("d"), packets);
        QVERIFY(!path.isEmpty());
        importFromRoot(path);
        QCOMPARE(records(lastSession()), expected);
        if (warning.isEmpty())
            QCOMPARE(importLog(), QStringList());
        else
            QCOMPARE(importLog(), QStringList{warning.arg(path)});
        QCOMPARE(m_seen.label, QStringLiteral("Importing VPcap data from %1...").arg(path));
        QCOMPARE(m_seen.cancelText, QStringLiteral("Abort Import"));
        QVERIFY(m_seen.modal);
        QCOMPARE(m_seen.valueWhenClosed, 100);
        QCOMPARE(m_settings->getString(QStringLiteral("SessionImportVPcapDirectory")), m_dir->path());
    }

    // Times count from the first packet's whole second; the session ends
    // with the latest packet, also when the capture's times go back.
    void timeBase_data()
    {
        QTest::addColumn<QString>("packets");
        QTest::newRow("in order") << "[can_std(1, b'', t=1700000000.25), can_std(2, b'', t=1700000003.75)]";
        QTest::newRow("last packet earlier")
            << "[can_std(1, b'', t=1700000000.25), can_std(2, b'', t=1700000003.75), can_std(3, b'', t=1699999999.5)]";
    }
    void timeBase()
    {
        QFETCH(QString, packets);
        const QString path = importedPath("t", packets);
        importFromRoot(path);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getStartDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
        QCOMPARE(session->getEndTimeInUs(), 3750000);
        QCOMPARE(session->getRecordedEndTimeInUs(), 3750000);
        QVERIFY2(importLog().isEmpty(), qPrintable(importLog().join('\n')));
    }

    // A capture cut in the middle of a packet: what comes before is
    // imported, and the log says how far the import read.
    void damagedCapture()
    {
        const QString path = importedPath("d", "[can_std(i, b'x', t=1700000000 + i * 0.01) for i in range(10)]");
        QFile file(path);
        // 24 bytes of file header, 32 per packet (16 record header, 12 VPcap
        // header, 3 frame header, 1 data byte): 6 whole packets and a part.
        QCOMPARE(file.size(), 24 + 10 * 32);
        QVERIFY(file.resize(24 + 6 * 32 + 20));
        importFromRoot(path);
        QCOMPARE(records(lastSession()).size(), 6);
        const QStringList log = importLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.at(0).startsWith(QStringLiteral("ERROR: failed to read packet from VPcap file %1 after 6 packets (")
                                          .arg(path))
                     && log.at(0).endsWith(QStringLiteral("); the rest of the file is unreadable")),
                 qPrintable(log.at(0)));
    }

    // In a new session CAN channel 1 goes to the project's device 0; channel
    // 0 wants device -1 and gets a new source; FlexRay channels go by
    // position in the project's FlexRay list.
    void channelMapping()
    {
        KyReference<KyCANSource> can(new KyCANSource(nullptr, 0, m_project.data()));
        can->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(can.data());
        KyReference<KyFlexRaySource> flexRay(new KyFlexRaySource(nullptr, 0, m_project.data()));
        flexRay->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(flexRay.data());
        const QString path = importedPath(
            "m", "[can_std(1, b'a', ch=1), can_std(2, b'b', ch=0), flexray(3, 0, b'cd', ch=1), flexray(4, 0, b'ef', ch=0),"
                 " can_std(5, b'c', ch=1)]");
        importFromRoot(path);
        QCOMPARE(sourceTexts(), (QStringList{"KyCANSource:0", "KyFlexRaySource:0", "KyCANSource:1",
                                             "KyFlexRaySource:2"}));
        KySession* session = lastSession();
        QVERIFY(session);
        QStringList owners;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
            owners << f->getSuffix() + QString::number(f->getSource()->property("device").toInt());
        // Channel order, CAN before FlexRay.
        QCOMPARE(owners, (QStringList{"clg1", "frg0", "clg0", "frg2"}));
        QCOMPARE(records(session).filter(QStringLiteral("C0 ")).size(), 2);
        QCOMPARE(session->getLogDataFileList().at(2)->getSource().data(), can.data());
        QCOMPARE(session->getLogDataFileList().at(1)->getSource().data(), flexRay.data());
    }

    // Into an existing session: always new sources; to a chosen source: its
    // device index moves the channels.
    void intoSession_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<QStringList>("logs");
        QTest::newRow("to new CAN source") << "To new CAN source"
                                           << QStringList{"KyCANSource:0", "KyCANSource:2", "KyCANSource:2", "KyCANSource:3"}
                                           << QStringList{"clg2", "clg3"};
        QTest::newRow("to the source of device 2") << "target"
                                                   << QStringList{"KyCANSource:0", "KyCANSource:2", "KyCANSource:2"}
                                                   << QStringList{"clg2", "clg2"};
    }
    void intoSession()
    {
        QFETCH(QString, entry);
        QFETCH(QStringList, sources);
        QFETCH(QStringList, logs);
        KyReference<KyCANSource> zero(new KyCANSource(nullptr, 0, m_project.data()));
        zero->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(zero.data());
        KyReference<KyCANSource> two(new KyCANSource(nullptr, 2, m_project.data()));
        two->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(two.data());
        KyReference<KySession> session = kyMakeTestSession(m_project.data(), "s", {});
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000);
        session->setStartDateTime(start);
        m_project->addNewSession(session);
        const QString path = importedPath("s", "[can_std(1, b'a', ch=0), can_std(2, b'b', ch=1)]");
        importIntoSession(session.data(), entry == "target" ? QStringLiteral("To  ") + two->getDisplayText() : entry,
                          path);
        QCOMPARE(sourceTexts(), sources);
        QStringList owners;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
            owners << f->getSuffix() + QString::number(f->getSource()->property("device").toInt());
        QCOMPARE(owners, logs);
        QCOMPARE(m_project->getAllSessionList().size(), 1);
        QCOMPARE(records(session.data()).size(), 2);
    }

    // Nothing to import: no session, no source; an existing session keeps
    // its start.
    void nothingImported_data()
    {
        QTest::addColumn<QString>("packets");
        QTest::addColumn<bool>("missing");
        QTest::newRow("empty capture") << "[]" << false;
        QTest::newRow("no CAN or FlexRay packet") << "[raw(header(6, 1)+bytes(40))]" << false;
        QTest::newRow("missing file") << "[]" << true;
    }
    void nothingImported()
    {
        QFETCH(QString, packets);
        QFETCH(bool, missing);
        QString path = importedPath("e", packets);
        if (missing)
            path = m_lastPath = m_dir->filePath(QStringLiteral("missing.vpcap"));
        importFromRoot(path);
        QCOMPARE(m_project->getAllSessionList().size(), 0);
        QCOMPARE(m_project->getDataSourceList().size(), 0);
        QCOMPARE(importLog(), missing ? QStringList{QStringLiteral("Failed to open file %1").arg(path)} : QStringList());
        QCOMPARE(QDir(m_project->getRecordDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());

        KyReference<KySession> session = kyMakeTestSession(m_project.data(), "s", {});
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1600000000);
        session->setStartDateTime(start);
        m_project->addNewSession(session);
        importIntoSession(session.data(), QStringLiteral("To new CAN source"), path);
        QCOMPARE(session->getStartDateTime(), start);
        QCOMPARE(session->getLogDataFileList().size(), 0);
        QCOMPARE(m_project->getDataSourceList().size(), 0);
    }

    // "Abort Import" half-way keeps what was read, as a complete import would.
    void abortHalfWay()
    {
        const QString path =
            importedPath("a", "[can_std(i & 0x7ff, i.to_bytes(4, 'big'), ch=i % 2, t=10 + i * 1e-4) for i in range(200000)]");
        importFromRoot(path, 1);
        const int n = records(lastSession()).size();
        QVERIFY2(n > 0 && n < 200000, qPrintable(QString::number(n)));
        QCOMPARE(m_project->getDataSourceList().size(), 2);
        QVERIFY(m_seen.valueWhenClosed < 100);
    }

    // A channel log that cannot be opened is reported once; the other
    // channels go on and the dialog stays to the end.
    void channelLogNotOpened()
    {
        KyReference<KySession> session = kyMakeTestSession(m_project.data(), "s", {});
        m_project->addNewSession(session);
        // Channel 0 comes first: its source takes the next object id, its log
        // the one after; a directory holds the log's place.
        const quint64 next = m_project->peekNextObjectID();
        QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("project/%1/log_data_ID%2_S%3.clg")
                                                  .arg(session->getSessionSubDirectory())
                                                  .arg(next + 1)
                                                  .arg(next))));
        const QString path =
            importedPath("f", "[can_std(1, b'x', ch=0, t=1 + i * 1e-4) for i in range(3)] +"
                              " [can_std(2, b'y', ch=i % 2, t=2 + i * 1e-4) for i in range(4000)]");
        importIntoSession(session.data(), QStringLiteral("To new CAN source"), path);
        const QStringList log = importLog();
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.at(0).startsWith(QStringLiteral("ERROR: failed to open %1/project/").arg(m_dir->path())),
                 qPrintable(log.at(0)));
        QCOMPARE(records(session.data()).size(), 2000);
        QCOMPARE(m_seen.valueWhenClosed, 100);
    }

    // CAN records come back through the ASC export as scapy wrote them.
    void throughAscExport()
    {
        const QString path = importedPath(
            "x", "[can_std(i % 0x800, bytes((i + k) & 255 for k in range(i % 9)), ch=i % 3, t=1700000000.25 + i * 0.0013)"
                 " for i in range(300)] + [can_ext(0x1234567 + i, b'ext', ch=1, t=1700000001 + i * 0.01) for i in range(20)]"
                 " + [can_err(ch=2, t=1700000002.5)]");
        importFromRoot(path);
        KySession* session = lastSession();
        QVERIFY(session);
        const QString asc = m_dir->filePath(QStringLiteral("x.asc"));
        KyReference<KySessionExport> exporter(new KySessionExportToASC);
        exporter->run(nullptr, m_project.data(), session, asc);
        QCOMPARE(fixture({"asc", asc, m_dir->filePath(QStringLiteral("x.json"))}), QStringLiteral("equal 321"));
    }

    // Packets earlier than the first packet's second lie before time zero;
    // "Export to CSV using DBC" gives their rows the values they carry.
    void earlyFramesThroughDecodedCsv()
    {
        const QString path = importedPath(
            "e", "[can_std(0x100, b'\\x05', t=1700000000.5), can_std(0x100, b'\\x07', t=1699999999.25),"
                 " can_std(0x101, b'\\x03', t=1699999999.75), can_std(0x100, b'\\x09', t=1700000000.75)]");
        importFromRoot(path);
        KySession* session = lastSession();
        QVERIFY(session);
        const KyReference<KyLogDataFile> log = session->getLogFile(0);
        QVERIFY(log);
        const QString dbcPath = m_dir->filePath(QStringLiteral("e.dbc"));
        QFile dbcFile(dbcPath);
        QVERIFY(dbcFile.open(QIODevice::WriteOnly));
        dbcFile.write("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                      "BO_ 256 A: 1 ECU\n SG_ Level : 0|8@1+ (0.5,0) [0|127.5] \"l\" Vector__XXX\n\n"
                      "BO_ 257 B: 1 ECU\n SG_ Gear : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n");
        dbcFile.close();
        KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
        component->loadDBC(dbcPath, QString());
        auto* can = qobject_cast<KyCANSource*>(log->getSource().data());
        QVERIFY(can);
        can->attachDBC(KyReference<KyCANDBC>(qobject_cast<KyCANDBC*>(component->getDBC())));
        KyExporter* exporter = nullptr;
        for (const KyReference<KyExporter>& e : can->exporters()) {
            if (e->getObjectText() == QLatin1String("Export to CSV using DBC"))
                exporter = e.data();
        }
        QVERIFY(exporter);
        const QString csv = m_dir->filePath(QStringLiteral("e.csv"));
        exporter->exportLogFile(log.data(), csv);
        QFile out(csv);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(out.readAll()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts),
                 (QStringList{"Time(us);Gear;Level", "500000;;2.50 l", "-750000;;3.50 l", "-250000;3;3.50 l",
                              "750000;3;4.50 l"}));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    std::unique_ptr<KyTestDialogProvider> m_dialogs;
    std::unique_ptr<KyTestDialogRunner> m_runner;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KySessionTreeWidget> m_tree;
    QStringList m_log;
    QString m_lastPath;
    DialogSeen m_seen;
};

QTEST_MAIN(TestVPcapImport)
#include "tst_vpcapimport.moc"
