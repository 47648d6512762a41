// The Ibeo view as the program shows it: a click on an object's rectangle
// opens its information panel (id, class, distances in metres), a second
// click closes it, a click beside the rectangle opens nothing; the settings
// button opens the settings panel, whose update rate sets the refresh
// period. Needs a display with OpenGL (xvfb).
#include "kyexternalquickpresenter.h"
#include "kylidarcanvas.h"
#include "kypresenterdescriptor.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QtEndian>
#include <QtQuickWidgets/QQuickWidget>
#include <QtTest/QtTest>

namespace {

class InjectingSource : public KyUDPSocketSource
{
public:
    InjectingSource() : KyUDPSocketSource(nullptr) {}
    void inject(const QByteArray& payload)
    {
        dispatchIncomingData(KyReference<KyData>(
            new KyUDPData(12002, 12002, QHostAddress::LocalHost, QHostAddress::LocalHost, 0, payload, 0, 0)));
    }

protected:
    ~InjectingSource() override = default;
};

QByteArray message(quint16 type, const QByteArray& body)
{
    QByteArray h(24, '\0');
    qToBigEndian<quint32>(0xAFFEC0C2, h.data());
    qToBigEndian<quint32>(quint32(body.size()), h.data() + 8);
    qToBigEndian<quint16>(type, h.data() + 14);
    return h + body;
}

// Object 42, a car: reference point (300, 400) cm, box centre (1000, -200),
// box 180 wide and 450 long (× 0.005 in the view), turned by 9000 (a quarter).
QByteArray objects()
{
    QByteArray b(10 + 62, '\0');
    qToLittleEndian<quint16>(1, b.data() + 8);
    char* o = b.data() + 10;
    qToLittleEndian<quint16>(42, o);
    qToLittleEndian<qint16>(300, o + 8);
    qToLittleEndian<qint16>(400, o + 10);
    qToLittleEndian<qint16>(1000, o + 28);
    qToLittleEndian<qint16>(-200, o + 30);
    qToLittleEndian<qint16>(180, o + 32);
    qToLittleEndian<qint16>(450, o + 34);
    qToLittleEndian<qint16>(9000, o + 36);
    qToLittleEndian<quint16>(5, o + 50);
    return message(0x2221, b);
}

QPoint screenPoint(KyLiDARCanvas* canvas, const QVector3D& p)
{
    const QVector4D clip = canvas->viewProjection(float(canvas->width()), float(canvas->height())) * QVector4D(p, 1.0f);
    const QPointF local((clip.x() / clip.w() + 1.0f) / 2.0f * float(canvas->width()),
                        (1.0f - clip.y() / clip.w()) / 2.0f * float(canvas->height()));
    return canvas->mapToScene(local).toPoint();
}

} // namespace

class TestIbeoView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { KyExternalQuickPresenterDescriptor::instance()->registerGlobalResources(); }
    void init();
    void cleanup();
    void clickToggleInformation();
    void settingsRate_data();
    void settingsRate();

private:
    QPluginLoader m_loader;
    KyReference<InjectingSource> m_udp;
    KyReference<KyPresenter> m_presenter;
    QQuickWidget* m_widget = nullptr;
};

void TestIbeoView::init()
{
    m_loader.setFileName(QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/presenter/libibeo_presenter.so"));
    auto* descriptor = qobject_cast<KyPresenterDescriptor*>(m_loader.instance());
    QVERIFY2(descriptor, qPrintable(m_loader.errorString()));
    m_udp = new InjectingSource;
    m_presenter = descriptor->create(nullptr, m_udp.data());
    QVERIFY(m_presenter);
    m_widget = qobject_cast<QQuickWidget*>(m_presenter->createPresenterWidget());
    QVERIFY(m_widget);
    QVERIFY(m_presenter->showPresenterWindow(nullptr));
    m_widget->resize(600, 440);
    m_widget->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_widget));
    QTRY_VERIFY(m_widget->rootObject());
}

void TestIbeoView::cleanup()
{
    if (m_presenter)
        m_presenter->disposePresenterWidget();
    m_widget = nullptr;
    m_presenter.reset();
    m_udp.reset();
}

void TestIbeoView::clickToggleInformation()
{
    QQuickWidget* widget = m_widget;
    QObject* root = widget->rootObject();
    auto* canvas = root->findChild<KyLiDARCanvas*>();
    QObject* panel = root->findChild<QObject*>(QStringLiteral("infoPanel"));
    QVERIFY(canvas && panel);
    canvas->setViewPreset(QStringLiteral("+Z"));

    m_udp->inject(objects());
    QTest::qWait(50);
    QVERIFY(QMetaObject::invokeMethod(root, "refresh"));
    QVERIFY(!panel->property("visible").toBool());

    // The rectangle lies at view (y, 0, x) = (-1, 0, 5), 2.25 along its
    // heading, turned a quarter: 2.25 along z, 0.9 along x.
    const QPoint centre = screenPoint(canvas, QVector3D(-1, 0, 5));
    const QPoint alongEnd = screenPoint(canvas, QVector3D(-1, 0, 5 + 1.0f));
    const QPoint beside = screenPoint(canvas, QVector3D(-1 + 1.0f, 0, 5));
    QVERIFY(QRect(0, 0, 600, 396).contains(centre));
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, beside);
    QTest::qWait(50);
    QVERIFY(!panel->property("visible").toBool());

    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, alongEnd);
    QTRY_VERIFY(panel->property("visible").toBool());
    const QString text = panel->property("text").toString();
    QVERIFY2(text.startsWith(QStringLiteral("ID: 42\nCar\n")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Reference point: 3.00, 4.00 m, distance 5.00 m")), qPrintable(text));

    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, centre);
    QTRY_VERIFY(!panel->property("visible").toBool());
}

void TestIbeoView::settingsRate_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("interval");
    QTest::newRow("Very high") << 0 << 40;
    QTest::newRow("Low") << 3 << 1000;
}

void TestIbeoView::settingsRate()
{
    QFETCH(int, index);
    QFETCH(int, interval);
    QObject* root = m_widget->rootObject();
    auto* button = root->findChild<QQuickItem*>(QStringLiteral("settingsButton"));
    QObject* panel = root->findChild<QObject*>(QStringLiteral("settingsPanel"));
    QObject* combo = root->findChild<QObject*>(QStringLiteral("updateRateCombo"));
    QObject* timer = root->findChild<QObject*>(QStringLiteral("updateTimer"));
    QVERIFY(button && panel && combo && timer);
    QCOMPARE(timer->property("interval").toInt(), 250);
    QVERIFY(!panel->property("visible").toBool());
    QTest::mouseClick(m_widget, Qt::LeftButton, Qt::NoModifier,
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    QTRY_VERIFY(panel->property("visible").toBool());
    combo->setProperty("currentIndex", index);
    QCOMPARE(timer->property("interval").toInt(), interval);
}

QTEST_MAIN(TestIbeoView)
#include "tst_ibeoview.moc"
