// "Export to CSV using DBC" of MQTT logs: the decoded table of a log written
// in the "mqt" format checked against Python's struct decoding of the same
// payloads, the failures before any output, the column limit, and that an
// export leaves the databases' live decoding alone.
#include "kydbcsignal.h"
#include "kylogdatafile.h"
#include "kymqttdata.h"
#include "kymqttdbctesthelpers.h"
#include "kymqttexporttocsvusingdbc.h"
#include "kymqttsource.h"
#include "kytestdialogprovider.h"
#include "kytestpaths.h"
#include "kytestproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <algorithm>
#include <limits>
#include <cstring>

namespace {

constexpr qint64 kMainMagic = qint64(0xee39bbe1ca8cf3ccULL);
constexpr qint64 kSideMagic = qint64(0xee35bbe2ca9ce5ccULL);

struct Record
{
    qint64 time;
    QByteArray topic;
    QByteArray payload;
};

// The databases of the table test and the same layout for Python:
// struct format, byte offset, factor, decimals, mask.
const QByteArray kBoilerDb = "topic: plant/boiler1 : binary\n"
                             "temp : int16 - degC . 1 * 0.1\n"
                             "state : uint8\n"
                             "flags : uint8 # 3 @ 40\n"
                             "energy : float64 - kWh @ 48\n";
const QByteArray kSensorDb = "topic: \"sensor/\xce\xb2-1\" : text-json\n"
                             "speed : float32 - \"m/s\"\n"
                             "count : uint32 . 2 * 0.01\n";
// 64-bit integers near 2^53 and 2^63, and microsecond times also read as
// milliseconds.
const QByteArray kClockDb = "topic: plant/clock : binary\n"
                            "micros : uint64\n"
                            "ticks : int64\n"
                            "millis : uint64 . 3 * 0.001\n";

QJsonObject column(const QString& name, const QString& topic, int offset, const char* format, double factor,
                   int decimals, int mask = -1)
{
    QJsonObject c{{"name", name}, {"topic", topic}, {"offset", offset}, {"format", format},
                  {"factor", factor}, {"decimals", decimals}};
    if (mask >= 0)
        c.insert("mask", mask);
    return c;
}

} // namespace

class TestKyMQTTExport : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyMQTTSource> m_source;
    KyTestDialogProvider* m_dialogs = nullptr;
    QStringList m_log;
    QList<KyParsedMQTT> m_databases;
    quint64 m_fileId = 100;

    void attach(const QByteArray& text)
    {
        m_databases << kyParseMQTT(text);
        m_source->attachDBC(KyReference<KyCANDBC>(m_databases.last().dbc()));
    }

    // A log data file of the source holding the records, written as the
    // source's packet log writes it (base time 0).
    KyReference<KyLogDataFile> writeLog(const QList<Record>& records, qint64 mainMagic = kMainMagic,
                                        qint64 sideMagic = kSideMagic, bool withSide = true)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID()));
        file->setObjectID(++m_fileId);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(QStringLiteral("mqt"));
        QFile main(file->getPathAndFileName());
        QFile side(file->getPathAndFileName() + QStringLiteral(".data"));
        if (!main.open(QIODevice::WriteOnly) || (withSide && !side.open(QIODevice::WriteOnly)))
            return KyReference<KyLogDataFile>();
        QDataStream m(&main);
        QDataStream s(&side);
        m.setVersion(12);
        s.setVersion(12);
        m << mainMagic << QStringLiteral("Pelkora MQTT data file");
        s << sideMagic << QStringLiteral("MQTT packet data log file");
        for (const Record& r : records) {
            KyMQTTData::Message message;
            message.topic = r.topic;
            message.payload = r.payload;
            message.qos = 1;
            KyReference<KyMQTTData> data(new KyMQTTData(KyMQTTData::topicToId(r.topic), message, r.time));
            data->save(m, s, 0);
        }
        return file;
    }

    // Runs the export as the log file's action does; the lines written
    // (none when no file was written).
    QStringList exportLines(KyLogDataFile* file)
    {
        KyReference<KyMqttExportToCSVUsingDBC> exporter(new KyMqttExportToCSVUsingDBC(m_source.data()));
        const QString target = m_dir->filePath(QStringLiteral("out%1.csv").arg(++m_fileId));
        exporter->exportLogFile(file, target);
        // The export thread's log lines arrive queued.
        QCoreApplication::processEvents();
        QFile f(target);
        if (!f.open(QIODevice::ReadOnly))
            return QStringList();
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (QString& line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
        }
        return lines;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_dialogs = new KyTestDialogProvider;
        m_source = new KyMQTTSource(m_project.data(), QStringLiteral("tcp://127.0.0.1:1"));
        connect(m_source.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_log.clear();
    }

    void cleanup()
    {
        m_databases.clear();
        m_source.reset();
        m_project.reset();
        delete m_dialogs;
        m_dialogs = nullptr;
        delete m_dir;
        m_dir = nullptr;
    }

    // Three databases, four topics (one unknown to all), short payloads,
    // 64-bit integers: the table equals Python's struct decoding row for
    // row. The sensor's columns are empty until its first record; records
    // before time zero keep their values.
    void tableMatchesPythonStruct_data()
    {
        QTest::addColumn<qint64>("first"); // time of the first record, us; then 250 us apart
        QTest::newRow("from 1 ms") << qint64(1000);
        QTest::newRow("the first half before time zero") << qint64(-37500);
    }
    void tableMatchesPythonStruct()
    {
        QFETCH(qint64, first);
        attach(kBoilerDb);
        attach(kSensorDb);
        attach(kClockDb);
        const QByteArray sensor = QByteArray("sensor/\xce\xb2-1");
        quint32 seed = 12345;
        const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
        QList<Record> records;
        QJsonArray jsonRecords;
        for (int i = 0; i < 300; ++i) {
            Record r;
            r.time = first + 250 * i;
            const quint32 pick = i < 10 ? 0 : next() % 6;
            if (pick <= 1) {
                r.topic = "plant/boiler1";
                // Every fifth a short payload: flags and energy lie past it.
                const int size = next() % 5 == 0 ? 4 : 14;
                r.payload.resize(size);
                for (int j = 0; j < size; ++j)
                    r.payload[j] = char(next() >> 16);
                if (size == 14) {
                    const double energy = double(next() % 100000000u) / 1000.0 - 5000.0;
                    std::memcpy(r.payload.data() + 6, &energy, 8);
                }
            } else if (pick <= 3) {
                r.topic = sensor;
                r.payload.resize(8);
                // Thousandths: no value lies halfway between two six-decimal texts.
                const float speed = float(int(next() % 2000000u) - 1000000) / 1000.0f;
                std::memcpy(r.payload.data(), &speed, 4);
                const quint32 count = next();
                std::memcpy(r.payload.data() + 4, &count, 4);
            } else if (pick == 4) {
                r.topic = "plant/clock";
                // Around 2^52, 2^53, a microsecond Unix time, 2^63 and 2^64;
                // signed around +-2^52 and +-2^63.
                const quint64 near[] = {quint64(1) << 52, quint64(1) << 53, 1700000000000000ull,
                                        quint64(1) << 63, 0};
                const qint64 signedNear[] = {qint64(1) << 52, -(qint64(1) << 52), std::numeric_limits<qint64>::min(),
                                             std::numeric_limits<qint64>::max()};
                const qint64 step = qint64(next() % 4096u) - 2048;
                const quint64 micros = near[next() % 5] + quint64(step);
                const qint64 ticks = qint64(quint64(signedNear[next() % 4]) + quint64(step));
                const quint64 millis = 1700000000000000ull + next();
                r.payload.resize(24);
                std::memcpy(r.payload.data(), &micros, 8);
                std::memcpy(r.payload.data() + 8, &ticks, 8);
                std::memcpy(r.payload.data() + 16, &millis, 8);
            } else {
                r.topic = "other/topic";
                r.payload = "{\"x\":1}";
            }
            records << r;
            jsonRecords.append(QJsonObject{{"time", r.time},
                                           {"topic", QString::fromUtf8(r.topic)},
                                           {"payload", QString::fromLatin1(r.payload.toHex())}});
        }
        const QString b = QStringLiteral("plant/boiler1");
        const QString s = QString::fromUtf8(sensor);
        const QString c = QStringLiteral("plant/clock");
        const QJsonArray columns{column(b + ".temp (degC)", b, 0, "<h", 0.1, 1),
                                 column(b + ".state (8b)", b, 2, "<B", 1.0, 0),
                                 column(b + ".flags (8b)", b, 5, "<B", 1.0, 0, 7),
                                 column(b + ".energy (kWh)", b, 6, "<d", 1.0, -1),
                                 column(c + ".micros (64b)", c, 0, "<Q", 1.0, 0),
                                 column(c + ".ticks (64b)", c, 8, "<q", 1.0, 0),
                                 column(c + ".millis (64b)", c, 16, "<Q", 0.001, 3),
                                 column(s + ".speed (m/s)", s, 0, "<f", 1.0, -1),
                                 column(s + ".count (32b)", s, 4, "<I", 0.01, 2)};
        const QString casePath = m_dir->filePath(QStringLiteral("case.json"));
        QFile caseFile(casePath);
        QVERIFY(caseFile.open(QIODevice::WriteOnly));
        caseFile.write(QJsonDocument(QJsonObject{{"columns", columns}, {"records", jsonRecords}}).toJson());
        caseFile.close();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {kyTestSourceDir() + "/lib/kymqtt/decode_with_struct.py", casePath});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(expected.size(), 301);

        const KyReference<KyLogDataFile> file = writeLog(records);
        QVERIFY(file);
        const QStringList lines = exportLines(file.data());
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(lines.at(i), expected.at(i));
        // The first rows precede the sensor's first record: its cells empty.
        QVERIFY2(lines.at(1).endsWith(";;"), qPrintable(lines.at(1)));
    }

    // Failures before any output: the source's log line and no file.
    void failures_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message"); // %1: the log file's path
        QTest::newRow("main magic") << 0 << "Log file has a corrupt header: %1";
        QTest::newRow("side magic") << 1 << "Log data-file has a corrupt header: %1.data";
        QTest::newRow("no side file") << 2 << "Failed to open data file: %1 (";
        QTest::newRow("no main file") << 3 << "Failed to open file: %1 (";
        QTest::newRow("no database") << 4 << "No DBC attached to CAN source";
    }
    void failures()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        if (fault != 4)
            attach(kBoilerDb);
        const QList<Record> records{{1000, "plant/boiler1", QByteArray(14, '\1')}};
        const KyReference<KyLogDataFile> file =
            writeLog(records, fault == 0 ? 1 : kMainMagic, fault == 1 ? 2 : kSideMagic, fault != 2);
        QVERIFY(file);
        const QString path = file->getPathAndFileName();
        if (fault == 3)
            QVERIFY(QFile::remove(path));
        QCOMPARE(exportLines(file.data()), QStringList());
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(path) : message;
        QVERIFY2(std::any_of(m_log.begin(), m_log.end(), [&](const QString& l) { return l.contains(expected); }),
                 qPrintable(m_log.join('\n')));
    }

    // More than 2000 columns end the column pass after the record that
    // crossed the limit; the export still writes the columns found.
    void columnLimit()
    {
        QByteArray text = "topic: a : binary\n";
        for (int i = 0; i < 1500; ++i)
            text += "a" + QByteArray::number(i) + " : uint8\n";
        text += "\ntopic: b : binary\n";
        for (int i = 0; i < 600; ++i)
            text += "b" + QByteArray::number(i) + " : uint8\n";
        text += "\ntopic: c : binary\nc0 : uint8\n";
        attach(text);
        const KyReference<KyLogDataFile> file =
            writeLog({{1000, "a", QByteArray(4, '\1')}, {2000, "b", QByteArray(4, '\2')}, {3000, "c", "\3"}});
        const QStringList lines = exportLines(file.data());
        QCOMPARE(lines.size(), 4);
        const QStringList header = lines.first().split(';');
        QCOMPARE(header.size(), 1 + 2100);
        QVERIFY(!header.contains(QStringLiteral("c.c0 (8b)")));
        QCOMPARE(lines.at(3).split(';').at(1), QStringLiteral("1")); // a.a0 (8b)
        QVERIFY2(!m_log.filter(QStringLiteral("CSV file exceeds 2000 columns")).isEmpty(), qPrintable(m_log.join('\n')));
    }

    // The export decodes into its own value lists: a live decoder's state
    // (signal raw values, no reset signal) is untouched.
    void liveDecodingUntouched()
    {
        attach(kBoilerDb);
        KyDBCSignal* temp = m_databases.first().signal(QStringLiteral("plant/boiler1"), QStringLiteral("temp"));
        QVERIFY(temp);
        temp->setRawValue(0x77);
        QSignalSpy reset(temp, &KyDBCSignal::signalReset);
        const KyReference<KyLogDataFile> file = writeLog({{1000, "plant/boiler1", QByteArray::fromHex("fb00")}});
        const QStringList lines = exportLines(file.data());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(1).split(';').at(4), QStringLiteral("25.1"));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(temp->getRawValue(), quint64(0x77));
        QVERIFY(!m_databases.first().dbc()->isInUse());
    }
};

QTEST_MAIN(TestKyMQTTExport)
#include "tst_kymqttexport.moc"
