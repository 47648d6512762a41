/*
 * Checks the LIN frame record in both directions against kyPythonReadLLG and kyPythonWriteLLG, so
 * that save and read are not judged just by each other, then its texts, script value, clone and
 * QObject view. Records take 30 bytes whatever their payload length, which lets the reader step
 * over an invalid one and stay aligned. The slots share no state: each builds its frames with
 * frame() or reads them from its own stream, and ReadingSource opens up the source's protected
 * side where a test has to go through it.
 */
#include <QtTest/QtTest>

#include "kylinframedata.h"
#include "kylinframeqdata.h"
#include "kylinsource.h"
#include "kylintestllg.h"
#include "kyreference.h"
#include "kytypeids.h"

#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

// The LIN frame record: its 30-byte "llg" record against an independent
// struct reading, the renderers and the script value.

namespace {

// The source's record reader (protected) for the tests.
class ReadingSource : public KyLINSource
{
public:
    // No channel and no project: the log parameters and the record reader are used here without a
    // device.
    ReadingSource() : KyLINSource(nullptr, 0, nullptr) {}
    using KyLINSource::readFrame;
    using KyLINSource::getDataFileParameters;

protected:
    // Protected, so an instance cannot live on the stack or be deleted by a test; it is created
    // with new and handed to a KyReference.
    ~ReadingSource() override = default;
};

// Tests pass temporary byte arrays and go on using the frame after the statement ends, so the
// frame has to hold its own copy of the bytes. The device time comes before the time stamp here,
// while kyLLGRecord takes them the other way round.
KyReference<KyLINFrameData> frame(quint8 id, const QByteArray& data, quint32 flags, qint64 hw = 0, qint64 time = 0)
{
    return KyReference<KyLINFrameData>(new KyLINFrameData(
        id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags, hw, time));
}

QList<int> bytesOf(const QJsonArray& array)
{
    QList<int> list;
    for (const QJsonValue& v : array)
        list << v.toInt();
    return list;
}

} // namespace

class TestKyLINFrameData : public QObject
{
    Q_OBJECT

private slots:
    // Header and records written the way the source writes its log, read
    // with struct: lengths 0 and 8, error flags, a negative relative time.
    void logBytesAgainstStruct()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.llg"));
        KyReference<ReadingSource> source(new ReadingSource);
        QString suffix, header;
        quint64 magic = 0;
        source->getDataFileParameters(suffix, magic, header);
        QCOMPARE(suffix, QStringLiteral("llg"));
        {
            // The inner scope closes the file, which flushes it, before its size is taken and the
            // Python reader opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream s(&f);
            s << qint64(magic) << header;
            // The second argument of save is the start time subtracted from the time stamp: 5000
            // becomes 4000, 1500 becomes 500, and 200 becomes -800, so a frame older than the
            // start keeps a negative time.
            frame(0x3c, QByteArray(), 0x4, 111, 5000)->save(s, 1000);
            frame(0x21, QByteArray::fromHex("0102a2ff10203040"), 0x23, -7, 1500)->save(s, 1000);
            frame(0x3f, QByteArray::fromHex("aa"), 0x1050, 1, 200)->save(s, 1000);
        }
        // QDataStream writes the magic in 8 bytes and the string as a 4-byte length plus 2 bytes
        // per character. With the 20-character header that gives 12 + 40 + 90 = 142 bytes.
        QCOMPARE(QFileInfo(path).size(), qint64(12 + header.size() * 2 + 3 * 30));
        const QJsonObject doc = kyPythonReadLLG(path);
        QCOMPARE(doc.value("magic").toString(), QStringLiteral("eaedbadfca1ca1cb"));
        QCOMPARE(doc.value("header").toString(), QStringLiteral("Pelkora LIN data log"));
        QCOMPARE(doc.value("trailing").toInt(), 0);
        const QJsonArray r = doc.value("records").toArray();
        QCOMPARE(r.size(), 3);
        // Payload bytes beyond the length are written as zeros, so a frame without data still
        // fills its 8 data bytes.
        QCOMPARE(r[0].toObject(), kyLLGRecord(4000, 111, 0x4, 0x3c, 0, {0, 0, 0, 0, 0, 0, 0, 0}));
        QCOMPARE(r[1].toObject(), kyLLGRecord(500, -7, 0x23, 0x21, 8, {1, 2, 0xa2, 0xff, 0x10, 0x20, 0x30, 0x40}));
        QCOMPARE(r[2].toObject(), kyLLGRecord(-800, 1, 0x1050, 0x3f, 1, {0xaa, 0, 0, 0, 0, 0, 0, 0}));
    }

    // A file written by struct reads back field for field; a record whose
    // length byte is 9 is skipped with the warning and the records after it
    // read normally.
    void readsStructFileAndSkipsOversizedRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.llg"));
        const QJsonArray records{kyLLGRecord(-20, 9, 0x40, 0x12, 2, {0x11, 0x22}),
                                 kyLLGRecord(30, 10, 0x0, 0x13, 9, {1, 2, 3, 4, 5, 6, 7, 8}),
                                 kyLLGRecord(40, 11, 0x22, 0x14, 8, {9, 8, 7, 6, 5, 4, 3, 2}),
                                 kyLLGRecord(50, 12, 0x4, 0x15, 0, {})};
        QVERIFY(kyPythonWriteLLG(path, QJsonObject{{"magic", "eaedbadfca1ca1cb"},
                                                   {"header", "Pelkora LIN data log"},
                                                   {"records", records}}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDataStream s(&f);
        qint64 magic = 0;
        QString header;
        s >> magic >> header;

        // The record reader alone: null for the broken record, which is
        // consumed whole.
        const qint64 firstRecord = f.pos();
        QVERIFY(KyReference<KyLINFrameData>(KyLINFrameData::read(s)));
        // QtTest swallows one matching message per call and fails the test if it does not come, so
        // each pass over the broken record needs its own call.
        QTest::ignoreMessage(QtWarningMsg, "KyLINFrameData::read: Invalid size on lin frame: 9");
        QVERIFY(!KyReference<KyLINFrameData>(KyLINFrameData::read(s)));
        // Two records of 30 bytes are gone, the broken one included; a reader that stopped at the
        // length byte would leave the next read out of step.
        QCOMPARE(f.pos(), firstRecord + 60);

        // Through the source: the broken record is left out.
        QVERIFY(f.seek(firstRecord));
        KyReference<ReadingSource> source(new ReadingSource);
        QList<KyReference<KyLINFrameData>> read;
        QTest::ignoreMessage(QtWarningMsg, "KyLINFrameData::read: Invalid size on lin frame: 9");
        // A null ends this loop, so readFrame has to go on to the next record by itself; if it
        // passed on the null for the broken one, the list would stop at one frame.
        while (KyReference<KyData> d = source->readFrame(s))
            read << KyReference<KyLINFrameData>(static_cast<KyLINFrameData*>(d.data()));
        QCOMPARE(read.size(), 3);
        // Maps the frames read to the records written, leaving out index 1, the one with length 9.
        const int expected[] = {0, 2, 3};
        for (int i = 0; i < 3; ++i) {
            const QJsonObject r = records.at(expected[i]).toObject();
            const KyLINFrameData& got = *read.at(i);
            QCOMPARE(got.getTimeStampInUs(), qint64(r.value("time").toDouble()));
            QCOMPARE(got.getDeviceTimeStampInUs(), qint64(r.value("hw").toDouble()));
            QCOMPARE(got.getFlags(), quint32(r.value("flags").toDouble()));
            QCOMPARE(int(got.getId()), r.value("id").toInt());
            QCOMPARE(int(got.size()), r.value("length").toInt());
            QList<int> bytes = bytesOf(r.value("data").toArray());
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), int(got.size())),
                     QByteArray(reinterpret_cast<const char*>(QVector<quint8>(bytes.begin(), bytes.end()).data()),
                                bytes.size()));
        }
        QVERIFY(s.atEnd());
        QVERIFY(!KyReference<KyLINFrameData>(KyLINFrameData::read(s)));
    }

    // The stream's tail: nothing left is the plain end, a record cut short
    // marks the stream ReadPastEnd; either gives no record.
    void streamTail_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<bool>("record");
        QTest::addColumn<int>("status");
        // The status stays Ok with no bytes left, so the reader must test for the end before it
        // extracts anything: QDataStream sets ReadPastEnd on a failed extraction.
        QTest::newRow("end") << 0 << false << int(QDataStream::Ok);
        QTest::newRow("cut short") << 29 << false << int(QDataStream::ReadPastEnd);
        QTest::newRow("whole") << 30 << true << int(QDataStream::Ok);
    }

    void streamTail()
    {
        QFETCH(int, bytes);
        QFETCH(bool, record);
        QFETCH(int, status);
        // Thirty zero bytes make a valid record, since its length byte is then 0; 29 bytes fall
        // one short.
        QByteArray data(bytes, '\0');
        QDataStream s(data);
        QCOMPARE(bool(KyReference<KyLINFrameData>(KyLINFrameData::read(s))), record);
        QCOMPARE(int(s.status()), status);
    }

    void flagsText_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("text");
        // The text has eight places; unset ones show a space in the first two and a dash in the
        // other six.
        QTest::newRow("none") << 0x0u << "  ------";
        // 0x620 is 0x400 + 0x200 + 0x20. Both overrun bits share the third place, where S for
        // software wins over H for hardware.
        QTest::newRow("error, hw and sw overrun") << 0x620u << " *S-----";
        QTest::newRow("transmitted, sync error") << 0x840u << "Ts------";
        QTest::newRow("slave response") << 0x10u << "T ------";
        QTest::newRow("hw overrun, sync over star") << 0xA00u << " sH-----";
        QTest::newRow("parity, checksum, no data, bit, wake-up") << 0x100Fu << "  -PCNBW";
        // Bits without a letter leave the text unchanged.
        QTest::newRow("unknown bits") << 0x2100u << "  ------";
    }

    void flagsText()
    {
        QFETCH(quint32, flags);
        QFETCH(QString, text);
        QCOMPARE(frame(1, QByteArray(), flags)->getFlagsFormat(), text);
    }

    void otherTexts()
    {
        // 3723004005 microseconds are 3723 seconds, that is 1 h 2 min 3 s, plus 4005 microseconds;
        // the text cuts the rest to 004 milliseconds.
        const KyReference<KyLINFrameData> f = frame(0x3c, QByteArray::fromHex("01a2ff"), 0, 3723004005LL);
        QCOMPARE(f->getIDFormat(), QStringLiteral("ID3c"));
        QCOMPARE(f->getDLCFormat(), QStringLiteral("3"));
        QCOMPARE(f->getDataFormat(5), QStringLiteral("01 a2 ff"));
        QCOMPARE(f->getTimeFormat(), QStringLiteral("01:02:03.004"));
        // Starts at -1 so that the 0 found afterwards must have been written by the call.
        int first = -1;
        QCOMPARE(f->getNumberOfLinesToRender(first), 1);
        QCOMPARE(first, 0);
        QCOMPARE(f->getDataFormatMaxLength(), 24);
        // Eight bytes give 16 hex digits and 7 separating spaces, 23 characters, which fits the
        // reported maximum of 24.
        QCOMPARE(frame(1, QByteArray::fromHex("0102030405060708"), 0)->getDataFormat(0).size(), 23);
        QCOMPARE(frame(1, QByteArray(), 0)->getDataFormat(0), QString());

        // The cache keeps the first text; the log record has the new flag.
        f->getFlagsFormat();
        f->setFlag(0x400);
        QCOMPARE(f->getFlagsFormat(), QStringLiteral("  ------"));
        QByteArray bytes;
        QDataStream s(&bytes, QIODevice::WriteOnly);
        f->save(s, 0);
        // The flags sit at byte 16 of the record, and QDataStream writes them big-endian by
        // default, so 0x400 reads 00 00 04 00.
        QCOMPARE(bytes.mid(16, 4), QByteArray::fromHex("00000400"));
    }

    void scriptValueAndPayload()
    {
        QScriptEngine engine;
        const QScriptValue empty = frame(0x10, QByteArray(), 0x4, 7, 9)->toScriptValue(&engine);
        QCOMPARE(empty.property(0).toNumber(), 9.0);
        QCOMPARE(empty.property(1).toNumber(), 7.0);
        QCOMPARE(empty.property(2).toUInt32(), 4u);
        QCOMPARE(empty.property(3).toUInt32(), 0x10u);
        // The data array has length 8 even for an empty frame, but elements past the payload are
        // not set; a script must not take length for the number of received bytes.
        QCOMPARE(empty.property(4).property("length").toInt32(), 8);
        QVERIFY(!empty.property(4).property(0).isValid());
        const QScriptValue two = frame(0x10, QByteArray::fromHex("05ff"), 0)->toScriptValue(&engine);
        QCOMPARE(two.property(4).property(1).toUInt32(), 255u);
        QVERIFY(!two.property(4).property(2).isValid());

        const KyReference<KyLINFrameData> f = frame(2, QByteArray::fromHex("1122334455667788"), 0x40, 5, 6);
        f->setSAEData(QByteArray::fromHex("aabbcc"));
        QCOMPARE(f->size(), 8u);
        // Three bytes replace the payload of eight: the size stays 8 and the remaining five become
        // zero instead of keeping the old 44 to 88.
        QCOMPARE(f->toByteArray(), QByteArray::fromHex("aabbcc0000000000"));

        const KyReference<KySAEData> copy(f->clone());
        QVERIFY(f->equals(copy.data()));
        QCOMPARE(copy->getTypeID(), Q_UINT64_C(0xB9979C0F8B1A2116));
        // Changing the original shows two things: the clone has flags of its own, and equals takes
        // flags into account.
        f->setFlag(0x1);
        QVERIFY(!f->equals(copy.data()));

        // The caller owns the object createQData returns, hence the unique_ptr. Its flags are the
        // 0x40 from construction plus the 0x1 set above.
        std::unique_ptr<QObject> q(f->createQData());
        QCOMPARE(q->property("dlc").toInt(), 8);
        QCOMPARE(q->property("flags").toInt(), 0x41);
        QCOMPARE(q->property("data").toList().size(), 8);
    }
};

QTEST_MAIN(TestKyLINFrameData)
#include "tst_kylinframedata.moc"
