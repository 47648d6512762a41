#ifndef KYMULTITRACEWIDGET_H
#define KYMULTITRACEWIDGET_H

#include "kytrace_global.h"
#include "kycandbc.h"
#include "kydatarowwidget.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtGui/QPixmap>

class KyMultiTracePresenter;
class KyMultiTraceRow;
class QTimer;

// The multi trace's view: the column header and, below it, the presenter's
// row images stacked with the newest at the bottom. Repaints are throttled
// to one per RepaintIntervalMs; the mouse selects rows and Down/Up step the
// selection (and the project) while it is Idle or paused. GUI thread.
class KYTRACE_EXPORT KyMultiTraceWidget : public KyDataRowWidget
{
    Q_OBJECT
public:
    static constexpr int RepaintIntervalMs = 100;

    explicit KyMultiTraceWidget(QWidget* parent = nullptr);
    ~KyMultiTraceWidget() override;

    void setPresenter(KyMultiTracePresenter* presenter) { m_presenter = presenter; }
    KyReference<KyCANDBC> getDBC() const;
    void setHighlightedText(const QString& text, Qt::CaseSensitivity cs);

    void scheduleUpdate();
    bool isUpdatePending() const;
    // Bottom of the stacked rows: the view's height once they overflow it.
    int contentBottom();

    // KyDataRowWidget
    QFontMetrics* getRowFontMetrics() override { return &m_metrics; }
    const QFont& getRowFont() override { return m_rowFont; }
    const QString& getHighlightText() override { return m_highlight; }
    Qt::CaseSensitivity getHighlightCaseSensitivity() override { return m_caseSensitivity; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Visible rows from the newest upwards with their top y.
    QVector<QPair<KyMultiTraceRow*, int>> visibleRows();
    bool canStep() const;

    KyMultiTracePresenter* m_presenter = nullptr;
    QFont m_rowFont;
    QFont m_headerFont;
    QFontMetrics m_metrics;
    QElapsedTimer m_clock;
    qint64 m_nextRepaintInUs = 0;
    QTimer* m_repaintTimer; // Qt child
    QPixmap m_header;
    QString m_highlight;
    Qt::CaseSensitivity m_caseSensitivity = Qt::CaseInsensitive;
};

#endif // KYMULTITRACEWIDGET_H
