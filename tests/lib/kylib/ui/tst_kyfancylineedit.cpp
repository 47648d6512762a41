// Line edits with side buttons: the filter field's fading clear button, its
// click and filterChanged, and where the buttons sit in either layout
// direction.

#include "kyfancylineedit.h"
#include "kyfilterlineedit.h"
#include "kyiconbutton.h"

#include <QtCore/QPropertyAnimation>
#include <QtTest/QtTest>

namespace {
QList<QPropertyAnimation*> animations(KyIconButton* button)
{
    return button->findChildren<QPropertyAnimation*>();
}
} // namespace

class TestKyFancyLineEdit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<KyFancyLineEdit::Side>(); }

    // Hidden while empty, fading in on the first character only, fading
    // out when the last one goes.
    void clearButtonFades()
    {
        KyFilterLineEdit edit;
        edit.show();
        KyIconButton* clear = edit.sideButton(KyFancyLineEdit::Right);
        QCOMPARE(edit.placeholderText(), QStringLiteral("Filter"));
        QCOMPARE(clear->toolTip(), QStringLiteral("Clear text"));
        QVERIFY(clear->hasAutoHide());
        QCOMPARE(clear->iconOpacity(), 0.0f);
        QVERIFY(clear->isVisible());
        // No theme here: the built-in icon, at 16 pixels.
        QCOMPARE(clear->pixmap().size(), QSize(16, 16));

        QTest::keyClick(&edit, Qt::Key_A);
        QCOMPARE(animations(clear).size(), 1);
        QCOMPARE(animations(clear).first()->duration(), 160);
        QTRY_COMPARE(clear->iconOpacity(), 1.0f);
        QTRY_VERIFY(animations(clear).isEmpty()); // deleted when stopped

        QTest::keyClick(&edit, Qt::Key_B);
        QVERIFY(animations(clear).isEmpty());

        QTest::keyClick(&edit, Qt::Key_Backspace);
        QVERIFY(animations(clear).isEmpty());
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(animations(clear).size(), 1);
        QTRY_COMPARE(clear->iconOpacity(), 0.0f);

        // Auto hide off shows the icon fully whatever the text.
        edit.setSideButtonAutoHide(KyFancyLineEdit::Right, false);
        QCOMPARE(clear->iconOpacity(), 1.0f);
    }

    // The clear button empties the field and says so on every signal;
    // the same text set again is no filter change.
    void clearButtonClears()
    {
        KyFilterLineEdit edit;
        edit.show();
        QSignalSpy filter(&edit, &KyFilterLineEdit::filterChanged);
        QSignalSpy side(&edit, &KyFancyLineEdit::buttonClicked);
        QSignalSpy right(&edit, &KyFancyLineEdit::rightButtonClicked);
        QSignalSpy left(&edit, &KyFancyLineEdit::leftButtonClicked);
        edit.setText(QStringLiteral("abc"));
        QCOMPARE(filter.count(), 1);
        edit.setText(QStringLiteral("abc"));
        QCOMPARE(filter.count(), 1);

        KyIconButton* clear = edit.sideButton(KyFancyLineEdit::Right);
        QTest::mouseClick(clear, Qt::LeftButton, Qt::NoModifier, clear->rect().center());
        QVERIFY(edit.text().isEmpty());
        QCOMPARE(side.count(), 1);
        QCOMPARE(side.first().first().value<KyFancyLineEdit::Side>(), KyFancyLineEdit::Right);
        QCOMPARE(right.count(), 1);
        QCOMPARE(left.count(), 0);
        QCOMPARE(filter.count(), 2);
        QCOMPARE(filter.last().first().toString(), QString());
    }

    // A 16-pixel icon: a text margin of 24 on its end and a button area of
    // 28; in a right-to-left layout that end is the visual left one.
    void buttonPlacement_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<int>("leftMargin");
        QTest::addColumn<int>("rightMargin");
        QTest::addColumn<int>("buttonX");
        QTest::newRow("left to right") << Qt::LeftToRight << 0 << 24 << 200 - 28;
        QTest::newRow("right to left") << Qt::RightToLeft << 24 << 0 << 0;
    }
    void buttonPlacement()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(int, leftMargin);
        QFETCH(int, rightMargin);
        QFETCH(int, buttonX);
        KyFilterLineEdit edit;
        edit.setLayoutDirection(direction);
        edit.resize(200, 30);
        edit.show();
        QCOMPARE(edit.textMargins(), QMargins(leftMargin, 0, rightMargin, 0));
        const QRect button = edit.sideButton(KyFancyLineEdit::Right)->geometry();
        QCOMPARE(button, QRect(buttonX, 0, 28, 30));

        // Hiding the button gives the room back.
        edit.setSideButtonVisible(KyFancyLineEdit::Right, false);
        QCOMPARE(edit.textMargins(), QMargins());
    }
};

QTEST_MAIN(TestKyFancyLineEdit)
#include "tst_kyfancylineedit.moc"
