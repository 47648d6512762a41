// The main program registers the graph kind: made from signal sources,
// not offered in the menu for adding presenters.

#include "kygraphpresenterdescriptor.h"
#include "kypresenterfactory.h"

#include <QtTest/QtTest>

class TestGraphKind : public QObject
{
    Q_OBJECT

private slots:
    void registeredOutsideTheMenu()
    {
        KyPresenterDescriptor* kind = KyPresenterFactory::instance()->getDescriptor(QStringLiteral("graph-presenter"));
        QVERIFY(kind);
        QVERIFY(qobject_cast<KyGraphPresenterDescriptor*>(kind));
        QCOMPARE(kind, static_cast<KyPresenterDescriptor*>(KyGraphPresenterDescriptor::instance()));
        QCOMPARE(kind->getDescription(), QStringLiteral("Graph"));
        QVERIFY(!kind->isAvailableInMenu());
    }
};

QTEST_MAIN(TestGraphKind)
#include "tst_graphkind.moc"
