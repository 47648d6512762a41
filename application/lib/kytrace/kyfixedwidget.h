#ifndef KYFIXEDWIDGET_H
#define KYFIXEDWIDGET_H

#include "kytrace_global.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <functional>
#include <QtCore/QList>
#include <QtCore/QPoint>
#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtGui/QFont>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

class KyDBCMessage;
class KyDBCSignal;
class KyFixedPresenter;
class KySAEData;
class QAction;
class QActionGroup;
class QMenu;
class QTimer;

// The fixed trace's table: a header line, one line per frame identity (more
// for long payloads and the message's sender/receiver text) and one line per
// decoded signal under it.
//
// Painting first copies what it shows from the model under the model's
// mutex into a snapshot, releases the mutex and then paints the snapshot, so
// a slow paint never holds up the worker (nor, through its queue lock, the
// source's capture thread). Repaints come at most every 100 ms. GUI thread.
class KYTRACE_EXPORT KyFixedWidget : public QWidget
{
    Q_OBJECT
public:
    // One painted line, kept for clicks, the selection and the quick search.
    struct HitArea
    {
        int top = 0;
        int bottom = 0;
        qint32 frameId = -1;
        KyReference<KySAEData> frame;
        KyReference<KyDBCMessage> message;
        KyReference<KyDBCSignal> signal;
        QRect iconRect;
    };

    KyFixedWidget(KyFixedPresenter* presenter, QWidget* parent = nullptr);
    ~KyFixedWidget() override;

    // The presenter's refresh entry: a repaint now, or within 100 ms.
    void requestUpdate();
    void setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity);

    QSize sizeHint() const override;
    const QList<HitArea>& hitAreas() const { return m_hitAreas; }
    // The entries of a signal line: new gauge, graph or QML view, add to a
    // graph, trigger, signal source and "Show in" (each only when its kind
    // exists), acting through the presenter.
    void addSignalEntries(QMenu* menu, KyDBCSignal* signal);
    const HitArea& selection() const { return m_selection; }
    // Lines laid out by the last paint.
    int paintedLineCount() const { return m_paintedLineCount; }
    int lineHeight() const;
    // The menu of a click at the hit line (or none); the caller owns it.
    QMenu* createContextMenu(const HitArea* hit);
    // Gives the action the key binding of the global command of that name
    // (shortcut within the view).
    static void bindCommand(const char* name, QAction* action);
    // Applies an entry to the hit line (statistic frame lines: to the four
    // statistic ids).
    void applyToHit(const HitArea& hit, const std::function<void(quint32, KyDBCSignal*)>& apply);

    // The menu for signals chosen in the database explorer ("Frame.Signal"
    // names); null when the first name is not in the database. Each entry
    // acts on every known name when triggered. The caller owns the menu.
    QMenu* createSignalListMenu(const QStringList& signal_list);

public slots:
    void setQuickFilter(QString filter_text, bool match_next);
    void setQuickFilter(QString filter_text);
    void collapseAllItems();
    // Opens createSignalListMenu's menu at the global point.
    void showContextMenuFor(QPoint point, QStringList signal_list);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct Snapshot;
    // Copies the rows to paint from the model (takes and releases its mutex).
    // Rows meeting lines firstLine .. lastLine get their texts.
    void takeSnapshot(Snapshot* snapshot, int firstLine, int lastLine);
    void onRefreshTimeout();
    const HitArea* hitAt(int y) const;

    KyFixedPresenter* m_presenter; // not owned
    QFont m_rowFont;
    QFont m_headerFont;
    QTimer* m_refreshTimer;
    QElapsedTimer m_clock;
    qint64 m_refreshDeadline = 0; // µs on m_clock: the last paint plus the interval
    QString m_highlightText;
    Qt::CaseSensitivity m_highlightCase = Qt::CaseInsensitive;
    QSize m_minimumSize;
    int m_paintedLineCount = 0;
    HitArea m_selection;
    QList<HitArea> m_hitAreas;
    QIcon m_expandedIcon;
    QIcon m_collapsedIcon;

    QActionGroup* m_orderGroup;
    QActionGroup* m_directionGroup;
    QAction* m_sortMenuAction;
    QAction* m_viewMenuAction;
    QAction* m_exploreAction;
    QAction* m_alwaysShowIDAction;
    QAction* m_longNamesAction;
    QAction* m_bitPositionAction;
    QAction* m_filterUnmappedAction;
    QAction* m_flagsColumnAction;
    QAction* m_showStatisticsAction;
    QAction* m_blockAction;
    QAction* m_clearFiltersAction;
    QAction* m_collapseAllAction;
    QAction* m_expandAllAction;
};

#endif // KYFIXEDWIDGET_H
