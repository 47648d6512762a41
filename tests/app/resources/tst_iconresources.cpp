// Every icon the code names (":/…icons/…" in the sources of the main
// program, its libraries and plug-ins: source and presenter descriptors,
// sources, trees, dialogs) is a resource of the program and loads as an
// image. The program's resources come with pelkora_app; the test links the
// libraries that bring their own.
#include <QtTest/QtTest>

#include "kyldfcomponent.h"
#include "kytestpaths.h"
#include "kyxcpa2ltreemodel.h"

#include <QtCore/QDirIterator>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>

class TestIconResources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The libraries that bring their own icons load with the plug-ins
        // that use them; here a class of each loads them (a library none of
        // whose code is used is not loaded).
        for (const QMetaObject* library : {&KyLDFComponent::staticMetaObject, &KyXCPA2lTreeModel::staticMetaObject})
            QVERIFY(library->className());
    }

    void namedIconExists_data()
    {
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("namedIn");
        const QString root = QDir::cleanPath(kyTestSourceDir() + QStringLiteral("/../application"));
        const QRegularExpression pattern(QStringLiteral(":/(?:[\\w-]+/)*icons/[\\w./-]+\\.(?:png|svg|ico|jpg)"));
        QMap<QString, QString> named; // icon -> the first file naming it
        QDirIterator it(root,
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.json"),
                         QStringLiteral("*.ui"), QStringLiteral("*.qml")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            auto matches = pattern.globalMatch(text);
            while (matches.hasNext()) {
                const QString icon = matches.next().captured(0);
                if (!named.contains(icon))
                    named.insert(icon, QDir(root).relativeFilePath(file.fileName()));
            }
        }
        // The scan found the code's icons (it names well over forty).
        QVERIFY2(named.size() >= 40, qPrintable(root));
        for (auto i = named.cbegin(); i != named.cend(); ++i)
            QTest::newRow(qPrintable(i.key())) << i.key() << i.value();
    }
    void namedIconExists()
    {
        QFETCH(QString, icon);
        QFETCH(QString, namedIn);
        QVERIFY2(QFile::exists(icon), qPrintable(icon + QStringLiteral(" (named in ") + namedIn + ')'));
        QVERIFY2(!QIcon(icon).pixmap(16, 16).isNull(), qPrintable(icon));
    }
};

QTEST_MAIN(TestIconResources)
#include "tst_iconresources.moc"
