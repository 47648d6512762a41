// The "*" column's delegate: which nodes get a check box, what toggling it
// selects in the source, that writing the editor's state selects nothing,
// and the click on the check box.
#include <QtTest/QtTest>

#include "kyxcpa2ltreefixture.h"
#include "kyxcpcheckboxdelegate.h"
#include "kyxcpdaqitem.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>

class TestKyXCPCheckBoxDelegate : public QObject
{
    Q_OBJECT

private slots:
    void toggle_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QStringList>("checked"); // selection after checking
        QTest::newRow("characteristic") << "RevLimit" << QStringList{"RevLimit", "VehicleSpeed_2"};
        QTest::newRow("scalar measurement") << "EngineRpm" << QStringList{"EngineRpm_0", "VehicleSpeed_2"};
        QTest::newRow("element") << "VehicleSpeed[1]" << QStringList{"VehicleSpeed_1", "VehicleSpeed_2"};
        QTest::newRow("array measurement")
            << "VehicleSpeed" << QStringList{"VehicleSpeed_0", "VehicleSpeed_1", "VehicleSpeed_2", "VehicleSpeed_3"};
        QTest::newRow("group: no editor") << "Memory" << QStringList();
    }
    // Element 2 of VehicleSpeed is selected on event e1 beforehand; checking
    // the whole measurement keeps that event.
    void toggle()
    {
        QFETCH(QString, node);
        QFETCH(QStringList, checked);
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        f.select("VehicleSpeed", 2, 1);
        KyXCPCheckBoxDelegate delegate;
        QWidget parent;
        const QModelIndex index = f.node(node, 1);
        QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), index);
        auto* box = qobject_cast<QCheckBox*>(editor);
        QCOMPARE(box != nullptr, !checked.isEmpty());
        if (!box)
            return;

        delegate.setEditorData(box, index);
        QVERIFY(!box->isChecked());
        box->setChecked(true);
        QStringList keys = f.selection.daqItemKeys();
        if (f.selection.isCharacteristicSelected(f.reader.parser.findCharacteristic("RevLimit")))
            keys.prepend(QStringLiteral("RevLimit"));
        QCOMPARE(keys, checked);
        QCOMPARE(f.selection.getDaqItem("VehicleSpeed_2")->getEventChannel(), 1);
        QCOMPARE(index.data(), QVariant(true));

        box->setChecked(false);
        QCOMPARE(index.data(), QVariant(false));
        QCOMPARE(f.selection.daqItemKeys(),
                 node == QLatin1String("VehicleSpeed") ? QStringList() : QStringList{"VehicleSpeed_2"});
        delegate.destroyEditor(box, index);
    }

    // Writing the selected state into the editor re-selects nothing: the
    // element keeps its event.
    void setEditorDataSelectsNothing()
    {
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        f.select("VehicleSpeed", 0, 1);
        f.select("VehicleSpeed", 1, 1);
        f.select("VehicleSpeed", 2, 2);
        f.select("VehicleSpeed", 3, 2);
        KyXCPCheckBoxDelegate delegate;
        QWidget parent;
        for (const QString& node : {QStringLiteral("VehicleSpeed[2]"), QStringLiteral("VehicleSpeed")}) {
            const QModelIndex index = f.node(node, 1);
            auto* box = qobject_cast<QCheckBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
            QVERIFY(box);
            delegate.setEditorData(box, index);
            QVERIFY2(box->isChecked(), qPrintable(node));
            QCOMPARE(f.selection.getDaqItem("VehicleSpeed_2")->getEventChannel(), 2);
            QCOMPARE(f.selection.getDaqItem("VehicleSpeed_0")->getEventChannel(), 1);
        }
    }

    // A press and release on the check box flip the open editor; a release
    // without the press, or outside the box, does nothing.
    void click()
    {
        KyXCPA2lTreeFixture f;
        QVERIFY(f.read());
        KyXCPCheckBoxDelegate delegate;
        QWidget parent;
        const QModelIndex index = f.node("EngineRpm", 1);
        auto* box = qobject_cast<QCheckBox*>(delegate.createEditor(&parent, QStyleOptionViewItem(), index));
        QVERIFY(box);
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 40, 20);
        QStyleOptionButton button;
        button.rect = option.rect;
        const QPoint inside =
            QApplication::style()->subElementRect(QStyle::SE_CheckBoxClickRect, &button).center();
        auto send = [&](QEvent::Type type, const QPoint& at) {
            QMouseEvent event(type, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QVERIFY(!delegate.editorEvent(&event, &f.model, option, index));
        };
        send(QEvent::MouseButtonRelease, inside);
        QVERIFY(!f.selection.getDaqItem("EngineRpm_0"));
        send(QEvent::MouseButtonPress, inside);
        send(QEvent::MouseButtonRelease, QPoint(39, 19));
        QVERIFY(!f.selection.getDaqItem("EngineRpm_0"));
        send(QEvent::MouseButtonPress, inside);
        send(QEvent::MouseButtonRelease, inside);
        QVERIFY(f.selection.getDaqItem("EngineRpm_0"));
        send(QEvent::MouseButtonPress, inside);
        send(QEvent::MouseButtonRelease, inside);
        QVERIFY(!f.selection.getDaqItem("EngineRpm_0"));
    }
};

QTEST_MAIN(TestKyXCPCheckBoxDelegate)
#include "tst_kyxcpcheckboxdelegate.moc"
