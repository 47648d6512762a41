#include <QtTest/QtTest>

#include "../lib/kycan/kycantestbus.h"
#include "kycansource.h"
#include "kydbccomponentfactory.h"
#include "kyexternalquickpresenter.h"
#include "kysaedbccomponent.h"
#include "kytestdemodbc.h"
#include "kytestproject.h"

#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>

// A user's QML view end to end on the virtual CAN bus: a CAN source on
// channel 0 with the demo database, a peer writing on channel 1, and a QML
// file whose SourceEventListener (database and message filter) and
// ProjectStateEventListener fill texts, rendered offscreen by the software
// scene graph.

namespace {

const char View[] = R"(import QtQuick 2.0
import com.drevant.Pelkora 1.0
Rectangle {
    width: 240; height: 120; color: "white"
    property string engine: "-"
    property string temperature: "-"
    property int others: 0
    property int raw: 0
    property string projectState: "-"
    // Inside a SourceEventListener "source" names its own property.
    property var allSources: source
    Text {
        objectName: "speed"
        x: 0; y: 0; width: 240; height: 120
        text: engine
        color: "black"
        font.pixelSize: 48
    }
    SourceEventListener {
        source: main_source
        dbc: project.dbc[0]
        filter: ["EngineData"]
        onFrameDataReceived: {
            if (name === "EngineData") {
                engine = data.EngineSpeed.toString()
                temperature = data.CoolantTemp + " " + data.__src
            } else {
                others++
            }
        }
    }
    SourceEventListener {
        source: allSources[0]
        onDataReceived: raw++
    }
    ProjectStateEventListener {
        onIdle: projectState = "idle"
        onArmed: projectState = "armed"
    }
}
)";

// Pixels darker than mid-grey: the text the scene drew.
int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

} // namespace

class TestKyExternalQuickPresenterBus : public QObject
{
    Q_OBJECT

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_source;
    KyCANChannel* m_peer = nullptr;

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        QVERIFY(m_bus.init());
        KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources();
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        QDir(m_dir->path()).mkpath(QStringLiteral("project/ui"));
        const QString dbcPath = kyWriteTestDemoDBC(m_dir->path());
        QVERIFY(!dbcPath.isEmpty());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        KyReference<KyDBCComponent> c(
            KyDBCComponentFactory::instance()->createFromFile(m_project.data(), dbcPath, QString()));
        QVERIFY(c);
        m_project->addDBC(c.data());
        qobject_cast<KySAEDBCComponent*>(c.data())->setSourceIndexList({0});
        m_peer = m_bus.openPeer(1);
        QVERIFY(m_peer);
    }

    void cleanup()
    {
        m_project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        delete m_dir;
        m_dir = nullptr;
    }

    void userViewFollowsBusAndProject()
    {
        const QString path = m_dir->filePath(QStringLiteral("project/ui/view.qml"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(View);
        f.close();
        KyReference<KyExternalQuickPresenter> p(
            new KyExternalQuickPresenter(m_project.data(), m_source.data(), QUrl::fromLocalFile(path), nullptr));
        QStringList log;
        connect(p.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QScopedPointer<QObject> view(p->createPresenterWidget());
        auto* widget = qobject_cast<QQuickWidget*>(view.data());
        QVERIFY(widget);
        QVERIFY(p->showPresenterWindow(nullptr));
        QObject* root = p->rootObject();
        QVERIFY2(root, qPrintable(log.join(QLatin1Char('\n'))));
        QTRY_COMPARE(root->property("projectState").toString(), QStringLiteral("idle"));

        QVERIFY(m_project->prepareSession());
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Armed);
        QTRY_COMPARE(root->property("projectState").toString(), QStringLiteral("armed"));

        // 1165 rpm, 40 degC; then a frame of a message the filter keeps out.
        QCOMPARE(KyTestCANBus::write(m_peer, 0x100, QByteArray::fromHex("3412502800000000"), 0x2), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x300, QByteArray::fromHex("2500"), 0x2), 0);
        QTRY_COMPARE(root->property("engine").toString(), QStringLiteral("1165"));
        QTRY_COMPARE(root->property("raw").toInt(), 2);
        QCOMPARE(root->property("temperature").toString(), QStringLiteral("40 Engine"));
        QCOMPARE(root->property("others").toInt(), 0);

        widget->resize(240, 120);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
        QImage image;
        QTRY_VERIFY((image = widget->grabFramebuffer(), darkPixels(image) > 50));
        QVERIFY2(log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestKyExternalQuickPresenterBus)
#include "tst_kyexternalquickpresenterbus.moc"
