/*
 * Implements a script editor whose folding and brace matching rest on the brace offsets that the
 * highlighter stores in each text block. Scrolling, resizing, zooming, folding and changes in the
 * block count lead to updateSidebar(), which sets the margin width and rebuilds the list of
 * visible lines; the sidebar paints and hit-tests from that list alone. A click there returns to
 * the editor through toggleFold(), which hides or shows blocks and refreshes the layout. Cursor
 * moves take a separate path, updateCursor(), which rebuilds the line and brace highlights.
 */
#include "kyjseditwidget.h"

#include "jshighlighter.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

namespace {

// Null for an invalid block and for one that carries no data yet, so callers must check. The
// static_cast requires that nothing but JSBlockData is ever attached to this document's blocks.
const JSBlockData* blockData(const QTextBlock& block)
{
    return block.isValid() ? static_cast<const JSBlockData*>(block.userData()) : nullptr;
}

// Corners are fractions of the edge length s: with s = 20, the corner (0.4, 0.25) lands at (8, 5).
QPixmap triangle(int s, const QPointF& a, const QPointF& b, const QPointF& c, const QColor& color)
{
    QPixmap pixmap(s, s);
    // A new QPixmap has undefined content, so it is made transparent before painting.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const QPointF points[3] = {a * s, b * s, c * s};
    painter.drawPolygon(points, 3);
    return pixmap;
}

} // namespace

JSDocLayout::JSDocLayout(QTextDocument* document)
    : QPlainTextDocumentLayout(document)
{
}

// --- sidebar ---------------------------------------------------------------------

SidebarWidget::SidebarWidget(KyJSEditWidget* editor)
    : QWidget(editor)
    , m_editor(editor)
{
}

void SidebarWidget::mousePressEvent(QMouseEvent* event)
{
    // Only the fold column at the right edge reacts: with a width of 50 and a column of 16, x must
    // be above 34.
    if (foldColumnWidth == 0 || event->pos().x() <= width() - foldColumnWidth)
        return;
    // The hit area is one text row from the top of the block, so the continuation rows of a
    // wrapped line do not react.
    const int lineSpacing = m_editor->fontMetrics().lineSpacing();
    for (const LineEntry& entry : qAsConst(lineEntries)) {
        if (entry.position < event->pos().y() && event->pos().y() < entry.position + lineSpacing) {
            // Folding goes through updateSidebar(), which clears and refills lineEntries. The loop
            // must therefore end here, since its iterators and entry no longer hold afterwards.
            if (entry.foldable)
                m_editor->toggleFold(entry.number);
            return;
        }
    }
}

void SidebarWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), backgroundColor);
    painter.setPen(lineNumberColor);
    painter.setFont(font);
    const int fontHeight = QFontMetrics(font).height();
    for (const LineEntry& entry : qAsConst(lineEntries)) {
        painter.drawText(QRect(0, entry.position, width() - foldColumnWidth - 4, fontHeight), Qt::AlignRight,
                         QString::number(entry.number));
    }
    if (foldColumnWidth <= 0)
        return;
    painter.fillRect(QRect(width() - foldColumnWidth, 0, foldColumnWidth, height()), foldColumnColor);
    const int s = foldColumnWidth;
    // The markers are cached. The null pixmaps at the start have width 0, so the first paint
    // builds them, and a new column width, as after a font zoom, builds them again.
    if (foldedMarker.width() != s || unfoldedMarker.width() != s) {
        foldedMarker = triangle(s, {0.4, 0.25}, {0.4, 0.75}, {0.8, 0.5}, foldMarkerColor);
        unfoldedMarker = triangle(s, {0.25, 0.4}, {0.75, 0.4}, {0.5, 0.8}, foldMarkerColor);
    }
    for (const LineEntry& entry : qAsConst(lineEntries)) {
        if (entry.foldable)
            painter.drawPixmap(width() - s, entry.position, entry.folded ? foldedMarker : unfoldedMarker);
    }
}

// --- editor ----------------------------------------------------------------------

KyJSEditWidget::KyJSEditWidget(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_layout(new JSDocLayout(document()))
    , m_highlighter(new JSHighlighter(document()))
    , m_sidebar(new SidebarWidget(this))
{
    // QPlainTextEdit works only with a QPlainTextDocumentLayout, which JSDocLayout derives from.
    document()->setDocumentLayout(m_layout);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &KyJSEditWidget::updateCursor);
    // updateSidebar is overloaded, so the lambda here and the cast below each pick the intended
    // version.
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this]() { updateSidebar(); });
    connect(this, &QPlainTextEdit::updateRequest, this,
            static_cast<void (KyJSEditWidget::*)(QRect, int)>(&KyJSEditWidget::updateSidebar));
}

// The layout is a Qt child of the document and goes with it.
KyJSEditWidget::~KyJSEditWidget() = default;

void KyJSEditWidget::setBracketsMatchingEnabled(bool enable)
{
    m_bracketsMatching = enable;
    updateCursor();
}

void KyJSEditWidget::setCodeFoldingEnabled(bool enable)
{
    m_codeFolding = enable;
    updateSidebar();
}

void KyJSEditWidget::setLineNumbersVisible(bool visible)
{
    m_lineNumbers = visible;
    updateSidebar();
}

void KyJSEditWidget::setTextWrapEnabled(bool enable)
{
    m_textWrap = enable;
    setLineWrapMode(enable ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void KyJSEditWidget::mark(QString str, Qt::CaseSensitivity sens)
{
    m_highlighter->markString = str;
    m_highlighter->markCaseSensitivity = sens;
    // Setting the two fields changes nothing on screen; the highlighter has to run over the whole
    // document again.
    m_highlighter->rehighlight();
}

void KyJSEditWidget::mark(QString str)
{
    mark(str, Qt::CaseInsensitive);
}

// Counts nesting from depth 1 just after the given brace and stops at 0. For "{a{b}c}" and
// position 0, the depth goes to 2 at position 2, to 1 at 4 and to 0 at 6, so 6 is returned. The
// offsets in braces must be ascending, and every listed character other than "{" counts as
// closing.
int KyJSEditWidget::findClosingBrace(int position) const
{
    int depth = 1;
    for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.next()) {
        const JSBlockData* data = blockData(block);
        // A block without data is passed over, not treated as the end of the search.
        if (!data)
            continue;
        for (int offset : data->braces) {
            const int p = block.position() + offset;
            if (p <= position)
                continue;
            depth += document()->characterAt(p) == QLatin1Char('{') ? 1 : -1;
            if (depth == 0)
                return p;
        }
    }
    return -1;
}

// Mirror image of findClosingBrace(): blocks and offsets are walked backwards, and "}" deepens the
// nesting. In "{a{b}c}", position 6 leads back to 0.
int KyJSEditWidget::findOpeningBrace(int position) const
{
    int depth = 1;
    for (QTextBlock block = document()->findBlock(position); block.isValid(); block = block.previous()) {
        const JSBlockData* data = blockData(block);
        if (!data)
            continue;
        for (int k = data->braces.size() - 1; k >= 0; --k) {
            const int p = block.position() + data->braces.at(k);
            if (p >= position)
                continue;
            depth += document()->characterAt(p) == QLatin1Char('}') ? 1 : -1;
            if (depth == 0)
                return p;
        }
    }
    return -1;
}

int KyJSEditWidget::foldEnd(const QTextBlock& block) const
{
    const JSBlockData* data = blockData(block);
    if (!data)
        return -1;
    for (int offset : data->braces) {
        const int p = block.position() + offset;
        // Closing braces are ignored here, so a line such as "} else {" is judged by the brace it
        // opens.
        if (document()->characterAt(p) != QLatin1Char('{'))
            continue;
        const int end = findClosingBrace(p);
        if (end >= 0)
            return end;
    }
    return -1;
}

bool KyJSEditWidget::isFoldable(const QTextBlock& block) const
{
    if (!m_codeFolding)
        return false;
    const int end = foldEnd(block);
    // At least one whole line must lie between the braces. With "{" in block 4, a "}" in block 6
    // makes the block foldable, one in block 5 does not.
    return end >= 0 && document()->findBlock(end).blockNumber() >= block.blockNumber() + 2;
}

// No fold flag is stored; the state is read from the visibility of the following block. Code that
// hides blocks for another reason would make them look folded.
bool KyJSEditWidget::isFolded(const QTextBlock& block) const
{
    return block.isValid() && block.next().isValid() && !block.next().isVisible();
}

void KyJSEditWidget::updateSidebar()
{
    if (!m_lineNumbers && !m_codeFolding) {
        m_sidebar->hide();
        setViewportMargins(0, 0, 0, 0);
        m_sidebar->setFixedWidth(0);
        return;
    }
    m_sidebar->foldColumnWidth = 0;
    m_sidebar->font = font();
    m_sidebar->show();
    const QFontMetrics metrics(font());
    const int advance = metrics.horizontalAdvance(QLatin1Char('w'));
    int width = 0;
    if (m_lineNumbers) {
        // Starts at two digits and adds one for each further power of ten: 10 blocks give 2, 250
        // give 4. The limit is 64 bits wide because it can grow past the int range before it
        // exceeds the block count.
        int digits = 2;
        qint64 limit = 10;
        while (limit < blockCount()) {
            ++digits;
            limit *= 10;
        }
        width = digits * advance;
    }
    if (m_codeFolding) {
        m_sidebar->foldColumnWidth = qMax(advance, metrics.lineSpacing());
        width += m_sidebar->foldColumnWidth;
    }
    // New margins resize the viewport, which can lead through resizeEvent() back into this method.
    // The nested call computes the same width, so it ends there. The entries are cleared only
    // after this point, otherwise the nested call's entries would be listed twice.
    setViewportMargins(width, 0, 0, 0);
    m_sidebar->setFixedWidth(width);
    m_sidebar->setGeometry(0, 0, width, height());

    m_sidebar->lineEntries.clear();
    const QRect area(0, 0, width, height());
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        // contentOffset() turns document geometry into viewport coordinates, which the sidebar
        // uses as well because it starts at the same top edge.
        const QRectF rect = blockBoundingGeometry(block).translated(contentOffset());
        if (rect.toRect().intersects(area)) {
            m_sidebar->lineEntries.append({int(rect.top()), block.blockNumber() + 1, isFoldable(block),
                                           m_codeFolding && isFolded(block)});
        }
        // Blocks come in order from top to bottom, so nothing after this one can be in view.
        if (rect.top() > area.bottom())
            break;
    }
    m_sidebar->update();
}

void KyJSEditWidget::updateSidebar(QRect rect, int d)
{
    // d is the number of pixels scrolled. A plain repaint, such as a blinking cursor, reports 0
    // and does not rebuild the list.
    Q_UNUSED(rect)
    if (d != 0)
        updateSidebar();
}

// Changing visibility and line counts of blocks announces nothing by itself. The range is marked
// dirty to have it laid out again, and the size signal is sent by hand so that the scroll range
// can follow.
void KyJSEditWidget::afterFoldChange(int from, int to)
{
    if (to > from)
        document()->markContentsDirty(from, to - from);
    updateSidebar();
    viewport()->update();
    m_layout->announceSizeChange();
}

void KyJSEditWidget::fold(int line)
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    const int end = foldEnd(block);
    if (end < 0) {
        viewport()->update();
        return;
    }
    const QTextBlock endBlock = document()->findBlock(end);
    bool changed = false;
    for (QTextBlock b = block.next(); b.isValid() && b != endBlock; b = b.next()) {
        if (b.isVisible()) {
            b.setVisible(false);
            // Scrolling counts lines, so a hidden block must contribute none.
            b.setLineCount(0);
            changed = true;
        }
    }
    if (changed)
        afterFoldChange(block.position(), endBlock.position() + endBlock.length() - 1);
    else
        viewport()->update();
}

// Shows the unbroken run of hidden blocks below the line. Folds nested inside that run are opened
// too, as their state is nothing but this visibility.
void KyJSEditWidget::unfold(int line)
{
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    QTextBlock last = block;
    for (QTextBlock b = block.next(); b.isValid() && !b.isVisible(); b = b.next()) {
        b.setVisible(true);
        // A block whose layout holds no lines yet still counts as one, otherwise it would take no
        // room in the scroll range.
        b.setLineCount(qMax(1, b.layout() ? b.layout()->lineCount() : 1));
        last = b;
    }
    if (last != block)
        afterFoldChange(block.position(), last.position() + last.length() - 1);
    else
        viewport()->update();
}

void KyJSEditWidget::toggleFold(int line)
{
    if (isFolded(document()->findBlockByNumber(line - 1)))
        unfold(line);
    else
        fold(line);
}

void KyJSEditWidget::updateCursor()
{
    if (isReadOnly()) {
        setExtraSelections({});
        return;
    }
    m_matchedBraces.clear();
    m_unmatchedBraces.clear();
    const QTextCursor cursor = textCursor();
    if (m_bracketsMatching && blockData(cursor.block())) {
        const int p = cursor.position();
        // The cursor sits between characters: an opening brace is looked for on its right, a
        // closing one on its left. In "{}", positions 0 and 2 both highlight the pair 0 and 1.
        if (document()->characterAt(p) == QLatin1Char('{')) {
            const int close = findClosingBrace(p);
            if (close >= 0)
                m_matchedBraces << p << close;
            else
                m_unmatchedBraces << p;
        }
        if (p > 0 && document()->characterAt(p - 1) == QLatin1Char('}')) {
            const int open = blockData(cursor.block())->braces.isEmpty() ? -1 : findOpeningBrace(p - 1);
            if (open >= 0)
                m_matchedBraces << p - 1 << open;
            else
                m_unmatchedBraces << p - 1;
        }
    }

    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection line;
    line.cursor = cursor;
    // A full-width selection marks the row of a cursor that has no selection of its own, so the
    // copy drops the user's selection.
    line.cursor.clearSelection();
    line.format.setBackground(currentLineColor);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    // The current line goes in first, so that the brace colours added later show on top of it.
    selections.append(line);
    auto braceSelection = [this](int position, const QColor& color) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(document());
        s.cursor.setPosition(position);
        s.cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        s.format.setBackground(color);
        return s;
    };
    for (int p : qAsConst(m_matchedBraces))
        selections.append(braceSelection(p, matchedBraceColor));
    for (int p : qAsConst(m_unmatchedBraces))
        selections.append(braceSelection(p, unmatchedBraceColor));
    setExtraSelections(selections);
}

void KyJSEditWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        if (event->key() == Qt::Key_Tab) {
            emit nextSection();
            event->accept();
            return;
        }
        // Qt reports Shift+Tab as Key_Backtab, so Ctrl+Shift+Tab arrives here and not in the
        // Key_Tab branch.
        if (event->key() == Qt::Key_Backtab) {
            emit previousSection();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

void KyJSEditWidget::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        // A usual wheel notch of 120 gives 6 and is cut to 3 points, so 12 pt becomes 15 pt.
        // Deltas below 20 give 0 and leave the size as it is.
        const int step = qBound(-3, event->angleDelta().y() / 20, 3);
        QFont f = font();
        f.setPointSize(qBound(10, f.pointSize() + step, 40));
        setFont(f);
        updateSidebar();
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void KyJSEditWidget::resizeEvent(QResizeEvent* event)
{
    // The base class handles the new size first; the sidebar then takes over the new height and
    // the changed set of visible lines.
    QPlainTextEdit::resizeEvent(event);
    updateSidebar();
}
