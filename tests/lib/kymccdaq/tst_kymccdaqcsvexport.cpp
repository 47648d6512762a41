// CSV export of an "mccdaq" log through the real export thread: the 41
// columns (all 40 values named), the rows as Python's csv module reads them,
// and a damaged record in the middle of the log left out without losing
// the records after it.
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kymccdaqcsvexporter.h"
#include "kymccdaqdata.h"
#include "kymccdaqlogheader.h"
#include "kyparameterinfo.h"
#include "kyframeformat.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

namespace {

// The DAQ source's table: adc0..7 (-20..20 V), dig0..15 (-0.5..5.5 V).
const QList<ParameterInfo>& daqTable()
{
    // Built once, since callers get a reference. The 24 entries end at dig15, so the names dig16
    // to dig31 expected in the header row can't come from this table.
    static const QList<ParameterInfo> t = [] {
        QList<ParameterInfo> l;
        for (int i = 0; i < 8; ++i)
            l.append({QStringLiteral("adc%1").arg(i), KySensorData::UnitVolt, -20.0, 20.0});
        for (int i = 0; i < 16; ++i)
            l.append({QStringLiteral("dig%1").arg(i), KySensorData::UnitVolt, -0.5, 5.5});
        return l;
    }();
    return t;
}

// A packet source reading "mccdaq" logs as the DAQ source does.
class DaqLogSource : public KyTestPacketSource
{
public:
    DaqLogSource()
    {
        setFileParameters(KyMccdaqLogHeader::suffix(), KyMccdaqLogHeader::Magic, KyMccdaqLogHeader().toText());
    }

protected:
    // Shut down here and not left to a base destructor, where calls to readFrame would no longer
    // reach this class.
    ~DaqLogSource() override { shutdownSource(); }
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        return KyFrameFormat::readNextValidRecord<KyMccdaqData>(stream);
    }
    int getDataFrameStorageSize() override { return KyMccdaqData::RecordSize; }
};

// Sample n: channel c at c * 0.5 + n / 1000 V (channels below adc), the
// word n.
KyReference<KyMccdaqData> sample(int n, int adc)
{
    // The time is 1000 * n, so the first column of a row tells which sample it is.
    KyReference<KyMccdaqData> s(new KyMccdaqData(1000 * qint64(n), adc, 32));
    for (int c = 0; c < adc; ++c)
        s->setAnalogValue(c, c * 0.5 + n / 1000.0);
    s->setDigitalValue(quint32(n));
    return s;
}

} // namespace

// moc must process this file because the Q_OBJECT class is defined in it, hence the .moc include
// at the end.
class TestKyMccdaqCsvExport : public QObject
{
    Q_OBJECT

private slots:
    void exportedLogReadsBackInPython()
    {
        QTemporaryDir dir;
        KyReference<DaqLogSource> source(new DaqLogSource);
        KyReference<KyLogDataFile> file = source->newLogFile(dir.path(), 3);
        {
            // The block closes the file before the export, so all buffered bytes are on disk when
            // the exporter opens it.
            QFile f(file->getPathAndFileName());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream s(&f);
            // Pins the stream encoding, whatever default the installed Qt has.
            s.setVersion(12);
            s << qint64(KyMccdaqLogHeader::Magic) << KyMccdaqLogHeader().toText();
            for (int n = 1; n <= 5; ++n)
                sample(n, n == 5 ? 8 : 3)->save(s, 0);
            // Record 3's analogue count damaged.
            f.flush();
            // Records 3, 4 and 5 are the last three, so this is the start of record 3 plus 8
            // bytes. It relies on save() writing RecordSize bytes whether a record has 3 or 8
            // channels.
            const qint64 third = f.size() - 3 * KyMccdaqData::RecordSize + 8;
            QVERIFY(f.seek(third));
            s << qint32(12);
        }
        // Gets a plain pointer to source, which is declared earlier and so is released after the
        // exporter.
        KyReference<KyMccdaqCSVExporter> exporter(new KyMccdaqCSVExporter(source.data(), daqTable()));
        const QString target = dir.filePath(QStringLiteral("daq.csv"));
        KyTestDialogProvider dialogs;
        // Must be set up before the export. QtTest also fails the test if the warning never comes,
        // which proves that the damaged count was noticed.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid ADC channel count:\\s+12")));
        exporter->exportLogFile(file.data(), target);
        QVERIFY(exporter->lastExportCompleted());

        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv,sys\n"
                                     "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'),"
                                     "delimiter=';'))\n"
                                     "print(len(rows),set(len(r) for r in rows))\n"
                                     "print(rows[0][0],rows[0][1],rows[0][9],rows[0][24],rows[0][25],rows[0][40])\n"
                                     "for r in rows[1:]: print(r[0],r[1],r[3],r[4],r[8],'',''.join(r[9:41]))\n"),
                      target});
        // False as well when python3 can't be started or is still running after 30 seconds.
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
        // dig lines LSB first: the word n.
        auto bits = [](int n) {
            QString s;
            // bits(5) is 101 followed by 29 zeros.
            for (int i = 0; i < 32; ++i)
                s += (n >> i) & 1 ? QLatin1Char('1') : QLatin1Char('0');
            return s;
        };
        // Five rows are the header and four samples, with 3000 missing. The printed columns are
        // time, adc0, adc2, adc3 and adc7: sample 5 has 8 channels, so adc7 is 3.5 + 0.005 =
        // 3.505, while samples with 3 channels show 0 there. The empty item in the print gives the
        // two spaces before the bits.
        QCOMPARE(lines,
                 QStringList({QStringLiteral("5 {41}"),
                              QStringLiteral("Timestamp(us) adc0(V) dig0(V) dig15(V) dig16(V) dig31(V)"),
                              QStringLiteral("1000 0.001 1.001 0 0  ") + bits(1),
                              QStringLiteral("2000 0.002 1.002 0 0  ") + bits(2),
                              QStringLiteral("4000 0.004 1.004 0 0  ") + bits(4),
                              QStringLiteral("5000 0.005 1.005 1.505 3.505  ") + bits(5)}));
    }
};

QTEST_MAIN(TestKyMccdaqCsvExport)
#include "tst_kymccdaqcsvexport.moc"
