/*
 * Drives a KyGigaEVisionDevice against a scripted test camera and checks both ends: what the
 * device returns and which commands reached the camera. One camera serves the whole run, while
 * init() opens a fresh device for each test. Text commands sent with control() change how the
 * camera answers, set its registers and switch its command log on or off. takeCommands() hands
 * over the logged commands and empties the log, so tests call it just before the step they
 * inspect. The camera keeps its mode between tests, which is why init() restores the normal one
 * before opening the device.
 */
#include "kygigaevisiondevice.h"
#include "kygigevtestcamera.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

// The GVCP control channel against a camera played by gigev_camera.py.
class tst_KyGigaEVisionDevice : public QObject
{
    Q_OBJECT

private slots:
    // The filter must be in place before the tests run: faults() expects debug messages, and
    // ignoreMessage() fails a test whose message does not arrive.
    void initTestCase()
    {
        // A filter, unlike rules, also wins over QT_LOGGING_RULES.
        s_previousFilter = QLoggingCategory::installFilter(enableGigevDebug);
        QVERIFY(m_camera.start());
    }

    // Runs before each data row too, so request ids start from 1 again every time. The mode is
    // reset here because cleanup() leaves it alone and a test may end with the camera silent. The
    // last takeCommands() drops what was logged so far, so tests count just their own commands.
    void init()
    {
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        QVERIFY(m_camera.control(QStringLiteral("log 1")));
        m_device = new KyGigaEVisionDevice(m_camera.hostAddress(), m_camera.cameraAddress(),
                                           QStringLiteral("Vendor"), QStringLiteral("Model"),
                                           QStringLiteral("S1"), QString(), QStringLiteral("00:11:22:33:44:55"));
        QVERIFY(m_device->open());
        m_camera.takeCommands();
    }

    // The null check is for openAndCloseLifecycle(), which releases the device itself. Closing
    // before the release avoids the destructor's warning about a device that is still open.
    void cleanup()
    {
        if (m_device)
            m_device->close();
        m_device = nullptr;
        QVERIFY(m_camera.control(QStringLiteral("log 0")));
        m_camera.takeCommands();
    }

    void registersTravelBigEndianWithCountingIds()
    {
        QVERIFY(m_device->writeRegister(0x1000, 0x11223344));
        quint32 value = 0;
        QVERIFY(m_device->readRegister(0x1000, value));
        QCOMPARE(value, 0x11223344u);
        QByteArray raw;
        QVERIFY(m_device->readRegisterBytes(0x1000, raw));
        QCOMPARE(raw, QByteArray::fromHex("11223344"));

        const auto commands = m_camera.takeCommands();
        QCOMPARE(commands.size(), 3);
        QCOMPARE(commands[0].key, quint8(0x42));
        QCOMPARE(commands[0].flags, quint8(0x01));
        QCOMPARE(commands[0].code, quint16(0x0082));
        // The 16 bytes are an 8-byte header and 8 bytes of payload, a 4-byte address and a 4-byte
        // value; the length field counts the payload alone. A read sends just the address: 8 + 4 =
        // 12.
        QCOMPARE(commands[0].size, 16);
        QCOMPARE(commands[0].length, quint16(8));
        QCOMPARE(commands[0].payload, QByteArray::fromHex("0000100011223344"));
        QCOMPARE(commands[1].code, quint16(0x0080));
        QCOMPARE(commands[1].size, 12);
        QCOMPARE(commands[1].payload, QByteArray::fromHex("00001000"));
        QCOMPARE(commands[0].requestId, quint16(1));
        QCOMPARE(commands[1].requestId, quint16(2));
        QCOMPARE(commands[2].requestId, quint16(3));
    }

    void readMemoryBlocks_data()
    {
        QTest::addColumn<quint32>("count");
        QTest::addColumn<QList<quint32>>("blockCounts");
        QTest::addColumn<int>("returned");
        QTest::newRow("none") << 0u << QList<quint32>{} << 0;
        QTest::newRow("one block") << 512u << QList<quint32>{512} << 512;
        // The last block asks for a whole word and keeps the byte asked for.
        QTest::newRow("1025 bytes") << 1025u << QList<quint32>{512, 512, 4} << 1025;
    }

    void readMemoryBlocks()
    {
        QFETCH(quint32, count);
        QFETCH(QList<quint32>, blockCounts);
        QFETCH(int, returned);
        QByteArray pattern;
        for (int i = 0; i < 1100; ++i)
            pattern.append(char(i * 7 + 3));
        // The pattern is longer than the largest count, so surplus bytes would be noticed. It
        // repeats every 256 bytes, which makes the two 512-byte blocks identical; the address
        // checks in the loop tell them apart.
        QVERIFY(m_device->writeMemory(0x8000, pattern));
        m_camera.takeCommands();

        // Old content has to be replaced, not appended to. A count of 0 succeeds, clears the array
        // and sends no command.
        QByteArray data("old");
        QVERIFY(m_device->readMemory(0x8000, count, data));
        QCOMPARE(data, pattern.left(returned));
        const auto commands = m_camera.takeCommands();
        QCOMPARE(commands.size(), blockCounts.size());
        for (int i = 0; i < commands.size(); ++i) {
            QCOMPARE(commands[i].code, quint16(0x0084));
            QCOMPARE(commands[i].size, 16);
            QCOMPARE(qFromBigEndian<quint32>(commands[i].payload.constData()), 0x8000u + 512u * quint32(i));
            QCOMPARE(qFromBigEndian<quint32>(commands[i].payload.constData() + 4), blockCounts[i]);
        }
    }

    void writeMemoryPadsToWords()
    {
        // The target holds ff bytes before five bytes are written to it. The single command and
        // the three zeros at the end of its payload show that the device overwrites the rest of
        // the word and does not read and keep the old bytes.
        QVERIFY(m_device->writeMemory(0x9000, QByteArray::fromHex("ffffffffffffffff")));
        m_camera.takeCommands();
        QVERIFY(m_device->writeMemory(0x9000, QByteArray::fromHex("0102030405")));
        const auto commands = m_camera.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0].code, quint16(0x0086));
        QCOMPARE(commands[0].length, quint16(12));
        QCOMPARE(commands[0].size, 20);
        QCOMPARE(commands[0].payload, QByteArray::fromHex("000090000102030405000000"));

        // 1300 bytes: blocks of 512, 512 and 276 bytes, read back unchanged.
        QByteArray big;
        // 251 does not divide 512, so the blocks start with different bytes (0, 10 and 20) and a
        // swapped or repeated block fails the comparison.
        for (int i = 0; i < 1300; ++i)
            big.append(char(i % 251));
        QVERIFY(m_device->writeMemory(0xA000, big));
        const auto blocks = m_camera.takeCommands();
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks[2].length, quint16(4 + 276));
        QCOMPARE(qFromBigEndian<quint32>(blocks[2].payload.constData()), 0xA000u + 1024u);
        QByteArray back;
        QVERIFY(m_device->readMemory(0xA000, 1300, back));
        QCOMPARE(back, big);
    }

    // Answers that are not the device's answer to this command are dropped;
    // the real acknowledge after them is taken.
    void foreignAndStaleAnswersDropped_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("stale request id") << QStringLiteral("stale_then_ack");
        QTest::newRow("other host") << QStringLiteral("foreign_then_ack");
        QTest::newRow("other port of the camera") << QStringLiteral("otherport_then_ack");
    }

    void foreignAndStaleAnswersDropped()
    {
        QFETCH(QString, mode);
        QVERIFY(m_device->writeRegister(0x1100, 0x01020304));
        QVERIFY(m_camera.control(QStringLiteral("mode ") + mode));
        quint32 value = 0;
        QVERIFY(m_device->readRegister(0x1100, value));
        QCOMPARE(value, 0x01020304u);
        // Nothing of the dropped answer is left to answer the next command.
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        // The new value differs from 0x01020304, so an answer left over from the first round could
        // not pass for this one.
        QVERIFY(m_device->writeRegister(0x1100, 7));
        QVERIFY(m_device->readRegister(0x1100, value));
        QCOMPARE(value, 7u);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("messageType");
        QTest::addColumn<QString>("message");
        // A wait lasts about 500 ms and there are four, so silence ends after about 2000 ms; with
        // one wait spent at once, about 1500 ms remain. An upper bound of 400 ms is shorter than a
        // single wait: such a fault has to end the command without another attempt.
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        const QString noReadReg = QStringLiteral("^Failed to read register:  a00 no response received$");
        QTest::newRow("silence") << "silence" << "readRegister" << int(QtDebugMsg) << noReadReg << 1950 << 2600;
        QTest::newRow("PENDING_ACK then silence")
            << "pending_silence" << "readRegister" << int(QtDebugMsg) << noReadReg << 2350 << 3000;
        // The ignored answer spends the first wait at once: three waits remain.
        QTest::newRow("other status") << "status8001" << "readRegister" << int(QtDebugMsg) << noReadReg << 1450 << 2100;
        QTest::newRow("short datagram") << "short_packet" << "readRegister" << int(QtDebugMsg)
                                        << "^Unexpected size of received GVCP packet 6$" << 0 << 2600;
        // A complete READREG ack has 12 bytes, 8 of header and 4 of value. For the 8 bytes
        // faults() reads, a READMEM ack has 20: header, 4 of address and 8 of data. So 10 and 16
        // are too short, 24 and 65020 too long.
        QTest::newRow("short READREG ack") << "short_readreg" << "readRegister" << int(QtDebugMsg)
                                           << "^Unexpected size of READ_REGISTER_CMD ack packet 10$" << 0 << 400;
        QTest::newRow("short READMEM ack") << "short_readmem" << "readMemory" << int(QtDebugMsg)
                                           << "^Unexpected size of READ_MEMORY_CMD ack packet 16$" << 0 << 400;
        // Only the bytes asked for are taken: a host answering every block
        // with a whole datagram would have a description read build
        // gigabytes.
        QTest::newRow("READMEM ack of 65,000 bytes more") << "long_readmem" << "readMemory" << int(QtDebugMsg)
                                                          << "^Unexpected size of READ_MEMORY_CMD ack packet 65020$" << 0 << 400;
        QTest::newRow("READMEM ack a word longer") << "word_long_readmem" << "readMemory" << int(QtDebugMsg)
                                                   << "^Unexpected size of READ_MEMORY_CMD ack packet 24$" << 0 << 400;
        // PENDING_ACKs every 200 ms renew the attempts, never the command's
        // 10 s.
        QTest::newRow("PENDING_ACK forever") << "pending_forever" << "readRegister" << int(QtDebugMsg)
                                             << "^Failed to read register:  a00 no response received within the command's limit$"
                                             << 9900 << 12000;
        // Status 8002 ends the command at once with a warning, whereas 8001 above is ignored and
        // ends as a missing answer.
        QTest::newRow("read invalid parameter") << "status8002" << "readMemory" << int(QtWarningMsg)
                                                << "^ERROR: failed to read memory @ a00 Invalid Parameter$" << 0 << 400;
        QTest::newRow("write invalid parameter") << "status8002" << "writeMemory" << int(QtWarningMsg)
                                                 << "^ERROR: failed to write memory @ a00 Invalid Parameter$" << 0 << 400;
        QTest::newRow("write silence") << "silence" << "writeMemory" << int(QtDebugMsg)
                                       << "^Failed to write to memory @  a00 no response received$" << 1950 << 2600;
    }

    void faults()
    {
        QFETCH(QString, mode);
        QFETCH(QString, operation);
        QFETCH(int, messageType);
        QFETCH(QString, message);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        QVERIFY(m_camera.control(QStringLiteral("mode ") + mode));
        // Has to be registered before the operation runs. Text and severity must both match, or
        // the row fails even if the operation does.
        QTest::ignoreMessage(QtMsgType(messageType), QRegularExpression(message));
        QElapsedTimer timer;
        timer.start();
        bool ok = true;
        if (operation == QLatin1String("readRegister")) {
            quint32 value = 0;
            ok = m_device->readRegister(0x0A00, value);
        } else if (operation == QLatin1String("readMemory")) {
            QByteArray data;
            ok = m_device->readMemory(0x0A00, 8, data);
        } else {
            ok = m_device->writeMemory(0x0A00, QByteArray(8, 'x'));
        }
        const qint64 elapsed = timer.elapsed();
        QVERIFY(!ok);
        QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    }

    void pendingAckExtendsTheWait()
    {
        QVERIFY(m_device->writeRegister(0x1200, 42));
        QVERIFY(m_camera.control(QStringLiteral("mode pending_ack")));
        quint32 value = 0;
        QVERIFY(m_device->readRegister(0x1200, value));
        QCOMPARE(value, 42u);
    }

    void heartbeat_data()
    {
        // The privilege goes straight into the camera's register at 0x0A00, and of these values
        // just 2 counts as alive. 3 also contains the bit of 2, so its row rules out a check of
        // that bit alone.
        QTest::addColumn<quint32>("privilege");
        QTest::addColumn<bool>("alive");
        QTest::newRow("control") << 2u << true;
        QTest::newRow("dropped") << 0u << false;
        QTest::newRow("exclusive") << 3u << false;
    }

    void heartbeat()
    {
        QFETCH(quint32, privilege);
        QFETCH(bool, alive);
        QVERIFY(m_camera.control(QStringLiteral("reg 0x0A00 %1").arg(privilege)));
        QCOMPARE(m_device->sendHeartBeat(), alive);
        // One register read and nothing more: the heartbeat does not try to take control back when
        // the privilege is gone.
        const auto commands = m_camera.takeCommands();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(commands[0].code, quint16(0x0080));
        QCOMPARE(commands[0].payload, QByteArray::fromHex("00000a00"));
    }

    void controlPrivilege()
    {
        QVERIFY(m_device->takeControl());
        quint32 value = 0;
        QVERIFY(m_device->readRegister(0x0A00, value));
        QCOMPARE(value, 2u);
        m_device->leaveControl();
        QVERIFY(m_device->readRegister(0x0A00, value));
        QCOMPARE(value, 0u);
        QVERIFY(m_camera.control(QStringLiteral("mode silence")));
        QVERIFY(!m_device->takeControl());
    }

    void requestIdWrapsToOne()
    {
        // The loop uses up ids 1 to 0xFFFE, so the two logged reads get 0xFFFF and then 1,
        // skipping 0. Another command sent before or within the loop would shift the ids. Logging
        // is off meanwhile to keep 65,534 commands out of the log.
        QVERIFY(m_camera.control(QStringLiteral("log 0")));
        quint32 value = 0;
        for (int i = 0; i < 0xFFFE; ++i)
            QVERIFY(m_device->readRegister(0x1000, value));
        QVERIFY(m_camera.control(QStringLiteral("log 1")));
        m_camera.takeCommands();
        QVERIFY(m_device->readRegister(0x1000, value));
        QVERIFY(m_device->readRegister(0x1000, value));
        const auto commands = m_camera.takeCommands();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands[0].requestId, quint16(0xFFFF));
        QCOMPARE(commands[1].requestId, quint16(1));
    }

    void openAndCloseLifecycle()
    {
        m_device->close();
        QVERIFY(!m_device->isOpen());
        quint32 value = 0;
        QVERIFY(!m_device->readRegister(0x0A00, value));
        QVERIFY(m_camera.takeCommands().isEmpty());

        // The host address is from a range reserved for documentation, so no local interface is
        // expected to have it and the bind fails.
        KyReference<KyGigaEVisionDevice> foreignHost(new KyGigaEVisionDevice(
            QHostAddress(QStringLiteral("192.0.2.77")), m_camera.cameraAddress(), {}, {}, {}, {}, {}));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ERROR: bind failed ")));
        QVERIFY(!foreignHost->open());
        QVERIFY(!foreignHost->isOpen());

        QVERIFY(m_device->open());
        QVERIFY(m_device->isOpen());
        QTest::ignoreMessage(QtWarningMsg, "ERROR: GigE vision device has not been closed by application");
        // Dropping the last reference destroys the device while it is open, which triggers the
        // warning. cleanup() then finds null and skips close().
        m_device = nullptr;
    }

private:
    // The earlier filter runs first, so its settings for other categories stay in force. The null
    // check matters even when there was an earlier filter: installFilter() applies the new one to
    // the existing categories before it returns, when s_previousFilter is not yet set.
    static void enableGigevDebug(QLoggingCategory* category)
    {
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.gigev") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static QLoggingCategory::CategoryFilter s_previousFilter;

    // Declared before the device, so that on destruction the device goes first and the camera
    // still exists.
    KyGigevTestCamera m_camera{11};
    KyReference<KyGigaEVisionDevice> m_device;
};

QLoggingCategory::CategoryFilter tst_KyGigaEVisionDevice::s_previousFilter = nullptr;

// Runs with a QCoreApplication, so no display is needed. The .moc include has to follow because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_KyGigaEVisionDevice)
#include "tst_kygigaevisiondevice.moc"
