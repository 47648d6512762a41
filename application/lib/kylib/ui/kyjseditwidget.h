#ifndef KYJSEDITWIDGET_H
#define KYJSEDITWIDGET_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QPlainTextDocumentLayout>
#include <QtWidgets/QPlainTextEdit>

class JSHighlighter;
class KyJSEditWidget;

// The document layout of the script editor; adds nothing, but lets the
// editor announce size changes after folding.
class KYLIB_EXPORT JSDocLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT
public:
    explicit JSDocLayout(QTextDocument* document);
    void announceSizeChange() { emit documentSizeChanged(documentSize()); }
};

// Left margin of the script editor: line numbers and fold markers of the
// blocks in view. A click on a marker folds or unfolds its region.
class KYLIB_EXPORT SidebarWidget : public QWidget
{
    Q_OBJECT
public:
    struct LineEntry
    {
        int position; // top of the block in viewport coordinates
        int number;   // block number + 1
        bool foldable;
        bool folded;
    };

    explicit SidebarWidget(KyJSEditWidget* editor);

    QList<LineEntry> lineEntries;
    QColor backgroundColor = Qt::lightGray;
    QColor lineNumberColor = Qt::black;
    QColor foldColumnColor = Qt::white;
    QColor foldMarkerColor = Qt::lightGray;
    QFont font;
    int foldColumnWidth = 0;
    // Built for the current fold column width.
    QPixmap foldedMarker;
    QPixmap unfoldedMarker;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KyJSEditWidget* m_editor;
};

// Plain-text editor for JavaScript: highlighting (JSHighlighter), a sidebar
// with line numbers and fold markers, folding of brace regions, highlight of
// the current line and of matched or unmatched curly braces, Ctrl+Tab /
// Ctrl+Shift+Tab asking the owner for the next / previous section, and
// Ctrl+wheel font zoom (10 .. 40 pt). Lines are numbered from 1.
// GUI thread only.
class KYLIB_EXPORT KyJSEditWidget : public QPlainTextEdit
{
    Q_OBJECT
    Q_PROPERTY(bool bracketsMatchingEnabled READ isBracketsMatchingEnabled WRITE setBracketsMatchingEnabled)
    Q_PROPERTY(bool codeFoldingEnabled READ isCodeFoldingEnabled WRITE setCodeFoldingEnabled)
    Q_PROPERTY(bool lineNumbersVisible READ isLineNumbersVisible WRITE setLineNumbersVisible)
    Q_PROPERTY(bool textWrapEnabled READ isTextWrapEnabled WRITE setTextWrapEnabled)
public:
    explicit KyJSEditWidget(QWidget* parent = nullptr);
    ~KyJSEditWidget() override;

    bool isBracketsMatchingEnabled() const { return m_bracketsMatching; }
    bool isCodeFoldingEnabled() const { return m_codeFolding; }
    bool isLineNumbersVisible() const { return m_lineNumbers; }
    bool isTextWrapEnabled() const { return m_textWrap; }

    SidebarWidget* sidebar() const { return m_sidebar; }
    JSHighlighter* highlighter() const { return m_highlighter; }
    // Document positions highlighted by the last updateCursor().
    QList<int> matchedBraces() const { return m_matchedBraces; }
    QList<int> unmatchedBraces() const { return m_unmatchedBraces; }

    QColor currentLineColor = QColor(255, 255, 192);
    QColor matchedBraceColor = QColor(180, 238, 180);
    QColor unmatchedBraceColor = QColor(224, 128, 128);

    // Position of the brace that closes the "{" at position, -1 when none;
    // only braces the highlighter listed count.
    int findClosingBrace(int position) const;
    // Position of the "{" that the "}" at position closes, -1 when none.
    int findOpeningBrace(int position) const;
    // Position of the closing brace of the first listed "{" of the block
    // that has one, -1 when none.
    int foldEnd(const QTextBlock& block) const;
    bool isFoldable(const QTextBlock& block) const;
    bool isFolded(const QTextBlock& block) const;

signals:
    void nextSection();
    void previousSection();

public slots:
    void updateSidebar();
    void mark(QString str, Qt::CaseSensitivity sens);
    void mark(QString str);
    void setBracketsMatchingEnabled(bool enable);
    void setCodeFoldingEnabled(bool enable);
    void setLineNumbersVisible(bool visible);
    void setTextWrapEnabled(bool enable);
    void fold(int line);
    void unfold(int line);
    void toggleFold(int line);
    void updateCursor();
    void updateSidebar(QRect rect, int d);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void afterFoldChange(int from, int to);

    JSDocLayout* m_layout;
    JSHighlighter* m_highlighter;
    SidebarWidget* m_sidebar;
    bool m_lineNumbers = true;
    bool m_textWrap = true;
    bool m_bracketsMatching = true;
    bool m_codeFolding = true;
    QList<int> m_matchedBraces;
    QList<int> m_unmatchedBraces;
};

#endif // KYJSEDITWIDGET_H
