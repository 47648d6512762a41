// The live-playback settings of the UDP socket source: their project-element
// form, the "addr[:port]" texts and where a played datagram goes.
#include <QtTest/QtTest>

#include "kyudpliveplaybacksettings.h"

#include <QtXml/QDomDocument>

Q_DECLARE_METATYPE(KyUDPExceptionEntry)

namespace {

KyUDPExceptionEntry entry(const QString& from, const QString& to)
{
    KyUDPExceptionEntry e;
    KyUDPLivePlaybackSettings::parseAddress(from, e.originalSender, e.originalSenderPort);
    KyUDPLivePlaybackSettings::parseAddress(to, e.sendTo, e.sendToPort);
    return e;
}

// The element is attached to the document, so a later document.toString() contains it. The empty
// display-text attribute is there before save() runs, which lets attributesRoundTrip() see that
// saving leaves it in place.
QDomElement sourceElement(QDomDocument& document)
{
    QDomElement element = document.createElement(QStringLiteral("Source"));
    element.setAttribute(QStringLiteral("user_short_display_text"), QString());
    document.appendChild(element);
    return element;
}

} // namespace

// Qt Test runs each private slot as a test and feeds the rows of a slot ending in _data to the
// slot of the same name. The tests share no members: each builds its own settings and document, so
// they can run alone or in any order.
class TestKyUDPLivePlaybackSettings : public QObject
{
    Q_OBJECT

private slots:
    // Fields are first set to values that differ from the defaults. A load() that only touched
    // attributes it finds would leave sendMode at 1 and fixedPort at 7 and fail here.
    void defaultsFromAnElementWithoutAttributes()
    {
        KyUDPLivePlaybackSettings s;
        s.sendMode = 1;
        s.fixedPort = 7;
        s.ignoreTxErrors = true;
        // The old entry must be gone after loading: load() replaces the exception list and does
        // not append to it.
        s.exceptions << entry(QStringLiteral("1.2.3.4"), QStringLiteral("5.6.7.8"));
        QDomDocument document;
        s.load(sourceElement(document));
        QCOMPARE(s.sendMode, 0);
        QVERIFY(s.fixedAddress.isNull());
        // -1 means that no port was given. It is distinct from 0, which is kept as a port number.
        QCOMPARE(s.fixedPort, -1);
        QCOMPARE(s.interfaceName, QStringLiteral("AUTO"));
        QCOMPARE(s.interfaceIndex, 0);
        QCOMPARE(s.ignoreTxErrors, false);
        QVERIFY(s.exceptions.isEmpty());
    }

    // Works in three steps: save and check the raw XML texts, load them into a second object and
    // check its fields, then save that object and compare the two documents. Checking the texts as
    // well catches a renamed attribute, which save() and load() could otherwise agree on
    // unnoticed.
    void attributesRoundTrip()
    {
        KyUDPLivePlaybackSettings s;
        s.sendMode = 1;
        s.fixedAddress = QHostAddress(QStringLiteral("10.0.0.9"));
        s.fixedPort = 4000;
        s.setInterfaceName(QStringLiteral("lo"));
        s.ignoreTxErrors = true;
        s.exceptions << entry(QStringLiteral("10.0.0.5"), QStringLiteral("10.0.0.9:4000"))
                     << entry(QStringLiteral("10.0.0.6:1234"), QStringLiteral("127.0.0.1"));
        QDomDocument document;
        QDomElement element = sourceElement(document);
        s.save(element);

        // The names and values lists are paired by index, so an attribute added to one needs its
        // text at the same place in the other.
        const QStringList names = {QStringLiteral("user_short_display_text"),
                                   QStringLiteral("ignore_tx_errors_on_live_playback"),
                                   QStringLiteral("live_playback_send_mode"),
                                   QStringLiteral("live_playback_send_to_address"),
                                   QStringLiteral("live_playback_send_to_port"),
                                   QStringLiteral("live_playback_send_on_device")};
        const QStringList values = {QString(), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("10.0.0.9"),
                                    QStringLiteral("4000"), QStringLiteral("lo")};
        // The "<missing>" fallback tells an absent attribute from an empty one. Without it a lost
        // user_short_display_text would read as an empty string and still match.
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(element.attribute(names.at(i), QStringLiteral("<missing>")), values.at(i));
        // elementsByTagName() finds descendants at any depth, so the parent's name is checked
        // separately to pin down the nesting. The mappings must keep the order of the list,
        // because destination() takes the first match.
        const QDomNodeList mappings = element.elementsByTagName(QStringLiteral("ExceptionMapping"));
        QCOMPARE(mappings.size(), 2);
        QCOMPARE(mappings.item(0).parentNode().nodeName(), QStringLiteral("LivePlaybackExceptions"));
        QCOMPARE(mappings.item(0).toElement().attribute(QStringLiteral("original_sender")), QStringLiteral("10.0.0.5"));
        QCOMPARE(mappings.item(0).toElement().attribute(QStringLiteral("send_to")), QStringLiteral("10.0.0.9:4000"));
        QCOMPARE(mappings.item(1).toElement().attribute(QStringLiteral("original_sender")),
                 QStringLiteral("10.0.0.6:1234"));

        KyUDPLivePlaybackSettings back;
        back.load(element);
        QCOMPARE(back.sendMode, 1);
        QCOMPARE(back.fixedAddress, s.fixedAddress);
        QCOMPARE(back.fixedPort, 4000);
        // "lo" is the loopback name on Linux; the name has to exist on the machine for the index
        // check that follows.
        QCOMPARE(back.interfaceName, QStringLiteral("lo"));
        QVERIFY(back.interfaceIndex > 0); // the loopback interface exists on every test machine
        QCOMPARE(back.ignoreTxErrors, true);
        QCOMPARE(back.exceptions, s.exceptions);

        // Saved again it writes the same texts.
        QDomDocument again;
        QDomElement againElement = sourceElement(again);
        back.save(againElement);
        // Comparing the whole text also catches an extra or lost attribute that the list of names
        // above does not mention.
        QCOMPARE(again.toString(), document.toString());
    }

    // An empty exception list writes no LivePlaybackExceptions element at all, not an empty one.
    // The null fixed address, in contrast, is still written, as an empty attribute.
    void noExceptionsNoChild()
    {
        QDomDocument document;
        QDomElement element = sourceElement(document);
        KyUDPLivePlaybackSettings().save(element);
        QVERIFY(element.firstChildElement().isNull());
        QCOMPARE(element.attribute(QStringLiteral("live_playback_send_to_address"), QStringLiteral("<missing>")),
                 QString());
    }

    void loadMapping_data()
    {
        QTest::addColumn<QString>("originalSender");
        QTest::addColumn<QString>("sendTo");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("toAddress");
        QTest::addColumn<int>("toPort");
        QTest::newRow("any port") << "10.0.0.5" << "10.0.0.9:4000" << true << "10.0.0.5" << -1 << "10.0.0.9" << 4000;
        QTest::newRow("both ports") << "10.0.0.5:1234" << "10.0.0.9" << true << "10.0.0.5" << 1234 << "10.0.0.9" << -1;
        // In rows that are not loaded the last four columns are placeholders; loadMapping()
        // returns before it reads them.
        QTest::newRow("empty send_to") << "10.0.0.5" << "" << false << "" << 0 << "" << 0;
        QTest::newRow("empty original_sender") << "" << "10.0.0.9" << false << "" << 0 << "" << 0;
    }

    void loadMapping()
    {
        QFETCH(QString, originalSender);
        QFETCH(QString, sendTo);
        QFETCH(bool, loaded);
        QDomDocument document;
        QDomElement element = sourceElement(document);
        // The list is built by hand so that load() can be given mappings with an empty attribute.
        QDomElement list = document.createElement(QStringLiteral("LivePlaybackExceptions"));
        element.appendChild(list);
        // A valid mapping after the one under test shows that a skipped one
        // does not end the list.
        for (const auto& pair : {qMakePair(originalSender, sendTo), qMakePair(QStringLiteral("1.1.1.1"), QStringLiteral("2.2.2.2:2"))}) {
            QDomElement mapping = document.createElement(QStringLiteral("ExceptionMapping"));
            mapping.setAttribute(QStringLiteral("original_sender"), pair.first);
            mapping.setAttribute(QStringLiteral("send_to"), pair.second);
            list.appendChild(mapping);
        }
        KyUDPLivePlaybackSettings s;
        s.load(element);
        // The valid second mapping always counts, so a skipped first one leaves 1 entry and a
        // loaded one gives 2.
        QCOMPARE(s.exceptions.size(), loaded ? 2 : 1);
        QCOMPARE(s.exceptions.last(), entry(QStringLiteral("1.1.1.1"), QStringLiteral("2.2.2.2:2")));
        if (!loaded)
            return;
        const KyUDPExceptionEntry& e = s.exceptions.first();
        QTEST(e.originalSender.toString(), "address");
        QTEST(e.originalSenderPort, "port");
        QTEST(e.sendTo.toString(), "toAddress");
        QTEST(e.sendToPort, "toPort");
        QCOMPARE(KyUDPLivePlaybackSettings::formatAddress(e.originalSender, e.originalSenderPort), originalSender);
        QCOMPARE(KyUDPLivePlaybackSettings::formatAddress(e.sendTo, e.sendToPort), sendTo);
    }

    void destination_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QStringList>("exceptions"); // "from>to" texts
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("expected");
        const QStringList anyPort = {QStringLiteral("10.0.0.5>10.0.0.9:4000")};
        QTest::newRow("mode 0, entry for any port") << 0 << "" << anyPort << "10.0.0.5:1234" << "10.0.0.9:4000";
        QTest::newRow("mode 0, no entry") << 0 << "" << anyPort << "10.0.0.6:1234" << "10.0.0.6:1234";
        QTest::newRow("mode 1, entry wins") << 1 << "127.0.0.1:9" << anyPort << "10.0.0.5:1234" << "10.0.0.9:4000";
        QTest::newRow("mode 1, no entry") << 1 << "127.0.0.1:9" << anyPort << "10.0.0.6:1234" << "127.0.0.1:9";
        QTest::newRow("mode 1, fixed without port") << 1 << "127.0.0.1" << QStringList() << "10.0.0.6:1234"
                                                    << "127.0.0.1:1234";
        QTest::newRow("entry without port") << 0 << "" << QStringList{QStringLiteral("10.0.0.5>127.0.0.2")}
                                            << "10.0.0.5:1234" << "127.0.0.2:1234";
        // The entry names port 1 and the datagram comes from port 1234, so the entry does not
        // apply and mode 0 sends it back to its own sender.
        QTest::newRow("entry for another port") << 0 << "" << QStringList{QStringLiteral("10.0.0.5:1>127.0.0.2:7")}
                                                << "10.0.0.5:1234" << "10.0.0.5:1234";
        QTest::newRow("entry for this port")
            << 0 << "" << QStringList{QStringLiteral("10.0.0.5:1234>127.0.0.2:7")} << "10.0.0.5:1234" << "127.0.0.2:7";
        QTest::newRow("first match wins")
            << 0 << ""
            << QStringList{QStringLiteral("10.0.0.5:1234>127.0.0.2:7"), QStringLiteral("10.0.0.5>127.0.0.3:8")}
            << "10.0.0.5:1234" << "127.0.0.2:7";
        QTest::newRow("unknown mode acts like 0") << 7 << "127.0.0.1:9" << QStringList() << "10.0.0.6:1234"
                                                  << "10.0.0.6:1234";
    }

    void destination()
    {
        QFETCH(int, mode);
        QFETCH(QString, fixed);
        QFETCH(QStringList, exceptions);
        QFETCH(QString, sender);
        KyUDPLivePlaybackSettings s;
        s.sendMode = mode;
        KyUDPLivePlaybackSettings::parseAddress(fixed, s.fixedAddress, s.fixedPort);
        // '>' cannot occur in an address text, so section 0 is the sender and section 1 the
        // target.
        for (const QString& e : exceptions)
            s.exceptions << entry(e.section(QLatin1Char('>'), 0, 0), e.section(QLatin1Char('>'), 1, 1));
        QHostAddress from;
        int fromPort = -1;
        KyUDPLivePlaybackSettings::parseAddress(sender, from, fromPort);
        QHostAddress to;
        quint16 toPort = 0;
        // Sender texts in the table need a port: without one fromPort would be -1, and the cast
        // would turn it into 65535.
        s.destination(from, quint16(fromPort), to, toPort);
        // toPort is unsigned and so cannot be -1, which is why every expected text carries a port.
        QTEST(KyUDPLivePlaybackSettings::formatAddress(to, toPort), "expected");
    }

    void acceptableAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("address") << "10.0.0.9" << true;
        QTest::newRow("with port") << "10.0.0.9:4000" << true;
        // 65535 is the largest 16-bit port. The rows after it step just past the limit, then to a
        // value that a check for at most five digits would let through, then to six digits.
        QTest::newRow("highest port") << "10.0.0.9:65535" << true;
        QTest::newRow("port above 16 bits") << "10.0.0.9:65536" << false;
        QTest::newRow("five nines") << "10.0.0.9:99999" << false;
        QTest::newRow("six digits") << "10.0.0.9:100000" << false;
        QTest::newRow("incomplete") << "10.0.0." << false;
        QTest::newRow("octet too big") << "256.0.0.1" << false;
        QTest::newRow("colon without port") << "10.0.0.9:" << false;
        QTest::newRow("host name") << "localhost" << false;
    }

    void acceptableAddress()
    {
        QFETCH(QString, text);
        QTEST(KyUDPLivePlaybackSettings::isAcceptableAddress(text), "acceptable");
    }
};

// The settings need no widgets, so a QCoreApplication is enough and no display is required. The
// moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestKyUDPLivePlaybackSettings)
#include "tst_kyudpliveplaybacksettings.moc"
