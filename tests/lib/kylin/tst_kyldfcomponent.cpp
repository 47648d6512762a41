/*
 * Drives KyLDFComponent through the component factory and checks its file, its attachments and its
 * saved form. chosenFile() lays an LDF next to the project, create() turns its path into a
 * component, and the test functions work on the result. They share m_p, which init() sets up
 * before each test function and cleanup() takes down after it, so no component or source carries
 * over from one to the next.
 */
#include <QtTest/QtTest>

#include "kydbccomponentfactory.h"
#include "kyldfcomponent.h"
#include "kylintestproject.h"
#include "kytestpaths.h"

#include <QtXml/QDomDocument>

// The LDF component in a project with two LIN sources: the project copy,
// attachment through "linSources", the element and a reopened project whose
// chosen file is gone.

namespace {

QString fixture(const QString& name)
{
    return kyTestSourceDir() + QStringLiteral("/lib/kylin/fixtures/") + name;
}

} // namespace

class TestKyLDFComponent : public QObject
{
    Q_OBJECT

    KyLINTestProject m_p;

    // body.ldf in the project's folder, copied from the fixture.
    QString chosenFile()
    {
        const QString path = m_p.project->getDirectory() + QStringLiteral("/../body.ldf");
        // QFile::copy() does not overwrite, so a body.ldf left by an earlier run would make the
        // copy fail and stay in use.
        QFile::remove(path);
        QFile::copy(fixture(QStringLiteral("body21.ldf")), path);
        // The ".." step is resolved here because the tests compare this text with getFilePath().
        return QDir::cleanPath(path);
    }

    // Null if the factory gives nothing or a component of another type. The returned reference
    // takes its own hold on the object before c lets go of it.
    KyReference<KyLDFComponent> create(const QString& path)
    {
        KyReference<KyDBCComponent> c(
            KyDBCComponentFactory::instance()->createFromFile(m_p.project.data(), path, QString()));
        return KyReference<KyLDFComponent>(qobject_cast<KyLDFComponent*>(c.data()));
    }

private slots:
    // When this check fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY(KyLINTestProject::virtualDriver()); }
    void init() { QVERIFY(m_p.init()); }
    void cleanup() { m_p.cleanup(); }

    void createdFromFile()
    {
        // The path climbs out of fixtures to this source file, which holds no LDF, and must give
        // no component.
        QVERIFY(!create(fixture(QStringLiteral("../tst_kyldfcomponent.cpp"))));
        const QString path = chosenFile();
        const KyReference<KyLDFComponent> c = create(path);
        QVERIFY(c);
        QCOMPARE(c->getObjectText(), QStringLiteral("body (2.1)"));
        QVERIFY(!c->getIcon().pixmap(16, 16).isNull());
        QCOMPARE(c->getFilePath(), path);
        const QString copy = m_p.project->getDirectory() + QStringLiteral("/ldf/__ldf_%1.ldf").arg(c->getObjectID());
        // The copy's name is built from the object id, so id 7 gives "ldf/__ldf_7.ldf". Separators
        // are unified first, as the path may come back with backslashes on Windows.
        QCOMPARE(QDir::fromNativeSeparators(c->getProjectCopyPath()), copy);
        QCOMPARE(QFileInfo(copy).size(), QFileInfo(path).size());
        QCOMPARE(KyReference<KyLDFComponent>(new KyLDFComponent(nullptr))->getObjectText(),
                 QStringLiteral("<not loaded>"));
    }

    void attachToLINSources()
    {
        const KyReference<KyLDFComponent> c = create(chosenFile());
        m_p.project->addDBC(c.data());
        QCOMPARE(c->property("linSourcesList").toStringList().size(), 2);
        QCOMPARE(c->property("linSourcesIconList").toList().size(), 2);

        // Values are positions in the source list: 1 picks the slave and leaves the master without
        // a database.
        QVERIFY(c->setProperty("linSources", QVariantList{1}));
        QCOMPARE(m_p.master->getAttachedDBCList().size(), 0);
        QCOMPARE(m_p.slave->getAttachedDBCList(), QList<KyReference<KyCANDBC>>{KyReference<KyCANDBC>(c->getCANDBC())});
        QCOMPARE(c->property("linSources").toList(), QVariantList{1});
        QCOMPARE(c->getAttachedSourceList().size(), 1);

        // A new list replaces the old one, so the slave loses its database. An index given twice
        // attaches twice, and the detachDBC() below takes away just one of the two.
        c->setSourceIndexList({0, 0});
        QCOMPARE(m_p.master->getAttachedDBCList().size(), 2);
        QCOMPARE(m_p.slave->getAttachedDBCList().size(), 0);
        m_p.master->detachDBC(KyReference<KyCANDBC>(c->getCANDBC()));
        QCOMPARE(m_p.master->getAttachedDBCList().size(), 1);

        // A new LIN source refreshes the editor; a removed one leaves the list.
        QSignalSpy changed(c.data(), &KyComponent::propertyChanged);
        KyReference<KyLINSource> third(new KyLINSource(nullptr, 2, m_p.project.data()));
        m_p.project->addDataSource(third.data());
        // The spy keeps one argument list per emission, so this finds "linSources" among whatever
        // other properties were announced.
        QVERIFY(changed.contains(QVariantList{QStringLiteral("linSources")}));
        QCOMPARE(c->property("linSourcesList").toStringList().size(), 3);
        // The one attachment left was to the master, so removing that source brings the list from
        // 1 to 0.
        m_p.project->removeDataSource(m_p.master.data());
        QCOMPARE(c->getAttachedSourceList().size(), 0);
    }

    // The element; the project reopened after the chosen file was deleted
    // reads the project copy; the database object stays across loads.
    void elementAndMissingFile()
    {
        const QString path = chosenFile();
        const KyReference<KyLDFComponent> c = create(path);
        c->setObjectName(QStringLiteral("Body bus"));
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("DBC"));
        c->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("lin-ldf"));
        QCOMPARE(e.attribute("object_id"), QString::number(c->getObjectID()));
        QCOMPARE(e.attribute("object_name"), QStringLiteral("Body bus"));
        QVERIFY(QDir::isRelativePath(e.attribute("ldf_file")));

        // Deleted after save() and before load(), so the content can come only from the project
        // copy, while path and object text must still name the chosen file.
        QVERIFY(QFile::remove(path));
        QStringList log;
        KyReference<KyDBCComponent> loaded(KyDBCComponentFactory::instance()->load(m_p.project.data(), e));
        auto* ldf = qobject_cast<KyLDFComponent*>(loaded.data());
        QVERIFY(ldf);
        QCOMPARE(ldf->getFilePath(), path);
        QCOMPARE(ldf->objectName(), QStringLiteral("Body bus"));
        QCOMPARE(ldf->getObjectText(), QStringLiteral("body (2.1)"));
        QVERIFY(ldf->getCANDBC()->getMessage(0x21));

        // Same path again: no load. A new path: the same database object
        // gets the new content.
        KyCANDBC* database = ldf->getCANDBC();
        QSignalSpy updated(ldf, &KyComponent::update);
        ldf->setFilePath(path);
        QCOMPARE(updated.count(), 0);
        ldf->setFilePath(fixture(QStringLiteral("seat22.ldf")));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(ldf->getCANDBC(), database);
        // 0x10 belongs to the first file only: finding it here would mean the old messages were
        // not cleared before the new ones went in.
        QVERIFY(!database->getMessage(0x10));
        QCOMPARE(database->getMessage(0x23)->getName(), QStringLiteral("Position"));
    }

    // Choosing the project copy itself keeps it whole, and no copy onto
    // itself is tried (the copy routine refuses it with an error).
    void projectCopyChosenAsFile()
    {
        const KyReference<KyLDFComponent> c = create(chosenFile());
        const QString copy = c->getProjectCopyPath();
        const qint64 size = QFileInfo(copy).size();
        // Guards the size comparison below, which two empty files would also pass.
        QVERIFY(size > 1000);
        QStringList log;
        // The reader's own "(LDF)" lines are normal during a load; what remains would be a
        // complaint from the copying.
        connect(c.data(), &KyComponent::newLogMessage, [&](QString m) {
            if (!m.startsWith(QLatin1String("(LDF)")))
                log << m;
        });
        c->setFilePath(copy);
        QCOMPARE(log, QStringList());
        QCOMPARE(QFileInfo(copy).size(), size);
        QCOMPARE(c->getObjectText(), QStringLiteral("__ldf_%1 (2.1)").arg(c->getObjectID()));
        QVERIFY(c->getCANDBC()->getMessage(0x21));
    }
};

QTEST_MAIN(TestKyLDFComponent)
#include "tst_kyldfcomponent.moc"
