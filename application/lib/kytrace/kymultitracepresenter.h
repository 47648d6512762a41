#ifndef KYMULTITRACEPRESENTER_H
#define KYMULTITRACEPRESENTER_H

#include "kytrace_global.h"
#include "kycandbc.h"
#include "kymultisourcepresenter.h"
#include "kymultitraceeventdispatcher.h"
#include "kymultitracerow.h"
#include "kymultitracewidget.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QScrollBar>

class KyDBCComponent;
class KyMultiTracePresenterDescriptor;
class KySession;
class QAction;
class QScrollBar;

// The multi trace: the data of several sources of any kind merged into one
// list ordered by presentation time (time stamp minus the source's
// presentation offset), the latest RowLimit rows up to the play position,
// newest last. One dispatcher per source feeds it; bus frames are decoded
// by the chosen network database. In Idle and Pause rows are selected and
// the project is stepped datum by datum. GUI thread.
class KYTRACE_EXPORT KyMultiTracePresenter : public KyMultiSourcePresenter
{
    Q_OBJECT
    Q_PROPERTY(int backgroundTransparency READ getBackgroundTransparency WRITE setBackgroundTransparency)
    Q_PROPERTY(int dbcComponent READ getDBCComponentIndex WRITE setDBCComponentIndex)
    Q_PROPERTY(bool showStatistics READ getShowStatistics WRITE setShowStatistics)
    Q_PROPERTY(QStringList dbcComponentList READ getDBCComponentList)
    Q_PROPERTY(QVariantList dbcComponentIconList READ getDBCComponentIconList)
public:
    static constexpr int RowLimit = 100;
    // Scroll bar: the play position in parts of ScrollRange.
    static constexpr int ScrollRange = 100000;
    static constexpr int ScrollPageStep = 5000;
    static constexpr int ScrollSingleStep = 200;

    KyMultiTracePresenter(KyProject* project, const QList<KyReference<KySource>>& sources);

    static KyMultiTracePresenterDescriptor* descriptor();

    const QList<KyReference<KyMultiTraceRow>>& getRows() const { return m_rows; }
    KyMultiTraceRow* getSelectedRow() const { return m_selected.data(); }
    KyReference<KyCANDBC> getDBC() const { return m_dbc; }
    qint64 getDBCComponentId() const { return m_dbcComponentId; }
    KyMultiTraceWidget* getView() const { return m_view.data(); }
    QScrollBar* getScrollBar() const { return m_scrollBar.data(); }
    KyMultiTraceEventDispatcher* getDispatcher(KySource* source) const;

    // --- Properties --------------------------------------------------------
    int getBackgroundTransparency() const;
    void setBackgroundTransparency(int value);
    int getDBCComponentIndex() const;
    void setDBCComponentIndex(int index);
    bool getShowStatistics() const;
    void setShowStatistics(bool on);
    QStringList getDBCComponentList() const;
    QVariantList getDBCComponentIconList() const;

    // --- Rows (dispatchers and view) -------------------------------------
    void addData(KySource* source, KyReference<KyData> data, bool select);
    void removeSourceRows(KySource* source);
    void selectRow(KyMultiTraceRow* row);
    void publishSelection();
    void stepForward(KySession* session, bool select);
    void stepBack(KySession* session, int rows);
    // The component's database (an empty one for null); the caller refreshes.
    void setDBCComponent(KyDBCComponent* component);

    // --- KyComponent / KyPresenter ---------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    void clear() override;
    void setHighlightedText(const QString& text, Qt::CaseSensitivity caseSensitivity) override;

public slots:
    void refresh() override;
    void onPresenterWidgetDestroyed();
    void onStartSeek();
    void onScrollBarReleased();
    void onScrollBarActionTriggered(int action);
    void onPlayTimeUpdated(qint64 elapsed_time_in_us, qint64 end_time);
    void onClearSelection();
    void onShowStatisticsToggled(bool on);
    void onSourceComponentRemoved(KyComponent* component);
    void onNewDBCAdded();
    void onDBCReloaded(KyDBCComponent* component);

protected:
    ~KyMultiTracePresenter() override;

    void setup() override;
    void reset() override;

private:
    bool idleOrPause() const;
    void scheduleUpdate();
    void seek(KySession* session, qint64 positionInUs);

    QHash<KySource*, KyReference<KyMultiTraceEventDispatcher>> m_dispatchers;
    // Keeps the sources the dispatcher hash is keyed by alive.
    QList<KyReference<KySource>> m_dispatchedSources;
    QList<KyReference<KyMultiTraceRow>> m_rows;
    KyReference<KyMultiTraceRow> m_selected;
    KyReference<KyCANDBC> m_dbc;
    qint64 m_dbcComponentId = -1;
    QAction* m_showStatisticsAction; // Qt child
    QPointer<QWidget> m_container;
    QPointer<KyMultiTraceWidget> m_view;
    QPointer<QScrollBar> m_scrollBar;
};

#endif // KYMULTITRACEPRESENTER_H
