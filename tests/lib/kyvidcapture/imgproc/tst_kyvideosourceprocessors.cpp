// The video source's "Image processors" menu with one pre-processor
// plug-in ("kytest-flip"): toggling, refresh, and the ImagePreProcessor
// elements of the project file (duplicates, unknown names). Main thread.
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyimagepreprocessorfactory.h"
#include "kytestproject.h"
#include "kyvideosource.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>

class TestKyVideoSourceProcessors : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;

    static QAction* entry(KyVideoSource* s)
    {
        QAction* menuAction = s->getImageProcessorsAction();
        if (!menuAction || !menuAction->menu() || menuAction->menu()->actions().size() != 1)
            return nullptr;
        return menuAction->menu()->actions().first();
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.75.1"))}, QHostAddress(QStringLiteral("127.0.75.2")))));
        // The main program loads the plug-ins at start-up.
        KyImagePreProcessorFactory::instance()->loadPlugins();
        QVERIFY(KyImagePreProcessorFactory::instance()->getDescriptor(QStringLiteral("kytest-flip")));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
    }
    void cleanupTestCase() { m_project.reset(); }

    void menuToggles()
    {
        KyReference<KyVideoSource> s(new KyVideoSource(-1, QString()));
        QVERIFY(s->actions(nullptr).contains(s->getImageProcessorsAction()));
        QCOMPARE(s->actions(nullptr).last()->text(), QStringLiteral("Image processors"));
        QAction* flip = entry(s.data());
        QVERIFY(flip);
        QCOMPARE(flip->text(), QStringLiteral("kytest-flip"));
        QVERIFY(flip->isCheckable() && !flip->isChecked());
        QSignalSpy refresh(s.data(), &KyDataSource::refreshData);
        flip->setChecked(true);
        QCOMPARE(s->getActivePreProcessors().size(), 1);
        QCOMPARE(refresh.count(), 1);
        flip->setChecked(false);
        QVERIFY(s->getActivePreProcessors().isEmpty());
        QCOMPARE(refresh.count(), 2);
    }

    // Two elements of one known type load it twice; an unknown one is
    // dropped and gone from the next save; one toggle removes both.
    void elements()
    {
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        e.setAttribute(QStringLiteral("device_no"), QStringLiteral("-1"));
        for (const char* type : {"kytest-flip", "not-installed", "kytest-flip", ""}) {
            QDomElement p = doc.createElement(QStringLiteral("ImagePreProcessor"));
            p.setAttribute(QStringLiteral("type"), QLatin1String(type));
            e.appendChild(p);
        }
        KyReference<KyVideoSource> s(new KyVideoSource(0, QString()));
        s->load(m_project.data(), e);
        QCOMPARE(s->getActivePreProcessors().size(), 2);
        QAction* flip = entry(s.data());
        QVERIFY(flip && flip->isChecked());

        QDomElement out = doc.createElement(QStringLiteral("Source"));
        s->save(doc, out);
        const QDomNodeList saved = out.elementsByTagName(QStringLiteral("ImagePreProcessor"));
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(1).toElement().attribute(QStringLiteral("type")), QStringLiteral("kytest-flip"));

        flip->setChecked(false);
        QVERIFY(s->getActivePreProcessors().isEmpty());
        QDomElement none = doc.createElement(QStringLiteral("Source"));
        s->save(doc, none);
        QCOMPARE(none.elementsByTagName(QStringLiteral("ImagePreProcessor")).size(), 0);
    }
};

QTEST_MAIN(TestKyVideoSourceProcessors)
#include "tst_kyvideosourceprocessors.moc"
