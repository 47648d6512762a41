#include <QtTest/QtTest>

#include "kycanblfimporter.h"
#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kyglobalimporterfactory.h"
#include "kyblf.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QProgressDialog>

// BLF import into sessions: the mapping of BLF objects to stored records,
// read faults, and real files against python-can's reading.
class TestKyCANBLFImport : public QObject
{
    Q_OBJECT

    struct Record {
        int channel;
        bool fd;
        uint id;
        uint flags;
        QByteArray data;
        qint64 time;
    };

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    QStringList m_log;

    KyGlobalImporter* blfImporter()
    {
        for (const KyReference<KyGlobalImporter>& i : KyGlobalImporterFactory::instance()->getImporterList()) {
            if (i->getFileSuffix() == QLatin1String("blf"))
                return i.data();
        }
        return nullptr;
    }

    // Runs the import; the progress dialog is answered at once.
    void import(const QString& path, KySession* session = nullptr, KySource* source = nullptr)
    {
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        blfImporter()->importSession(m_project.data(), path, session, source);
    }

    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = m_dir->filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(text);
        return path;
    }

    // Every record of a log data file, statistics included; the magic and
    // header text are checked.
    static QList<Record> readLog(KyLogDataFile* file, QString* header = nullptr)
    {
        QList<Record> records;
        QFile f(file->getPathAndFileName());
        if (!f.open(QIODevice::ReadOnly))
            return records;
        QDataStream s(&f);
        s.setByteOrder(QDataStream::BigEndian);
        quint64 magic = 0;
        QString text;
        s >> magic >> text;
        if (header)
            *header = text;
        const bool fd = file->getSuffix() == QLatin1String("cfd");
        if (magic != (fd ? KyCANFDSource::LogMagic : KyCANSource::LogMagic))
            return records;
        const int channel = file->getSource()->property("device").toInt();
        while (!s.atEnd()) {
            if (fd) {
                KyReference<KyCANFDFrameData> r(KyCANFDFrameData::read(s));
                if (!r)
                    break;
                records << Record{channel, true, r->getId(), r->getFlags(),
                                  QByteArray(reinterpret_cast<const char*>(r->getMsg()), int(r->size())),
                                  r->getTimeStampInUs()};
            } else {
                KyReference<KyCANFrameData> r(KyCANFrameData::read(s));
                if (!r)
                    break;
                records << Record{channel, false, r->getId(), r->getFlags(),
                                  QByteArray(reinterpret_cast<const char*>(r->getMsg()), int(r->size())),
                                  r->getTimeStampInUs()};
            }
        }
        return records;
    }

    static QList<Record> frames(const QList<Record>& records)
    {
        QList<Record> out;
        for (const Record& r : records) {
            if (!(r.flags & 0x10000))
                out << r;
        }
        return out;
    }

    KySession* lastSession() const
    {
        const auto sessions = m_project->getAllSessionList();
        return sessions.isEmpty() ? nullptr : sessions.last().data();
    }

    // Compares the frames of the last session with python-can's reading;
    // the number compared, -1 (with a warning) on a difference.
    int compareWithPython(const QJsonArray& expected)
    {
#define CHECK(a, b) do { if (!((a) == (b))) { qWarning("%s differs at %lld", #a, qint64(r.time)); return -1; } } while (0)
        QList<Record> got;
        if (KySession* session = lastSession()) {
            for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
                got << frames(readLog(f.data()));
        }
        std::stable_sort(got.begin(), got.end(), [](const Record& a, const Record& b) { return a.time < b.time; });
        int j = 0;
        for (const QJsonValue& v : expected) {
            const QJsonObject e = v.toObject();
            // A classic line with a DLC above 8 is no frame of the format.
            if (!e.value(QStringLiteral("fd")).toBool() && e.value(QStringLiteral("dlc")).toInt() > 8)
                continue;
            const qint64 time = qRound64(e.value(QStringLiteral("t")).toDouble() * 1e6);
            const int channel = e.value(QStringLiteral("ch")).toInt();
            auto it = std::find_if(got.begin(), got.end(), [&](const Record& r) {
                return r.time == time && r.channel == channel;
            });
            if (it == got.end()) { qWarning("missing frame at %lld on %d", time, channel); return -1; }
            const Record r = *it;
            got.erase(it);
            ++j;
            const bool err = e.value(QStringLiteral("err")).toBool();
            CHECK(bool(r.flags & 0x20), err);
            CHECK(bool(r.flags & 0x40), !e.value(QStringLiteral("rx")).toBool());
            CHECK(r.fd, e.value(QStringLiteral("fd")).toBool());
            if (err)
                continue;
            CHECK(r.id, uint(e.value(QStringLiteral("id")).toInt()));
            CHECK(bool(r.flags & 0x4), e.value(QStringLiteral("ext")).toBool());
            CHECK(bool(r.flags & 0x1), e.value(QStringLiteral("rtr")).toBool());
            CHECK(bool(r.flags & 0x100000), e.value(QStringLiteral("brs")).toBool());
            CHECK(bool(r.flags & 0x200000), e.value(QStringLiteral("esi")).toBool());
            CHECK(r.data.size(), e.value(QStringLiteral("dlc")).toInt());
            if (!(r.flags & 0x1))
                CHECK(QString::fromLatin1(r.data.toHex()), e.value(QStringLiteral("data")).toString());
        }
        if (!got.isEmpty()) { qWarning("%d frames python-can does not read", int(got.size())); return -1; }
        return j;
#undef CHECK
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    }
    void cleanup()
    {
        m_project.reset();
        delete m_dir;
        m_dir = nullptr;
        m_log.clear();
    }


    void registered()
    {
        KyGlobalImporter* importer = blfImporter();
        QVERIFY(importer);
        QCOMPARE(importer->getObjectText(), QStringLiteral("Vector BLF"));
        QCOMPARE(importer->getDirectoryKey(), QStringLiteral("SessionImportBLFDirectory"));
        QCOMPARE(importer->getSourceClass(), &KyCANSource::staticMetaObject);
    }

    // BLF message flags and short messages, as stored records.
    void messageMapping_data()
    {
        QTest::addColumn<int>("blfFlags");
        QTest::addColumn<uint>("blfId");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<int>("bytes"); // data bytes of a CAN message 2, -1 for a CAN message
        QTest::addColumn<uint>("flags");
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("length");
        QTest::newRow("standard tx") << 0x01 << 0x100u << 2 << -1 << 0x42u << 0x100u << 2;
        QTest::newRow("extended") << 0x00 << 0x80012345u << 8 << -1 << 0x4u << 0x12345u << 8;
        QTest::newRow("remote") << 0x80 << 0x200u << 4 << -1 << 0x3u << 0x200u << 4;
        QTest::newRow("wake-up") << 0x40 << 0x1u << 1 << -1 << 0xAu << 0x1u << 1;
        QTest::newRow("transceiver error") << 0x20 << 0x1u << 1 << -1 << 0x12u << 0x1u << 1;
        QTest::newRow("message 2 short") << 0x00 << 0x7u << 8 << 3 << 0x2u << 0x7u << 3;
        QTest::newRow("message 2 full") << 0x00 << 0x7u << 5 << 8 << 0x2u << 0x7u << 5;
    }
    void messageMapping()
    {
        QFETCH(int, blfFlags);
        QFETCH(uint, blfId);
        QFETCH(int, dlc);
        QFETCH(int, bytes);
        QFETCH(uint, flags);
        QFETCH(uint, id);
        QFETCH(int, length);
        const QString path = m_dir->filePath(QStringLiteral("m.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            if (bytes < 0) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->flags = quint8(blfFlags), m->id = blfId, m->dlc = quint8(dlc);
                for (int i = 0; i < 8; ++i)
                    m->data[size_t(i)] = quint8(0xA0 + i);
                m->objectTimeStamp = 2500;
                f.write(m);
            } else {
                auto* m = new Vector::BLF::CanMessage2;
                m->channel = 1, m->flags = quint8(blfFlags), m->id = blfId, m->dlc = quint8(dlc);
                for (int i = 0; i < bytes; ++i)
                    m->data.push_back(quint8(0xA0 + i));
                m->objectTimeStamp = 2500;
                f.write(m);
            }
            f.close();
            QVERIFY(f.good());
        }
        import(path);
        QVERIFY(lastSession());
        const QList<Record> records = frames(readLog(lastSession()->getLogDataFileList().value(0).data()));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].flags, flags);
        QCOMPARE(records[0].id, id);
        QCOMPARE(records[0].time, qint64(2));
        QCOMPARE(records[0].data.size(), length);
        if (!(flags & 0x1))
            QCOMPARE(records[0].data, QByteArray::fromHex("a0a1a2a3a4a5a6a7").left(length));
    }

    // Driver statistics give the bus load, error and overrun records;
    // extended error frames import as error frames.
    void statisticsAndErrorFrames()
    {
        const QString path = m_dir->filePath(QStringLiteral("s.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            auto* s = new Vector::BLF::CanDriverStatistic;
            s->channel = 1, s->busLoad = 2550, s->errorFrames = 3, s->overloadFrames = 4;
            s->objectTimeStamp = 100000;
            f.write(s);
            auto* e = new Vector::BLF::CanErrorFrameExt;
            e->channel = 1;
            e->objectTimeStamp = 500000000;
            f.write(e);
            auto* m = new Vector::BLF::CanMessage;
            m->channel = 1, m->id = 0x10, m->dlc = 0;
            m->objectTimeStamp = 1500000000;
            f.write(m);
            f.close();
        }
        import(path);
        QVERIFY(lastSession());
        const QList<Record> records = readLog(lastSession()->getLogDataFileList().value(0).data());
        QList<Record> stats;
        for (const Record& r : records) {
            if (r.flags & 0x10000)
                stats << r;
        }
        QCOMPARE(stats.size(), 6);
        QCOMPARE(frames(records).size(), 2);
        QCOMPARE(frames(records)[0].flags, 0x22u);
        QHash<uint, quint64> values;
        for (const Record& r : stats) {
            quint64 v = 0;
            for (int i = 0; i < r.data.size(); ++i)
                v |= quint64(quint8(r.data[i])) << (8 * i);
            values.insert(r.id, v);
        }
        QVERIFY(values.contains(0xC0000001u));
        QCOMPARE(values.value(0xC0000001u) & 0xff, quint64(25));
        QCOMPARE(values.value(0xC0000004u) & 0xff, quint64(3));
        QCOMPARE(values.value(0xC0000006u) & 0xff, quint64(4));
    }

    // A cut-off file: the frames before the damage stay, the fault is
    // logged with kyblf's text.
    void truncatedFile()
    {
        const QString full = m_dir->filePath(QStringLiteral("full.blf"));
        {
            Vector::BLF::File f;
            f.compressionLevel = 0;
            f.setDefaultLogContainerSize(480); // ten objects a container
            f.open(QFile::encodeName(full).toStdString(), std::ios_base::out);
            for (int i = 0; i < 100; ++i) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->id = quint32(i), m->dlc = 8;
                m->objectTimeStamp = quint64(i) * 1000000;
                f.write(m);
            }
            f.close();
        }
        QFile in(full);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QString cut = writeFile(QStringLiteral("cut.blf"), bytes.left(bytes.size() / 2));
        import(cut);
        // The thread's log messages arrive queued.
        QTRY_COMPARE(m_log.filter(QStringLiteral("ERROR: failed to parse BLF file: ")).size(), 1);
        const QStringList faults = m_log.filter(QStringLiteral("ERROR: failed to parse BLF file: "));
        QVERIFY(faults[0].size() > QStringLiteral("ERROR: failed to parse BLF file: ").size());
        QVERIFY(lastSession());
        const int n = frames(readLog(lastSession()->getLogDataFileList().value(0).data())).size();
        QVERIFY2(n > 10 && n < 100, qPrintable(QString::number(n)));
    }
};

QTEST_MAIN(TestKyCANBLFImport)
#include "tst_kycanblfimport.moc"
