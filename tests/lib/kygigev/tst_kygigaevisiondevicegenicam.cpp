/*
 * Checks how a device fetches its GenICAM description from the camera and then reads, writes and
 * executes features by name. A test stores a description in the camera's memory with load(),
 * points the camera's URL at it and calls setupDevice() on a device that is still closed; features
 * become usable after open(). Most rows of setupDevice() damage one link of that chain, such as
 * the URL, the length, the archive or the XML, and expect the matching message. features() instead
 * presets raw registers and compares them with the values seen through the names.
 */
#include "kygigaevisiondevice.h"
#include "kygigevtestcamera.h"
#include "kyreference.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// features.xml: every feature kind, byte orders, the "Reg" fallback, a
// duplicate Integer and a nested element.
QByteArray description()
{
    QFile file(kyTestSourceDir() + QStringLiteral("/lib/kygigev/features.xml"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The expected messages below contain this address in the form 20000, so the two have to change
// together.
constexpr quint32 kDescriptionAddress = 0x20000;

} // namespace

// setupDevice and the features by name against gigev_camera.py.
class tst_KyGigaEVisionDeviceGenicam : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        s_previousFilter = QLoggingCategory::installFilter(enableGigevDebug);
        QVERIFY(m_dir.isValid());
        QVERIFY(m_camera.start());
    }

    // The device is constructed but not opened: setupDevice() runs on a closed device and has to
    // leave it closed, whether it succeeds or fails. Tests that need registers open it afterwards.
    void init()
    {
        m_device = new KyGigaEVisionDevice(m_camera.hostAddress(), m_camera.cameraAddress(), {}, {}, {}, {}, {});
    }

    // A mode or refusal outlasts the test that set it, since the camera is shared. The URL and the
    // stored description are not reset; each test sets its own before calling setupDevice().
    void cleanup()
    {
        if (m_device)
            m_device->close();
        m_device = nullptr;
        QVERIFY(m_camera.control(QStringLiteral("mode normal")));
        QVERIFY(m_camera.control(QStringLiteral("refuse none")));
    }

    void setupDevice_data()
    {
        // Further forms are "deep:N", "deepzip:N" and "entities", each with an optional encoding
        // after another colon. "deep:257:utf-6", for example, nests 257 levels and declares the
        // encoding utf-6.
        QTest::addColumn<QString>("content"); // plain, zip, emptyzip, junk, badxml, noroot, huge, bomb
        QTest::addColumn<QString>("url");     // %1 address, %2 length
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<int>("messageType");
        QTest::addColumn<QString>("message");
        const int warning = int(QtWarningMsg);
        const int debug = int(QtDebugMsg);
        QTest::newRow("Local: plain") << "plain" << "Local:cam.xml;%1;%2" << true << debug << "^GenICAM data loaded$";
        // Address and length are hexadecimal with or without the 0x prefix.
        QTest::newRow("local: plain") << "plain" << "local:cam.xml;0x%1;0x%2" << true << debug << "^GenICAM data loaded$";
        QTest::newRow("zipped, upper-case .ZIP") << "zip" << "Local:cam.ZIP;%1;%2" << true << debug << "^GenICAM data loaded$";
        QTest::newRow("trailing ;") << "plain" << "Local:cam.xml;%1;%2;" << false << warning
                                    << "^ERROR: failed to parse  GenICAM URL: Local:cam.xml;20000;[0-9a-f]+;$";
        QTest::newRow("file URL") << "plain" << "file:///cam.xml;%1;%2" << false << warning
                                  << "^ERROR: unsupported GenICAM URL: file:///cam.xml";
        QTest::newRow("bad address") << "plain" << "Local:cam.xml;zz;%2" << false << warning
                                     << "^ERROR: failed to parse GenICAM address zz$";
        QTest::newRow("bad length") << "plain" << "Local:cam.xml;%1;" << false << warning
                                    << "^ERROR: failed to parse GenICAM content size $";
        // f0000 is 983,040 bytes, well under 16 MiB, so the size check lets it through and the
        // failure comes from reading the memory. In the next row 1000001 is 16,777,217, one byte
        // above the limit.
        QTest::newRow("length past the camera") << "plain" << "Local:cam.xml;%1;f0000" << false << warning
                                                << "^ERROR: failed to read GenICAM content 20000 f0000$";
        QTest::newRow("length above 16 MiB") << "plain" << "Local:cam.xml;%1;1000001" << false << warning
                                             << "^ERROR: GenICAM content size 16777217 bytes exceeds";
        QTest::newRow("not an archive") << "plain" << "Local:cam.zip;%1;%2" << false << warning
                                        << "^ERROR: failed to open GenICAM ZIP archive$";
        // QuaZip refuses to open an archive without entries.
        QTest::newRow("empty archive") << "emptyzip" << "Local:cam.zip;%1;%2" << false << warning
                                       << "^ERROR: failed to open GenICAM ZIP archive$";
        // The content is one byte over 64 MiB but consists of spaces, which compress to very
        // little. The stored archive therefore passes the 16 MiB check, and the limit on the
        // unpacked size has to stop it.
        QTest::newRow("entry above 64 MiB") << "bomb" << "Local:cam.zip;%1;%2" << false << warning
                                            << "^ERROR: unzipped GenICAM content exceeds the limit";
        QTest::newRow("bad XML") << "badxml" << "Local:cam.xml;%1;%2" << false << debug
                                 << "^ERROR failed to parse GenICAM XML Local:cam.xml  at line: 2 , column";
        QTest::newRow("no RegisterDescription") << "noroot" << "Local:cam.xml;%1;%2" << false << warning
                                                << "^ERROR Failed to parse GenICAM, no root element$";
        // Width's pValue at the given depth (RegisterDescription is level 1).
        QTest::newRow("nested 256 levels") << "deep:256" << "Local:cam.xml;%1;%2" << true << debug << "^GenICAM data loaded$";
        const QString tooDeep = QStringLiteral("^ERROR failed to parse GenICAM XML Local:cam.xml  at line: \\d+ , column \\d+ : "
                                               "elements are nested more than 256 levels deep$");
        QTest::newRow("nested 257 levels") << "deep:257" << "Local:cam.xml;%1;%2" << false << debug << tooDeep;
        // 750 KB: the document parser's recursion overflowed the stack.
        QTest::newRow("nested 50,000 levels") << "deep:50000" << "Local:cam.xml;%1;%2" << false << debug << tooDeep;
        QTest::newRow("entity declarations") << "entities" << "Local:cam.xml;%1;%2" << false << debug
                                             << "^ERROR failed to parse GenICAM XML .* entity declarations are not accepted$";
        // An encoding Qt has no codec for: the pass stopped at the
        // declaration, and the document parser read the bytes as UTF-8.
        const QString unknown = QStringLiteral("^ERROR failed to parse GenICAM XML Local:cam.xml  at line: 1 , column \\d+ : "
                                               "unsupported encoding utf-6$");
        QTest::newRow("nested 50,000 levels, unknown encoding")
            << "deep:50000:utf-6" << "Local:cam.xml;%1;%2" << false << debug << unknown;
        QTest::newRow("nested 257 levels, unknown encoding")
            << "deep:257:utf-6" << "Local:cam.xml;%1;%2" << false << debug << unknown;
        QTest::newRow("entity declarations, unknown encoding")
            << "entities:utf-6" << "Local:cam.xml;%1;%2" << false << debug << unknown;
        QTest::newRow("nested 50,000 levels, zipped, unknown encoding")
            << "deepzip:50000:utf-6" << "Local:cam.zip;%1;%2" << false << debug
            << QString(unknown).replace(QLatin1String("cam.xml"), QLatin1String("cam.zip"));
    }

    void setupDevice()
    {
        QFETCH(QString, content);
        QFETCH(QString, url);
        QFETCH(bool, loaded);
        QFETCH(int, messageType);
        QFETCH(QString, message);
        QByteArray bytes = description();
        QString kind = QStringLiteral("plain");
        if (content == QLatin1String("zip")) {
            kind = QStringLiteral("zip");
        } else if (content == QLatin1String("emptyzip")) {
            kind = QStringLiteral("emptyzip");
        } else if (content == QLatin1String("bomb")) {
            bytes = QByteArray(64 * 1024 * 1024 + 1, ' ');
            kind = QStringLiteral("zip");
        } else if (content == QLatin1String("badxml")) {
            bytes = "<RegisterDescription>\n<IntReg Name=\"a\"></Integer>\n";
        } else if (content == QLatin1String("noroot")) {
            bytes = "<Other><IntReg Name=\"a\"/></Other>";
        } else if (content.startsWith(QLatin1String("deep"))) {
            // Groups around Width: RegisterDescription, Group, the extra
            // groups, Integer and pValue.
            const int extra = content.section(QLatin1Char(':'), 1, 1).toInt() - 4;
            if (content.startsWith(QLatin1String("deepzip:")))
                kind = QStringLiteral("zip");
            // A depth of 256 leaves 252 extra groups. Both replacements depend on the exact text
            // of features.xml, down to the line break and the two spaces before the closing tag.
            // replace() changes nothing when the text is not found, so reformatting that file
            // would leave the nesting unchanged or the tags unbalanced.
            const QByteArray open = "<Group Name=\"Image\">";
            bytes.replace(open, open + QByteArray("<Group>").repeated(extra));
            bytes.replace("</pValue></Integer>\n  </Group>",
                          "</pValue></Integer>" + QByteArray("</Group>").repeated(extra) + "\n  </Group>");
        } else if (content.startsWith(QLatin1String("entities"))) {
            bytes.replace("<RegisterDescription", "<!DOCTYPE RegisterDescription [<!ENTITY a \"aaaa\">]>\n<RegisterDescription");
        }
        // The encoding is the third field for the "deep" forms, where the second is the depth, and
        // the second field otherwise. Without one the section is empty and the declaration stays
        // as it is. Just the declared name changes, not the bytes.
        const QString encoding = content.section(QLatin1Char(':'), content.startsWith(QLatin1String("deep")) ? 2 : 1, -1);
        if (!encoding.isEmpty())
            bytes.replace("encoding=\"utf-8\"", "encoding=\"" + encoding.toLatin1() + '"');
        // The URL needs the length as stored, which for an archive differs from bytes.size().
        // load() returns it as decimal text, and it is converted to hexadecimal below.
        const QString length = load(bytes, kind);
        QVERIFY(!length.isEmpty());
        // arg() would not do here: it fills the lowest marker present, so in "Local:cam.xml;zz;%2"
        // the address would land in the place of the length. replace() also copes with rows that
        // lack a marker.
        QVERIFY(m_camera.control(QStringLiteral("url ")
                                 + QString(url).replace(QLatin1String("%1"), QString::number(kDescriptionAddress, 16))
                                       .replace(QLatin1String("%2"), QString::number(length.toUInt(), 16))));
        QTest::ignoreMessage(QtMsgType(messageType), QRegularExpression(message));
        QCOMPARE(m_device->setupDevice(), loaded);
        QVERIFY(!m_device->isOpen());
        // A loaded row must also be usable: 0x280 is 640, read through Width from the register at
        // 0x10000. This shows that the extra nesting did not hide the feature.
        if (loaded) {
            QVERIFY(m_device->open());
            QVERIFY(m_camera.control(QStringLiteral("reg 0x10000 0x00000280")));
            qint32 width = 0;
            QVERIFY(m_device->getInteger(QStringLiteral("Width"), width));
            QCOMPARE(width, 640);
        }
    }

    void secondUrlWhenTheFirstFails()
    {
        const QString length = load(description(), QStringLiteral("plain"));
        QByteArray second = QStringLiteral("Local:b.xml;%1;%2").arg(QString::number(kDescriptionAddress, 16),
                                                                    QString::number(length.toUInt(), 16)).toLatin1();
        QFile file(m_dir.filePath(QStringLiteral("url2")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The URL is padded with zeros to 512 bytes, so nothing of earlier content at 0x400
        // remains behind it. The file must be closed before the camera is told to load it, or the
        // bytes could still be in the buffer.
        file.write(second + QByteArray(512 - second.size(), '\0'));
        file.close();
        QVERIFY(m_camera.control(QStringLiteral("load 0x400 ") + file.fileName()));
        // The first URL cannot succeed in either way: its register at 0x200 is refused, and its
        // address zz would not parse. Success must therefore come from the URL at 0x400.
        QVERIFY(m_camera.control(QStringLiteral("url Local:a.xml;zz;10")));
        QVERIFY(m_camera.control(QStringLiteral("refuse 0x200")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: failed to read memory @ 200 Invalid Parameter");
        QVERIFY(m_device->setupDevice());

        // Both unreadable: the load fails with its own message.
        QVERIFY(m_camera.control(QStringLiteral("refuse 0x400")));
        QTest::ignoreMessage(QtWarningMsg, "ERROR: failed to read memory @ 200 Invalid Parameter");
        QTest::ignoreMessage(QtWarningMsg, "ERROR: failed to read memory @ 400 Invalid Parameter");
        QTest::ignoreMessage(QtWarningMsg, "Failed to read GenICAM data");
        // Refusals add up, so 0x200 is still refused along with 0x400. A new device is used
        // because m_device has already loaded a description.
        KyReference<KyGigaEVisionDevice> other(new KyGigaEVisionDevice(m_camera.hostAddress(), m_camera.cameraAddress(), {}, {}, {}, {}, {}));
        QVERIFY(!other->setupDevice());
        QVERIFY(!other->isOpen());
    }

    void features()
    {
        const QString length = load(description(), QStringLiteral("plain"));
        QVERIFY(m_camera.control(QStringLiteral("url Local:cam.xml;%1;%2")
                                     .arg(QString::number(kDescriptionAddress, 16), QString::number(length.toUInt(), 16))));
        QVERIFY(m_device->setupDevice());
        QVERIFY(m_device->open());
        // The same word at 0x10000 and 0x10004 brings out the byte order: one register reads
        // 0x01020304, the other 0x04030201. 0x10008 and 0x1000C differ, so a Height of 0x30 shows
        // which of the two was read.
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10000 0x01020304")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10004 0x01020304")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10008 0x11111111")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x1000C 0x00000030")));
        // These five words spell the letters A to T, 20 bytes. A length of "10" taken as decimal
        // would stop at J, and a read that is too long would run past P.
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10100 0x41424344")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10104 0x45464748")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10108 0x494a4b4c")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x1010C 0x4d4e4f50")));
        QVERIFY(m_camera.control(QStringLiteral("reg 0x10110 0x51525354")));

        qint32 value = 0;
        QVERIFY(m_device->getIntRegister(QStringLiteral("WidthReg"), value));
        QCOMPARE(value, 0x01020304);
        // The "Reg" fallback of register names.
        QVERIFY(m_device->getIntRegister(QStringLiteral("Width"), value));
        QCOMPARE(value, 0x01020304);
        // No Endianess element: little-endian.
        QVERIFY(m_device->getIntRegister(QStringLiteral("Little"), value));
        QCOMPARE(value, 0x04030201);
        // MaskedIntReg replaces the IntReg of the same name.
        QVERIFY(m_device->getInteger(QStringLiteral("Height"), value));
        QCOMPARE(value, 0x30);
        QVERIFY(!m_device->getIntRegister(QStringLiteral("NoAddress"), value));
        QVERIFY(!m_device->getIntRegister(QStringLiteral("Unknown"), value));

        // Integer: through the register; a failed register is final.
        QVERIFY(!m_device->getInteger(QStringLiteral("Broken"), value));
        QVERIFY(!m_device->getInteger(QStringLiteral("WidthReg"), value)); // no fallback for Integers
        QVERIFY(!m_device->getInteger(QStringLiteral("Empty"), value));
        QVERIFY(m_device->getInteger(QStringLiteral("Constant"), value));
        QCOMPARE(value, 6); // the later element
        QVERIFY(m_device->setInteger(QStringLiteral("Constant"), -12));
        QVERIFY(m_device->getInteger(QStringLiteral("Constant"), value));
        QCOMPARE(value, -12);

        // Writing has to apply the same byte order as reading: 1280 arrives unchanged in the
        // big-endian register, while 0x0A0B0C0D arrives with its bytes reversed.
        QVERIFY(m_device->setInteger(QStringLiteral("Width"), 1280));
        QVERIFY(m_device->setIntRegister(QStringLiteral("Little"), 0x0A0B0C0D));
        quint32 raw = 0;
        QVERIFY(m_device->readRegister(0x10000, raw));
        QCOMPARE(raw, 1280u);
        QVERIFY(m_device->readRegister(0x10004, raw));
        QCOMPARE(raw, 0x0D0C0B0Au);

        // Length "10" is hexadecimal: 16 bytes.
        QString text;
        QVERIFY(m_device->getStringRegister(QStringLiteral("DeviceVendorName"), text));
        QCOMPARE(text, QStringLiteral("ABCDEFGHIJKLMNOP"));
        QVERIFY(!m_device->getStringRegister(QStringLiteral("Nothing"), text));
        // The description's length is bounded: 65,537 bytes are not read.
        m_camera.control(QStringLiteral("log 1"));
        // Empties the log, so the empty list after the call proves that the length was refused
        // before any read was sent.
        m_camera.takeCommands();
        QTest::ignoreMessage(QtWarningMsg, "ERROR: StringReg Oversized length 65537 exceeds the limit of 65536 bytes");
        QVERIFY(!m_device->getStringRegister(QStringLiteral("Oversized"), text));
        QVERIFY(m_camera.takeCommands().isEmpty());
        m_camera.control(QStringLiteral("log 0"));

        // The registers still hold 1280 and 0x0D0C0B0A from the writes above, so reading 1 and 0
        // afterwards proves that each command wrote its value. A register's name is not accepted
        // as a command.
        QVERIFY(m_device->command(QStringLiteral("AcquisitionStart")));
        QVERIFY(m_device->readRegister(0x10000, raw));
        QCOMPARE(raw, 1u);
        QVERIFY(m_device->command(QStringLiteral("Odd"))); // unreadable value: 0
        QVERIFY(m_device->readRegister(0x10004, raw));
        QCOMPARE(raw, 0u);
        QVERIFY(!m_device->command(QStringLiteral("AcquisitionStartReg")));
    }

private:
    // Puts `bytes` at the description address; returns the stored length.
    QString load(const QByteArray& bytes, const QString& kind)
    {
        // The same file is rewritten on each call; opening it with WriteOnly discards the previous
        // content. An empty result means that the file could not be opened or the camera did not
        // accept the load.
        QFile file(m_dir.filePath(QStringLiteral("content")));
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        file.write(bytes);
        file.close();
        QString length;
        if (!m_camera.control(QStringLiteral("load 0x%1 %2 %3").arg(QString::number(kDescriptionAddress, 16), file.fileName(), kind), &length))
            return QString();
        return length;
    }

    static void enableGigevDebug(QLoggingCategory* category)
    {
        // Runs the earlier filter first and then overrides it for one category, because the
        // successful rows wait for the debug message "GenICAM data loaded".
        if (s_previousFilter)
            s_previousFilter(category);
        if (qstrcmp(category->categoryName(), "pelkora.gigev") == 0)
            category->setEnabled(QtDebugMsg, true);
    }
    static QLoggingCategory::CategoryFilter s_previousFilter;

    // Holds the files the camera is told to load. Members are destroyed in reverse order, so the
    // device goes first, then the camera, and the directory is removed last.
    QTemporaryDir m_dir;
    KyGigevTestCamera m_camera{12};
    KyReference<KyGigaEVisionDevice> m_device;
};

QLoggingCategory::CategoryFilter tst_KyGigaEVisionDeviceGenicam::s_previousFilter = nullptr;

QTEST_GUILESS_MAIN(tst_KyGigaEVisionDeviceGenicam)
#include "tst_kygigaevisiondevicegenicam.moc"
