/*
 * Checks a JavaScript editor and its highlighter through what they leave behind: text formats,
 * block states, stored brace positions, sidebar entries, block visibility and extra selections.
 * The highlighting tests turn the formats of each block into a string with one letter per
 * character, so that a whole line can be compared at once. Since the first highlighting pass is
 * posted, tests that depend on it run the event loop after setting the text; later edits and marks
 * are checked straight away. Fold calls count lines from 1, while document blocks count from 0.
 */
#include <QtTest/QtTest>

#include "jshighlighter.h"
#include "kyjseditwidget.h"
#include "kytestfont.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>

namespace {

// "F" plus the colour name of a run, e.g. "keyword", or "-" for text in the
// default format; one letter per character of the block.
QString formatMap(const QTextBlock& block, const JSHighlighter& h)
{
    // Letters are looked up by colour, so the six roles need distinct colours. If two shared one,
    // the hash would keep a single letter for both and the maps would no longer tell them apart.
    const QHash<QRgb, QChar> names{{h.color(JSHighlighter::Comment).rgb(), QLatin1Char('c')},
                                   {h.color(JSHighlighter::Number).rgb(), QLatin1Char('n')},
                                   {h.color(JSHighlighter::String).rgb(), QLatin1Char('s')},
                                   {h.color(JSHighlighter::Operator).rgb(), QLatin1Char('o')},
                                   {h.color(JSHighlighter::Keyword).rgb(), QLatin1Char('k')},
                                   {h.color(JSHighlighter::BuiltIn).rgb(), QLatin1Char('b')}};
    // The length of a block includes its line separator, hence the minus one. An empty line has
    // length 1 and gives an empty map.
    QString map(block.length() - 1, QLatin1Char('-'));
    const auto formats = block.layout()->formats();
    for (const QTextLayout::FormatRange& r : formats) {
        QChar c = QLatin1Char('?');
        // The background is tested first, so a marked run shows as M even if it also has a text
        // colour. A '?' in a map means a run with a format that none of the known colours
        // explains.
        if (r.format.background().color() == h.color(JSHighlighter::MarkBackground))
            c = QLatin1Char('M');
        else if (r.format.hasProperty(QTextFormat::ForegroundBrush))
            c = names.value(r.format.foreground().color().rgb(), QLatin1Char('?'));
        // Clipped to the map, as a format range might reach past the visible characters of the
        // block.
        for (int i = r.start; i < r.start + r.length && i < map.size(); ++i)
            map[i] = c;
    }
    return map;
}

// Returns the brace columns stored with a block. A list holding just -1 means the block has no
// record at all, which differs from a record with an empty list. The cast is unchecked, so the
// user data of the document must be JSBlockData.
QList<int> bracesOf(const QTextBlock& block)
{
    const auto* data = static_cast<const JSBlockData*>(block.userData());
    return data ? data->braces : QList<int>{-1};
}

} // namespace

// Every test builds its own document or editor, so none depends on the order of the slots. Qt Test
// runs a slot ending in _data first and then calls the slot of the same name once for each row.
class TestKyJSEditWidget : public QObject
{
    Q_OBJECT

private slots:
    void highlighting_data();
    void highlighting();
    void blockStatesAndBraces();
    void marking();

    void sidebarWidth_data();
    void sidebarWidth();
    void foldingAndClicks();
    void braceMatching();
    void sectionKeysAndZoom();
};

void TestKyJSEditWidget::highlighting_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("maps");

    QTest::newRow("keyword, operators, number") << QStringLiteral("var x = 10;")
                                                << QStringList{QStringLiteral("kkk---o-nno")};
    // The dot is coloured as an operator, the parentheses are not.
    QTest::newRow("member call") << QStringLiteral("a.b(c)") << QStringList{QStringLiteral("-o----")};
    // The number ends at the x: only the leading 0 is coloured, and "x1F" is read as a plain
    // identifier. The dollar sign counts as an operator, not as part of the name.
    QTest::newRow("dollar and hex") << QStringLiteral("$x 0x1F") << QStringList{QStringLiteral("o--n---")};
    QTest::newRow("built-ins") << QStringLiteral("Math.max(1, 2)")
                               << QStringList{QStringLiteral("bbbbobbb-no-n-")};
    // The dot splits the literal, giving number, operator, number.
    QTest::newRow("float is two numbers") << QStringLiteral("3.14") << QStringList{QStringLiteral("nonn")};
    QTest::newRow("block comment over two lines")
        << QStringLiteral("/* a\nb */ c") << QStringList{QStringLiteral("cccc"), QStringLiteral("cccc--")};
    // The missing quote leaves the rest of the line in the default format, and nothing carries
    // over: the x on the next line is plain as well.
    QTest::newRow("open string not coloured") << QStringLiteral("var s = 'abc\nx")
                                              << QStringList{QStringLiteral("kkk---o-----"), QStringLiteral("-")};
    // From the slash on nothing is coloured, not even the final semicolon, which would otherwise
    // be an operator.
    QTest::newRow("division taken for a regexp") << QStringLiteral("x = a / b;")
                                                 << QStringList{QStringLiteral("--o-------")};
    QTest::newRow("escaped quote") << QStringLiteral("'it\\'s'") << QStringList{QStringLiteral("sssssss")};
    QTest::newRow("line comment") << QStringLiteral("x; // y") << QStringList{QStringLiteral("-o-cccc")};
    // The lone "}" takes the depth to -1. The comment is still coloured on its own line, but b on
    // the next line is plain, so an open comment is not carried on at a negative depth.
    QTest::newRow("negative depth ends comment state")
        << QStringLiteral("} /* a\nb") << QStringList{QStringLiteral("--cccc"), QStringLiteral("-")};
}

void TestKyJSEditWidget::highlighting()
{
    QFETCH(QString, text);
    QFETCH(QStringList, maps);
    QTextDocument doc;
    // Declared after the document so that it is destroyed before it.
    JSHighlighter h(&doc);
    // A document reports content changes (and so is highlighted) only once
    // it has a layout, as in an editor.
    doc.documentLayout();
    doc.setPlainText(text);
    // The highlighter's first pass is posted.
    QCoreApplication::processEvents();
    QStringList got;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        got << formatMap(b, h);
    QCOMPARE(got, maps);
}

void TestKyJSEditWidget::blockStatesAndBraces()
{
    QTextDocument doc;
    JSHighlighter h(&doc);
    // A document reports content changes (and so is highlighted) only once
    // it has a layout, as in an editor.
    doc.documentLayout();
    // Depth by line: 1 after the function's brace, 2 after the if, 1 after the "}" that follows
    // the comment, and 0 at the end. The final newline adds a fifth, empty block.
    doc.setPlainText(QStringLiteral("function f() {\n  if (a) { s = '{'; /* }\n */ }\n}\n"));
    QCoreApplication::processEvents();
    const QTextBlock b0 = doc.findBlockByNumber(0);
    const QTextBlock b1 = doc.findBlockByNumber(1);
    const QTextBlock b2 = doc.findBlockByNumber(2);
    const QTextBlock b3 = doc.findBlockByNumber(3);
    // A block's state is the brace depth at its end times 16, plus a code for what is still open;
    // 4 is an open block comment. Depth 1 with nothing open gives 16, and the next line ends at
    // depth 2 inside a comment: 2 * 16 + 4 = 36.
    QCOMPARE(b0.userState(), 16);
    QCOMPARE(bracesOf(b0), QList<int>{13});
    // The brace in the string and the one in the comment do not count.
    QCOMPARE(b1.userState(), 2 * 16 + 4);
    QCOMPARE(bracesOf(b1), QList<int>{9});
    QCOMPARE(b2.userState(), 16);
    QCOMPARE(bracesOf(b2), QList<int>{4});
    QCOMPARE(b3.userState(), 0);
    // A block without braces that never had any gets no record.
    QCOMPARE(bracesOf(doc.findBlockByNumber(4)), QList<int>{-1});

    // Deleting a block's braces keeps its record with an empty list, and the
    // depth change reaches the following blocks.
    QTextCursor c(b0);
    c.movePosition(QTextCursor::EndOfBlock);
    // Removes the "{" at column 13, the last character of the line. Each later depth drops by one,
    // so the fourth line goes from 0 to -1 and its state to -16. No event processing is needed
    // here, as the edit is highlighted at once.
    c.deletePreviousChar();
    QCOMPARE(bracesOf(doc.findBlockByNumber(0)), QList<int>{});
    QCOMPARE(doc.findBlockByNumber(3).userState(), -16);
}

void TestKyJSEditWidget::marking()
{
    KyJSEditWidget editor;
    editor.setPlainText(QStringLiteral("AbAB var"));
    // The highlighter's first pass is posted.
    QCoreApplication::processEvents();
    editor.mark(QStringLiteral("ab"));
    const QTextBlock b = editor.document()->firstBlock();
    // Ignoring case, "ab" matches "Ab" and "AB", which together cover the first four characters.
    QCOMPARE(formatMap(b, *editor.highlighter()), QStringLiteral("MMMM-kkk"));
    editor.mark(QStringLiteral("ab"), Qt::CaseSensitive);
    // The text has no lower-case "ab", so the earlier marks must vanish while the keyword keeps
    // its colour.
    QCOMPARE(formatMap(b, *editor.highlighter()), QStringLiteral("-----kkk"));
    // An empty pattern must mark nothing, although an empty string could be found at every
    // position.
    editor.mark(QString());
    QCOMPARE(formatMap(b, *editor.highlighter()), QStringLiteral("-----kkk"));
}

void TestKyJSEditWidget::sidebarWidth_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("numbers");
    QTest::addColumn<bool>("folding");
    // Expected width of the number column in characters. 0 means a sidebar with just the fold
    // column, -1 no sidebar at all.
    QTest::addColumn<int>("digits");

    QTest::newRow("9 lines: two digits") << 9 << true << false << 2;
    QTest::newRow("10 lines: two digits") << 10 << true << false << 2;
    QTest::newRow("101 lines: four digits") << 101 << true << false << 4;
    QTest::newRow("numbers and fold column") << 9 << true << true << 2;
    QTest::newRow("fold column only") << 9 << false << true << 0;
    QTest::newRow("neither: no sidebar") << 9 << false << false << -1;
}

void TestKyJSEditWidget::sidebarWidth()
{
    QFETCH(int, lines);
    QFETCH(bool, numbers);
    QFETCH(bool, folding);
    QFETCH(int, digits);
    KyJSEditWidget editor;
    editor.setFont(kyTestFixedFont(12));
    editor.resize(400, 300);
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("x;");
    editor.setPlainText(text.join(QLatin1Char('\n')));
    // The highlighter's first pass is posted.
    QCoreApplication::processEvents();
    editor.setLineNumbersVisible(numbers);
    editor.setCodeFoldingEnabled(folding);
    const QFontMetrics m(editor.font());
    const int w = m.horizontalAdvance(QLatin1Char('w'));
    // The fold column is as wide as a line is high, but never narrower than one character.
    const int fold = folding ? qMax(w, m.lineSpacing()) : 0;
    if (digits < 0) {
        // The editor is never shown, so isVisible() would be false in every row; isHidden() tells
        // whether the sidebar itself was hidden.
        QVERIFY(editor.sidebar()->isHidden());
        QCOMPARE(editor.viewport()->x() - editor.frameWidth(), 0);
        return;
    }
    QCOMPARE(editor.sidebar()->foldColumnWidth, fold);
    // The viewport's offset inside the frame is the margin kept free for the sidebar. It has to
    // equal the sidebar's width, or the sidebar would cover text or leave a gap.
    QCOMPARE(editor.viewport()->x() - editor.frameWidth(), digits * w + fold);
    QCOMPARE(editor.sidebar()->width(), digits * w + fold);
}

void TestKyJSEditWidget::foldingAndClicks()
{
    KyJSEditWidget editor;
    editor.setFont(kyTestFixedFont(12));
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.setPlainText(QStringLiteral("function f() {\n  if (a) {\n    b();\n  }\n  c();\n}\nvar g = {\n};"));
    // The highlighter's first pass is posted.
    QCoreApplication::processEvents();
    QTextDocument* doc = editor.document();
    editor.updateSidebar();
    // Looks up the sidebar entry of a 1-based line and returns a copy, so every call sees the
    // current list. A line without an entry reads as neither foldable nor folded.
    auto entry = [&](int line) {
        for (const SidebarWidget::LineEntry& e : qAsConst(editor.sidebar()->lineEntries))
            if (e.number == line)
                return e;
        return SidebarWidget::LineEntry{-1, -1, false, false};
    };
    QVERIFY(entry(1).foldable);
    QVERIFY(entry(2).foldable);
    // "{" closing on the next line: nothing to hide.
    QVERIFY(!entry(7).foldable);
    editor.fold(7);
    QVERIFY(doc->findBlockByNumber(7).isVisible());

    editor.fold(2);
    QVERIFY(!doc->findBlockByNumber(2).isVisible());
    QVERIFY(doc->findBlockByNumber(3).isVisible());
    // Folds the outer region over the inner one that is already folded: blocks 1 to 4 disappear,
    // and block 5 with the closing brace stays.
    editor.fold(1);
    for (int n = 1; n <= 4; ++n)
        QVERIFY(!doc->findBlockByNumber(n).isVisible());
    QVERIFY(doc->findBlockByNumber(5).isVisible());
    QVERIFY(entry(1).folded);

    // A click on the marker of line 1 unfolds it, the inner region too.
    const int x = editor.sidebar()->width() - editor.sidebar()->foldColumnWidth / 2;
    // The fold column is at the right edge of the sidebar, so x is its middle. Two pixels below
    // the entry's position is within the line.
    QTest::mouseClick(editor.sidebar(), Qt::LeftButton, {}, QPoint(x, entry(1).position + 2));
    for (int n = 1; n <= 4; ++n)
        QVERIFY(doc->findBlockByNumber(n).isVisible());
    QVERIFY(!entry(1).folded);
    // A click left of the fold column does nothing.
    QTest::mouseClick(editor.sidebar(), Qt::LeftButton, {}, QPoint(1, entry(1).position + 2));
    QVERIFY(doc->findBlockByNumber(1).isVisible());
    editor.toggleFold(1);
    QVERIFY(!doc->findBlockByNumber(1).isVisible());
    editor.toggleFold(1);
    QVERIFY(doc->findBlockByNumber(1).isVisible());
}

void TestKyJSEditWidget::braceMatching()
{
    KyJSEditWidget editor;
    editor.setPlainText(QStringLiteral("if (a) {\n  x = '{';\n  y();\n}\n}"));
    QCoreApplication::processEvents();
    QTextCursor c = editor.textCursor();
    // Right after the "}" of line 4: its "{" is three lines up.
    c.setPosition(editor.document()->findBlockByNumber(3).position() + 1);
    editor.setTextCursor(c);
    QCOMPARE(editor.matchedBraces(), (QList<int>{c.position() - 1, 7}));
    QVERIFY(editor.unmatchedBraces().isEmpty());
    // Two of the three selections are the braces. They follow the one at index 0, which remains
    // when matching is switched off below.
    QCOMPARE(editor.extraSelections().size(), 3);
    QCOMPARE(editor.extraSelections().at(1).format.background().color(), QColor(180, 238, 180));
    // The last "}" has no partner.
    c.movePosition(QTextCursor::End);
    editor.setTextCursor(c);
    QCOMPARE(editor.unmatchedBraces(), QList<int>{c.position() - 1});
    QCOMPARE(editor.extraSelections().at(1).format.background().color(), QColor(224, 128, 128));
    // Before the "{" of line 1: searched forward.
    c.setPosition(7);
    editor.setTextCursor(c);
    // value(0) yields a default for an empty list, so a failed match is reported by the comparison
    // instead of an out-of-range access.
    QCOMPARE(editor.matchedBraces().value(0), 7);
    // The "{" in the string is not a brace: no highlight there.
    c.setPosition(editor.document()->findBlockByNumber(1).position() + 7);
    editor.setTextCursor(c);
    QVERIFY(editor.matchedBraces().isEmpty() && editor.unmatchedBraces().isEmpty());

    editor.setBracketsMatchingEnabled(false);
    c.setPosition(7);
    editor.setTextCursor(c);
    QCOMPARE(editor.extraSelections().size(), 1);
    editor.setReadOnly(true);
    // Changing to read-only does not move the cursor, so the selections are refreshed by hand
    // before the check.
    editor.updateCursor();
    QCOMPARE(editor.extraSelections().size(), 0);
}

void TestKyJSEditWidget::sectionKeysAndZoom()
{
    KyJSEditWidget editor;
    QSignalSpy next(&editor, &KyJSEditWidget::nextSection);
    QSignalSpy previous(&editor, &KyJSEditWidget::previousSection);
    QTest::keyClick(&editor, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&editor, Qt::Key_Tab);
    QCOMPARE(next.count(), 1);
    QCOMPARE(previous.count(), 1);
    // Only the plain Tab reaches the text; the two section shortcuts must not insert anything.
    QCOMPARE(editor.toPlainText(), QStringLiteral("\t"));

    // Sent to the viewport, where a scroll area receives its wheel events. sendEvent returns after
    // the event is handled, so the font can be checked at once.
    auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(editor.viewport(), &e);
    };
    QFont f = editor.font();
    f.setPointSize(40);
    editor.setFont(f);
    wheel(120, Qt::ControlModifier);
    // 40 points is the upper limit: zooming in further changes nothing.
    QCOMPARE(editor.font().pointSize(), 40);
    f.setPointSize(11);
    editor.setFont(f);
    wheel(-120, Qt::ControlModifier);
    // Zooming out stops at 10 points: 11 goes to 10, and a second step stays there.
    QCOMPARE(editor.font().pointSize(), 10);
    wheel(-120, Qt::ControlModifier);
    QCOMPARE(editor.font().pointSize(), 10);
    wheel(40, Qt::ControlModifier);
    // A delta of 40 is a third of a usual wheel notch, yet it still takes the size from 10 to 12,
    // so small deltas are not lost.
    QCOMPARE(editor.font().pointSize(), 12);
    // Without Ctrl the wheel scrolls.
    wheel(120, Qt::NoModifier);
    QCOMPARE(editor.font().pointSize(), 12);
}

QTEST_MAIN(TestKyJSEditWidget)
#include "tst_kyjseditwidget.moc"
