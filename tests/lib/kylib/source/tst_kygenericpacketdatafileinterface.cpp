/*
 * Checks the side stream that a packet source can keep next to its log file: how the side file is
 * created, reopened for playback, refused and removed. SideStreamSource opens the protected
 * operations to the test and shows whether the capture and playback files are open. The tests
 * write through the capture stream, close it, and then look at the bytes on disk or open the same
 * file for playback. Errors are seen through the source's log messages, which init() collects in
 * m_messages.
 */
#include <QtTest/QtTest>

#include "kygenericpacketdatafileinterface.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestpacketsource.h"

namespace {

// The top bit is set, so the value is negative once it is read back as a qint64; comparisons have
// to cast it to quint64 first.
constexpr quint64 SideMagic = 0xecedbadfca2ca3cbULL;

// A packet source with a second stream; the test calls the protected
// operations through the wrappers.
class SideStreamSource : public KyTestPacketSource, public KyGenericPacketDataFileInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface)
public:
    bool create(KyLogDataFile* file, const QString& header, quint64 magic = SideMagic)
    {
        return createPacketDataFileForCapture(this, file, QStringLiteral("side"), magic, header);
    }
    bool open(KyLogDataFile* file, QString& header)
    {
        return openPacketDataFileForPlayback(this, file, QStringLiteral("side"), SideMagic, header);
    }
    bool remove(KyLogDataFile* file) { return removePacketDataFile(this, file); }
    QDataStream& captureStream() { return m_captureStream; }
    QDataStream& playbackStream() { return m_playbackStream; }
    using KyGenericPacketDataFileInterface::closeAllPacketDataFile;
    using KyGenericPacketDataFileInterface::closeCapturePacketDataFile;
    bool captureOpen() const { return m_captureFile != nullptr; }
    bool playbackOpen() const { return m_playbackFile != nullptr; }
    qint64 headerEnd() const { return m_headerEnd; }

protected:
    // Being protected, the destructor keeps a test from putting the source on the stack or
    // deleting it directly; the source lives behind a KyReference.
    ~SideStreamSource() override { shutdownSource(); }
};

} // namespace

class TestKyGenericPacketDataFileInterface : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before each test function and each data row, so a row starts with a new
    // source and no messages from the row before.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_source = new SideStreamSource;
        m_messages.clear();
        connect(m_source.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_messages << m; });
    }

    void cleanup()
    {
        // QtTest runs cleanup() after a failed check too, when the test may have left early with
        // streams open. The source is therefore let go before its files are deleted.
        m_source.reset();
        for (const QString& f : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(f));
    }

    void sourceIsFoundByItsInterface()
    {
        // qobject_cast finds an interface through the meta-object, so this depends on Q_INTERFACES
        // in the class; inheriting the interface is not enough.
        QVERIFY(qobject_cast<KyGenericPacketDataFileInterface*>(m_source.data()));
    }

    void createWritesHeaderAndTruncatesOnRecreate()
    {
        KyReference<KyLogDataFile> log = m_source->newLogFile(m_dir.path(), 3);
        QVERIFY(m_source->create(log.data(), QStringLiteral("first header")));
        QCOMPARE(log->getSuffix(), QStringLiteral("side"));
        const QString path = log->getPathAndFileName() + QStringLiteral(".data");
        QCOMPARE(KyGenericPacketDataFileInterface::sideFilePath(log.data()), path);
        // A QByteArray is streamed as a 4-byte length and its content, 1004 bytes here, which must
        // have reached the file once the capture side is closed.
        m_source->captureStream() << QByteArray(1000, 'x');
        m_source->closeCapturePacketDataFile();
        QVERIFY(!m_source->captureOpen());
        QVERIFY(QFileInfo(path).size() > 1000);

        // Again for the same log file: only the new header is left.
        QVERIFY(m_source->create(log.data(), QStringLiteral("second")));
        m_source->closeAllPacketDataFile();
        // Had the second create() appended, the 1004 old payload bytes would push the size past
        // the header end. The two fields read below take 8 + (4 + 2 * 6) = 24 bytes.
        QCOMPARE(QFileInfo(path).size(), m_source->headerEnd());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDataStream in(&f);
        // The format is pinned because QDataStream's default version changes with the Qt release.
        in.setVersion(12);
        qint64 magic = 0;
        QString header;
        in >> magic >> header;
        QCOMPARE(quint64(magic), SideMagic);
        QCOMPARE(header, QStringLiteral("second"));
        // The log file's size counts its side file.
        QCOMPARE(log->computeLogFileSize(), QFileInfo(path).size());
    }

    void openForPlayback_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("message");
        QTest::newRow("own header") << 0 << true << QString();
        QTest::newRow("another source kind's magic") << 1 << false << QStringLiteral("%1 - corrupt header");
        QTest::newRow("header cut short") << 2 << false << QStringLiteral("%1 - corrupt header");
        QTest::newRow("no side file") << 3 << false << QStringLiteral("%1 (");
    }

    void openForPlayback()
    {
        QFETCH(int, kind);
        QFETCH(bool, opened);
        QFETCH(QString, message);
        KyReference<KyLogDataFile> log = m_source->newLogFile(m_dir.path(), 4);
        if (kind != 3) {
            QVERIFY(m_source->create(log.data(), QStringLiteral("side header"), kind == 1 ? SideMagic + 1 : SideMagic));
            m_source->captureStream() << qint32(42);
            m_source->closeAllPacketDataFile();
            // Ten bytes hold the 8-byte magic and half of the 4-byte text length: the magic still
            // matches, but the header text cannot be read.
            if (kind == 2)
                QVERIFY(QFile(KyGenericPacketDataFileInterface::sideFilePath(log.data())).resize(10));
        }
        QString header;
        QCOMPARE(m_source->open(log.data(), header), opened);
        const QString path = KyGenericPacketDataFileInterface::sideFilePath(log.data());
        QCOMPARE(m_source->playbackOpen(), opened);
        if (opened) {
            QCOMPARE(header, QStringLiteral("side header"));
            qint32 payload = 0;
            // Opening leaves the stream right behind the header, so the first read must give the
            // first value written after create().
            m_source->playbackStream() >> payload;
            QCOMPARE(payload, 42);
            QVERIFY(m_messages.isEmpty());
        } else {
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages.first().contains(QStringLiteral("Failed to open file: ") + message.arg(path)),
                     qPrintable(m_messages.first()));
        }
    }

    void headerEndIsThatOfTheLastFile()
    {
        KyReference<KyLogDataFile> shortLog = m_source->newLogFile(m_dir.path(), 5);
        KyReference<KyLogDataFile> longLog = m_source->newLogFile(m_dir.path(), 6);
        QVERIFY(m_source->create(shortLog.data(), QStringLiteral("s")));
        m_source->closeAllPacketDataFile();
        QVERIFY(m_source->create(longLog.data(), QString(100, QLatin1Char('L'))));
        // Capture and playback share one header end, and the file opened last sets it. A
        // one-letter header takes 8 + 4 + 2 = 14 bytes, a hundred letters 8 + 4 + 200 = 212.
        const qint64 longEnd = m_source->headerEnd();
        QString header;
        QVERIFY(m_source->open(shortLog.data(), header)); // capture side still open
        QVERIFY(m_source->captureOpen());
        QVERIFY(m_source->headerEnd() < longEnd);
        QCOMPARE(m_source->headerEnd(), QFileInfo(KyGenericPacketDataFileInterface::sideFilePath(shortLog.data())).size());
    }

    void createFailureIsLogged()
    {
        // QFile does not create missing parent directories, so opening for writing has to fail
        // here.
        KyReference<KyLogDataFile> log = m_source->newLogFile(m_dir.filePath(QStringLiteral("missing/dir")), 7);
        QVERIFY(!m_source->create(log.data(), QStringLiteral("h")));
        QVERIFY(!m_source->captureOpen());
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(m_messages.first().contains(QStringLiteral("Failed to open file for writing: ")
                                            + KyGenericPacketDataFileInterface::sideFilePath(log.data()) + " ("));
    }

    void removedWithTheLog()
    {
        KyReference<KyLogDataFile> log = m_source->newLogFile(m_dir.path(), 8);
        const QString path = KyGenericPacketDataFileInterface::sideFilePath(log.data());
        QVERIFY(m_source->create(log.data(), QStringLiteral("h")));
        m_source->closeAllPacketDataFile();
        QString header;
        QVERIFY(m_source->open(log.data(), header));
        // The playback stream is still open at this point; remove() has to close it as well as
        // delete the file.
        QVERIFY(m_source->remove(log.data()));
        QVERIFY(!m_source->playbackOpen());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(m_source->remove(log.data())); // already gone: nothing to do
        QVERIFY(m_messages.isEmpty());
    }

private:
    // One directory serves the whole run, which is why cleanup() empties it after each test.
    QTemporaryDir m_dir;
    KyReference<SideStreamSource> m_source;
    QStringList m_messages;
};

QTEST_MAIN(TestKyGenericPacketDataFileInterface)
#include "tst_kygenericpacketdatafileinterface.moc"
