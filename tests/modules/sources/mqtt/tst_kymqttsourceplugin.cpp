// The MQTT source plug-in: its descriptor in the source factory, the new
// source dialog answered offscreen through the dialog runner (the transport
// switch rewriting the URL's scheme), new and loaded sources. Main thread.
#include "kymqttsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

template <class W>
W* child(QDialog* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

} // namespace

class TestKyMQTTSourcePlugin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyMQTTSource> create(std::function<int(QDialog*)> answer, QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyMQTTSource>(m_project.data(), "mqtt-broker-source", std::move(answer), nullptr,
                                                titles);
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("mqtt-broker-source"));
        QVERIFY2(m_descriptor, "mqtt_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("MQTT broker"));
        QVERIFY(!m_descriptor->getIcon().isNull());
    }
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    void pluginEntry()
    {
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/source/libmqtt_source.so"));
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.MQTT"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyMQTTSourceDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    void acceptUntouched()
    {
        QStringList titles;
        QSize size;
        bool tcpChecked = false;
        const KyReference<KyMQTTSource> s = create(
            [&](QDialog* d) {
                size = d->size();
                tcpChecked = child<QRadioButton>(d, "tcpRadioButton")->isChecked();
                return int(QDialog::Accepted);
            },
            &titles);
        QVERIFY(s);
        QCOMPARE(titles, (QStringList{"Dialog", "NewMQTTSourceDialog"}));
        QVERIFY(tcpChecked);
        QCOMPARE(size, QSize(400, 202));
        QCOMPARE(s->getURL(), QStringLiteral("tcp://localhost:1883"));
        QCOMPARE(s->getTopics(), QStringLiteral("#"));
        QCOMPARE(s->getDescriptor(), m_descriptor);
    }

    void cancelCreatesNothing()
    {
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    // The transport buttons rewrite the scheme of whatever URL the field
    // holds; the rest of the text stays.
    void transportSwitch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("clicks"); // "w" Websocket, "t" TCP, in order
        QTest::addColumn<QString>("url");
        QTest::newRow("default to ws") << QString() << "w" << "ws://localhost:1883";
        QTest::newRow("and back") << QString() << "wt" << "tcp://localhost:1883";
        QTest::newRow("no colon") << "broker.local" << "w" << "ws://broker.local";
        QTest::newRow("empty") << "" << "w" << "ws://";
        QTest::newRow("other scheme") << "ssl://h:8883/x:y" << "w" << "ws://h:8883/x:y";
        QTest::newRow("checked button again") << "ssl://h:1" << "t" << "ssl://h:1";
    }
    void transportSwitch()
    {
        QFETCH(QString, typed);
        QFETCH(QString, clicks);
        QFETCH(QString, url);
        const bool typesUrl = QTest::currentDataTag() != QByteArray("default to ws")
                              && QTest::currentDataTag() != QByteArray("and back");
        const KyReference<KyMQTTSource> s = create([&](QDialog* d) {
            if (typesUrl)
                child<QLineEdit>(d, "mqttBrokerURLLineEdit")->setText(typed);
            child<QLineEdit>(d, "topicsLineEdit")->setText(QStringLiteral("a/+,b"));
            for (QChar c : clicks)
                child<QRadioButton>(d, c == QLatin1Char('w') ? "webSocketRadioButton" : "tcpRadioButton")->click();
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        QCOMPARE(s->getURL(), url);
        QCOMPARE(s->getTopics(), QStringLiteral("a/+,b"));
    }

    void newAndLoadedSources()
    {
        KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        auto* mqtt = qobject_cast<KyMQTTSource*>(fresh.data());
        QVERIFY(mqtt);
        QCOMPARE(mqtt->getURL(), QStringLiteral("tcp://localhost:1883"));

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        element.setAttribute(QStringLiteral("broker_url"), QStringLiteral("ws://b:9001"));
        element.setAttribute(QStringLiteral("topics"), QStringLiteral("x/#"));
        KyReference<KyDataSource> loaded(m_descriptor->load(m_project.data(), element));
        auto* l = qobject_cast<KyMQTTSource*>(loaded.data());
        QVERIFY(l);
        QCOMPARE(l->getURL(), QStringLiteral("ws://b:9001"));
        QCOMPARE(l->getTopics(), QStringLiteral("x/#"));
    }
};

QTEST_MAIN(TestKyMQTTSourcePlugin)
#include "tst_kymqttsourceplugin.moc"
