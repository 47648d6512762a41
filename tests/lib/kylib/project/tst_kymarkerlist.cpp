/*
 * Tests the list of ten markers, "marker0" to "marker9", that a project owns: its defaults, its
 * XML form, cloning, occurrence counts and the dialog that edits it. Markers are looked up by ID,
 * and an unknown ID is ignored on reading and writing alike. Most checks compare the whole list
 * through contents(), so a change to the wrong marker shows up as well. The dialog test works on
 * the project's own list, the XML and count tests on lists that stand alone.
 */
#include <QtTest/QtTest>

#include "kymarkerdescriptor.h"
#include "kymarkerlist.h"
#include "kymarkersdialog.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtXml/QDomDocument>

static QString id(int i)
{
    return QStringLiteral("marker") + QString::number(i);
}

// "id:text:switch" for every marker, in id order.
static QStringList contents(KyMarkerList* list)
{
    QStringList out;
    // The switch is printed as 0 or 1, so a marker with text "Start" and its switch on becomes
    // "marker3:Start:1". The fixed order makes the position in the result equal to the marker's
    // number.
    for (int i = 0; i < 10; ++i)
        out << QStringLiteral("%1:%2:%3").arg(id(i), list->getMarkerText(id(i))).arg(list->getMarkerDoBookmark(id(i)));
    return out;
}

class TestKyMarkerList : public QObject
{
    Q_OBJECT

private slots:
    void tenDefaultMarkers();
    void load_data();
    void load();
    void saveAndLoadRoundTrip();
    void occurrenceCounts();
    void dialogAcceptAndCancel();
};

void TestKyMarkerList::tenDefaultMarkers()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<KyMarkerList> list = project->getMarkerList();
    QVERIFY(list);
    QCOMPARE(list->getObjectText(), QStringLiteral("Marker list"));
    for (int i = 0; i < 10; ++i) {
        KyReference<KyMarkerDescriptor> marker = list->getMarker(id(i));
        QVERIFY(marker);
        QCOMPARE(marker->getID(), id(i));
        QVERIFY(marker->getObjectText().isEmpty());
        QVERIFY(!marker->getDoBookmark());
        QCOMPARE(marker->getOccurenceCount(), 0);
    }
    // One number past the last marker, an ID that differs only in case, and a null string. None of
    // them may match.
    for (const QString& unknown : {QStringLiteral("marker10"), QStringLiteral("Marker1"), QString()}) {
        QVERIFY(!list->getMarker(unknown));
        QVERIFY(list->getMarkerText(unknown).isEmpty());
        QVERIFY(!list->getMarkerDoBookmark(unknown));
        // Writing to an unknown ID must neither fail nor add a marker; the check after the loop
        // looks for "marker10" once more.
        list->setMarkerText(unknown, QStringLiteral("x"), true);
    }
    QVERIFY(!list->getMarker(QStringLiteral("marker10")));

    list->setMarkerText(id(4), QStringLiteral("Gear"), true);
    QCOMPARE(list->getMarker(id(4))->getObjectText(), QStringLiteral("Gear"));
    QVERIFY(list->getMarkerDoBookmark(id(4)));
}

void TestKyMarkerList::load_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("marker3"); // expected "text:switch" of marker3

    // The switch was on before loading, so 0 here proves that a missing attribute turns it off and
    // doesn't just leave it alone.
    QTest::newRow("no do_bookmark: switch off") << "<Marker id='marker3' text='Start'/>" << "Start:0";
    QTest::newRow("switch on") << "<Marker id='marker3' text='Start' do_bookmark='1'/>" << "Start:1";
    QTest::newRow("any non-zero number") << "<Marker id='marker3' text='' do_bookmark='2'/>" << ":1";
    QTest::newRow("nested deeper") << "<Group><Marker id='marker3' text='Deep' do_bookmark='1'/></Group>"
                                   << "Deep:1";
    // Neither element names one of the ten markers, so marker3 keeps the "Old" and 1 it had before
    // loading.
    QTest::newRow("unknown ids skipped") << "<Marker id='marker10' text='X' do_bookmark='1'/><Marker text='Y'/>"
                                         << "Old:1";
}

void TestKyMarkerList::load()
{
    QFETCH(QString, xml);
    QFETCH(QString, marker3);
    KyReference<KyMarkerList> list(new KyMarkerList);
    // Starting from non-default values makes it visible whether load() wrote to a marker or left
    // it as it was.
    for (int i = 0; i < 10; ++i)
        list->setMarkerText(id(i), QStringLiteral("Old"), true);
    const QStringList before = contents(list.data());

    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral("<MarkerList>") + xml + QStringLiteral("</MarkerList>")));
    QDomElement element = doc.documentElement();
    list->load(element);

    QCOMPARE(QStringLiteral("%1:%2").arg(list->getMarkerText(id(3))).arg(list->getMarkerDoBookmark(id(3))), marker3);
    // The other nine are untouched.
    QStringList after = contents(list.data());
    // Position 3 is marker3, the one marker the data rows may change; it is taken out of both
    // lists before they are compared.
    after.removeAt(3);
    QStringList expected = before;
    expected.removeAt(3);
    QCOMPARE(after, expected);
}

void TestKyMarkerList::saveAndLoadRoundTrip()
{
    KyReference<KyMarkerList> list(new KyMarkerList);
    // Quotes, angle brackets and the ampersand have to be escaped in an XML attribute, so they
    // test the way through text. The switch is on for 0, 3, 6 and 9, which would reveal values
    // that end up at the wrong marker.
    for (int i = 0; i < 10; ++i)
        list->setMarkerText(id(i), QStringLiteral("text \"%1\" <&>").arg(i), i % 3 == 0);

    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("MarkerList"));
    doc.appendChild(root);
    list->save(doc, root);
    QCOMPARE(root.childNodes().count(), 10);
    const QDomElement first = root.firstChildElement();
    QCOMPARE(first.tagName(), QStringLiteral("Marker"));
    QCOMPARE(first.attributes().count(), 3); // id, text, do_bookmark

    // Through text, with the elements in reverse order.
    QDomDocument reread;
    QVERIFY(reread.setContent(doc.toString()));
    QDomElement rereadRoot = reread.documentElement();
    QDomElement reversed = reread.createElement(QStringLiteral("MarkerList"));
    // appendChild() moves a node that already has a parent, so the source shrinks by one per pass
    // and the loop ends. marker9 comes first in the result, and loading it correctly requires
    // matching by ID, not by position.
    while (rereadRoot.hasChildNodes())
        reversed.appendChild(rereadRoot.lastChild());
    KyReference<KyMarkerList> copy(new KyMarkerList);
    copy->load(reversed);
    QCOMPARE(contents(copy.data()), contents(list.data()));

    KyReference<KyMarkerList> clone = list->clone();
    QCOMPARE(contents(clone.data()), contents(list.data()));
    // The clone has descriptors of its own, so editing one list can't change the other.
    QVERIFY(clone->getMarker(id(0)) != list->getMarker(id(0)));
}

void TestKyMarkerList::occurrenceCounts()
{
    KyReference<KyMarkerList> list(new KyMarkerList);
    // These references share the list's descriptors, so the reset made through the list further
    // down is seen through m1 and m2.
    KyReference<KyMarkerDescriptor> m1 = list->getMarker(id(1));
    KyReference<KyMarkerDescriptor> m2 = list->getMarker(id(2));
    m1->incOccurenceCount();
    m1->incOccurenceCount();
    m2->incOccurenceCount();
    QCOMPARE(m1->getOccurenceCount(), 2);

    m1->setText(QStringLiteral("Lap"));
    m1->setDoBookmark(true);
    KyReference<KyMarkerDescriptor> clone = m1->clone();
    QCOMPARE(clone->getID(), id(1));
    QCOMPARE(clone->getObjectText(), QStringLiteral("Lap"));
    QVERIFY(clone->getDoBookmark());
    // ID, text and switch are copied, but the count of 2 is not: a clone starts at zero.
    QCOMPARE(clone->getOccurenceCount(), 0);

    list->resetOccurenceCount();
    QCOMPARE(m1->getOccurenceCount(), 0);
    QCOMPARE(m2->getOccurenceCount(), 0);
}

void TestKyMarkerList::dialogAcceptAndCancel()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<KyMarkerList> list = project->getMarkerList();
    list->setMarkerText(id(2), QStringLiteral("Two"), true);

    // Cancel has to come first: it must leave "Two" and the switch in place, since the second
    // round checks the same starting values before it accepts.
    for (bool accept : {false, true}) {
        KyMarkersDialog dialog(project.data());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Markers"));
        // The children are found in creation order, so index 2 belongs to marker2. Another line
        // edit or check box in the dialog would shift the indexes and break the size checks.
        const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
        const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
        QCOMPARE(edits.size(), 10);
        QCOMPARE(boxes.size(), 10);
        QCOMPARE(edits.at(2)->text(), QStringLiteral("Two"));
        QVERIFY(boxes.at(2)->isChecked());
        QVERIFY(!boxes.at(5)->isChecked());

        edits.at(2)->setText(QStringLiteral("Changed"));
        boxes.at(2)->setChecked(false);
        edits.at(5)->setText(QStringLiteral("Five"));
        boxes.at(5)->setChecked(true);
        if (accept)
            dialog.accept();
        else
            dialog.reject();

        QCOMPARE(list->getMarkerText(id(2)), accept ? QStringLiteral("Changed") : QStringLiteral("Two"));
        // The switch was on and the box was cleared, so it stays on after a cancel and goes off
        // after an accept.
        QCOMPARE(list->getMarkerDoBookmark(id(2)), !accept);
        QCOMPARE(list->getMarkerText(id(5)), accept ? QStringLiteral("Five") : QString());
        QCOMPARE(list->getMarkerDoBookmark(id(5)), accept);
    }
}

QTEST_MAIN(TestKyMarkerList)
#include "tst_kymarkerlist.moc"
