#ifndef KYCANTRACEWIDGET_H
#define KYCANTRACEWIDGET_H

#include "kytrace_global.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QFont>
#include <QtWidgets/QWidget>

class KyCANTracePresenter;
class QTimer;

// The CAN trace's view: a header line and, below it, the newest frames of
// the presenter that fit, newest (highlighted) at the bottom; no scroll bar.
// Repaints the presenter asks for are throttled to one per
// MinRepaintIntervalMs. GUI thread.
class KYTRACE_EXPORT KyCANTraceWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MinRepaintIntervalMs = 100;

    explicit KyCANTraceWidget(QWidget* parent = nullptr);
    ~KyCANTraceWidget() override;

    void setPresenter(KyCANTracePresenter* presenter) { m_presenter = presenter; }
    KyCANTracePresenter* getPresenter() const { return m_presenter; }

    // update() now when the last paint is MinRepaintIntervalMs old, else one
    // update() that much after it.
    void requestRepaint();
    bool isRepaintPending() const;

    // x positions of the columns (flags, time, identifier, length, data) in
    // the current time format, and the row height, in pixels.
    QVector<int> columnPositions() const;
    int rowHeight() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<KyCANTracePresenter> m_presenter;
    QFont m_rowFont;
    QFont m_headerFont;
    QElapsedTimer m_clock;
    qint64 m_nextPaintTimeInUs = 0; // on m_clock
    QSize m_sizeHint;
    QTimer* m_repaintTimer; // Qt child
};

#endif // KYCANTRACEWIDGET_H
