// CSV exports of "rs2" logs: the plain export through the real export
// thread as Python's csv module reads it, the MindWave rows decoded from
// records, and MindWave exports that each start from zero values.
#include <QtTest/QtTest>

#include "kyframeformat.h"
#include "kygenericpacketdatafileinterface.h"
#include "kylogdatafile.h"
#include "kyneuroskycsvexporter.h"
#include "kyrawrs232csvexporter.h"
#include "kyrawrs232data.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

using Rec = KyRawRS232Data;

// A packet source reading "rs2" logs and their side files as the raw
// serial source does.
class Rs2LogSource : public KyTestPacketSource, public KyGenericPacketDataFileInterface
{
public:
    Rs2LogSource()
    {
        setFileParameters(QString::fromLatin1(Rec::LogSuffix), Rec::LogMagic, QString::fromLatin1(Rec::LogHeaderText));
    }

protected:
    ~Rs2LogSource() override { shutdownSource(); }
    bool openLogStream(KyLogDataFile* file) override
    {
        QString header;
        return openPacketDataFileForPlayback(this, file, QString::fromLatin1(Rec::LogSuffix), Rec::SideMagic, header);
    }
    void closeLogStream() override { closePlaybackPacketDataFile(); }
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        return KyReference<KyData>(Rec::readNextValid(stream, m_playbackStream));
    }
    int getDataFrameStorageSize() override { return Rec::getEntitySizeInBytes(); }
};

// Writes the log and its side file as a recording does.
void writeLog(const QString& path, const QList<KyReference<Rec>>& records)
{
    QFile mainFile(path);
    QFile sideFile(path + QLatin1String(KyGenericPacketDataFileInterface::SideFileSuffix));
    QVERIFY(mainFile.open(QIODevice::WriteOnly) && sideFile.open(QIODevice::WriteOnly));
    QDataStream main(&mainFile);
    QDataStream side(&sideFile);
    main.setVersion(12);
    side.setVersion(12);
    main << qint64(Rec::LogMagic) << QString::fromLatin1(Rec::LogHeaderText);
    side << qint64(Rec::SideMagic) << QString::fromLatin1(Rec::SideHeaderText);
    for (const auto& r : records)
        r->save(main, side, 0);
}

KyReference<Rec> received(qint64 time, const QByteArray& data)
{
    return KyReference<Rec>(new Rec(Rec::Received, data, time, time + 100, 0, 0));
}

// A MindWave packet around payload, with its checksum.
QByteArray packet(const QByteArray& payload)
{
    uint sum = 0;
    for (char c : payload)
        sum += uchar(c);
    return QByteArray("\xaa\xaa", 2) + char(payload.size()) + payload + char(~sum & 0xff);
}

// 02 00, 83 18 and the powers 1..8 as 24-bit numbers, 04 35, 05 2A.
QByteArray typicalPayload()
{
    QByteArray p = QByteArray::fromHex("0200" "8318");
    for (int k = 1; k <= 8; ++k)
        p += QByteArray::fromHex(QByteArray::number(k * 0x010203, 16).rightJustified(6, '0'));
    return p + QByteArray::fromHex("0435" "052a");
}

// Writes a negative length over the side entry of the record at index.
void damageSideEntry(const QString& path, int index)
{
    QFile mainFile(path);
    QVERIFY(mainFile.open(QIODevice::ReadOnly));
    QDataStream main(&mainFile);
    main.setVersion(12);
    qint64 magic = 0;
    QString header;
    main >> magic >> header;
    QVERIFY(mainFile.seek(mainFile.pos() + index * Rec::getEntitySizeInBytes() + 16));
    qint64 sidePosition = -1;
    main >> sidePosition;
    QFile sideFile(path + QLatin1String(KyGenericPacketDataFileInterface::SideFileSuffix));
    QVERIFY(sideFile.open(QIODevice::ReadWrite) && sideFile.seek(sidePosition));
    QDataStream side(&sideFile);
    side << qint32(-4);
}

QStringList readAllLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot read ") + path};
    return QString::fromUtf8(f.readAll()).split(QStringLiteral("\n"), Qt::SkipEmptyParts);
}

} // namespace

class TestKyRawRS232Export : public QObject
{
    Q_OBJECT

private slots:
    void plainExportReadByPython()
    {
        QTemporaryDir dir;
        KyReference<Rs2LogSource> source(new Rs2LogSource);
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 3);
        writeLog(file->getPathAndFileName(),
                 {received(1000, QByteArray("\xaa\x55\x00\xff", 4)),
                  KyReference<Rec>(new Rec(Rec::Tx | Rec::Text, "AT;\n", 2500, 2600, 0, 0)),
                  received(3000, QByteArray("lost")), received(4000, QByteArray())});
        // The third record's side entry is damaged (a negative length): that
        // record is left out, the one after it still exported.
        damageSideEntry(file->getPathAndFileName(), 2);
        KyReference<KyRawRS232CSVExporter> exporter(new KyRawRS232CSVExporter(source.data()));
        QCOMPARE(exporter->getObjectText(), QStringLiteral("Export to CSV"));
        const QString target = dir.filePath(QStringLiteral("rs2.csv"));
        KyTestDialogProvider dialogs;
        exporter->exportLogFile(file.data(), target);
        QVERIFY(exporter->lastExportCompleted());

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys\n"
                                     "for r in csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),"
                                     "delimiter=';'): print('|'.join(r))\n"),
                      target});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
                 QStringList({QStringLiteral("Timestamp(us)|Length|Data"), QStringLiteral("1000|4|aa 55 00 ff"),
                              QStringLiteral("2500|4|41 54 3b 0a"), QStringLiteral("4000|0|")}));
    }

    // Rows of one export, record after record: each row gives the values
    // decoded so far.
    void mindWaveRows_data()
    {
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QString>("lastRow");
        const QString zeros = QStringLiteral("0;0;0;0;0;0;0;0;0;0;0");
        QTest::newRow("raw 384") << QList<QByteArray>{QByteArray::fromHex("aaaa04800201" "80fc")}
                                 << QStringLiteral("1000;") + zeros + QStringLiteral(";384");
        QTest::newRow("raw -200") << QList<QByteArray>{packet(QByteArray::fromHex("8002ff38"))}
                                  << QStringLiteral("1000;") + zeros + QStringLiteral(";-200");
        QTest::newRow("typical payload")
            << QList<QByteArray>{packet(typicalPayload())}
            << QStringLiteral("1000;0;53;42;66051;132102;198153;264204;330255;396306;462357;528408;0");
        // Values carry over; a record without data rows repeats them.
        QTest::newRow("carried over")
            << QList<QByteArray>{packet(typicalPayload()), packet(QByteArray::fromHex("02c8" "8002ff38")),
                                 QByteArray("plain text\n")}
            << QStringLiteral("3000;200;53;42;66051;132102;198153;264204;330255;396306;462357;528408;-200");
        // A band-power row cut off before its values: this record's earlier
        // powers, or 0, and decoding ends there.
        QTest::newRow("band powers cut off")
            << QList<QByteArray>{packet(typicalPayload()), QByteArray::fromHex("aaaa03" "0477" "8318")}
            << QStringLiteral("2000;0;119;42;0;0;0;0;0;0;0;0;0");
        // Powers beyond the record's end read as 0; the checksum is data.
        QTest::newRow("band powers short")
            << QList<QByteArray>{QByteArray::fromHex("aaaa05" "8318000102" "ff")}
            << QStringLiteral("1000;0;0;0;258;16711680;0;0;0;0;0;0;0");
        QTest::newRow("too short for a row") << QList<QByteArray>{QByteArray::fromHex("aaaa0002")}
                                             << QStringLiteral("1000;") + zeros + QStringLiteral(";0");
    }
    void mindWaveRows()
    {
        QFETCH(QList<QByteArray>, records);
        QFETCH(QString, lastRow);
        KyReference<KyNeuroskyCSVExporter> exporter(new KyNeuroskyCSVExporter(nullptr));
        QVERIFY(exporter->generateHeaderList(nullptr));
        QStringList row;
        for (int i = 0; i < records.size(); ++i)
            row = exporter->getDataList(received(1000 * (i + 1), records[i]).data());
        QCOMPARE(row.size(), 13);
        QCOMPARE(row.join(QLatin1Char(';')), lastRow);
    }

    // Every export of a log starts from zero values: a second export of the
    // same log gives the same file as the first.
    void mindWaveExportsStartFromZero()
    {
        QTemporaryDir dir;
        KyReference<Rs2LogSource> source(new Rs2LogSource);
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 4);
        writeLog(file->getPathAndFileName(),
                 {received(1000, QByteArray("no data rows\n")), received(2000, packet(typicalPayload())),
                  received(3000, packet(QByteArray::fromHex("800201" "80")))});
        KyReference<KyNeuroskyCSVExporter> exporter(new KyNeuroskyCSVExporter(source.data()));
        QCOMPARE(exporter->getObjectText(), QStringLiteral("Export to CSV (Neurosky only)"));
        KyTestDialogProvider dialogs;
        const QString first = dir.filePath(QStringLiteral("first.csv"));
        const QString second = dir.filePath(QStringLiteral("second.csv"));
        exporter->exportLogFile(file.data(), first);
        exporter->exportLogFile(file.data(), second);
        QVERIFY(exporter->lastExportCompleted());
        const QStringList expected = {
            QStringLiteral("timestamp(us);quality;attention;menditation;delta;theta;low alpha;high alpha;low beta;"
                           "high beta;low gamma;mid gamma;raw value"),
            QStringLiteral("1000;0;0;0;0;0;0;0;0;0;0;0;0"),
            QStringLiteral("2000;0;53;42;66051;132102;198153;264204;330255;396306;462357;528408;0"),
            QStringLiteral("3000;0;53;42;66051;132102;198153;264204;330255;396306;462357;528408;384")};
        QCOMPARE(readAllLines(first), expected);
        QCOMPARE(readAllLines(second), expected);
    }
};

QTEST_MAIN(TestKyRawRS232Export)
#include "tst_kyrawrs232export.moc"
