#ifndef KYFIXEDPRESENTER_H
#define KYFIXEDPRESENTER_H

#include "kytrace_global.h"
#include "kydbcfilterinterface.h"
#include "kysinglesourcepresenter.h"

class KyCANDBCSearchFilter;

#include <QtCore/QAtomicInt>
#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QSet>

class KyDBCComponent;
class KyDBCSignal;
class KyDBCSignalValue;
class KyFixedPresenterDescriptor;
#include "kyfixedscrollarea.h"
#include "kyfixedwidget.h"
class KyFixedWorkerThread;
class KySAEFixedList;
class QAction;

// The fixed trace: one live row per frame identifier of one bus source with
// its latest frame, intervals and the signals the attached database decodes.
//
// Owns the model (KySAEFixedList, counted), the worker thread that drains
// the source's listener queue into it (for the presenter's whole life) and,
// while a window shows it, the view. After a seek the project's backtrace
// dispatch thread refills the model (dispatchBacktrace); refreshes it asks
// for are coalesced to one queued call.
//
// GUI thread, except dispatchBacktrace.
class KYTRACE_EXPORT KyFixedPresenter : public KySingleSourcePresenter, public KyDBCFilterInterface
{
    Q_OBJECT
    Q_PROPERTY(int backgroundTransparency READ getBackgroundTransparency WRITE setBackgroundTransparency)
    Q_PROPERTY(int dbcComponent READ getDBCComponentIndex WRITE setDBCComponentIndex)
    Q_PROPERTY(QStringList dbcComponentList READ getDBCComponentList)
    Q_PROPERTY(QVariantList dbcComponentIconList READ getDBCComponentIconList)
    Q_PROPERTY(int maxBacktraceDepth READ getMaxBacktraceDepth WRITE setMaxBacktraceDepth)
    Q_PROPERTY(bool showStatistics READ getShowStatistics WRITE setShowStatistics)
    Q_PROPERTY(bool trackContentChanges READ getTrackContentChanges WRITE setTrackContentChanges)
public:
    static constexpr quint64 NoComponent = ~quint64(0);

    KyFixedPresenter(KyProject* project, const KyReference<KySource>& source);

    static KyFixedPresenterDescriptor* descriptor();

    KySAEFixedList* getModel() const;
    KyFixedWidget* getWidget() const { return m_widget; }
    KyFixedWorkerThread* getWorker() const { return m_worker; }

    // --- Properties --------------------------------------------------------
    int getBackgroundTransparency() const;
    void setBackgroundTransparency(int value);
    int getDBCComponentIndex() const;
    void setDBCComponentIndex(int index);
    QStringList getDBCComponentList() const;
    QVariantList getDBCComponentIconList() const;
    int getMaxBacktraceDepth() const { return m_maxBacktraceDepth; }
    void setMaxBacktraceDepth(int depth) { m_maxBacktraceDepth = depth; }
    bool getShowStatistics() const;
    bool getTrackContentChanges() const;
    void setTrackContentChanges(bool on);

    // The attached database component (null when none or no longer in the
    // project) and its id (NoComponent when none).
    KyReference<KyDBCComponent> getDBCComponent() const;
    quint64 getDBCComponentId() const { return m_dbcComponentId; }
    // Clears the model, gives it the component's database and refreshes.
    void attachDBCComponent(KyDBCComponent* component);

    // --- Blocked signals and collapsed frames ------------------------------
    // Whether the frame id has an entry, and its blocked signals (empty: the
    // whole frame) by database object id.
    bool getBlockedSignals(quint32 frameId, QHash<quint32, KyReference<KyDBCSignal>>* blocked) const;
    // signal null: the whole frame.
    void blockSignal(quint32 frameId, KyDBCSignal* signal);
    void passSignal(quint32 frameId, KyDBCSignal* signal);
    bool isSignalBlocked(quint32 frameId, const KyDBCSignal* signal) override;
    void setSignalBlocked(quint32 frameId, KyDBCSignal* signal, bool blocked) override;
    void toggleFrameCollapse(quint32 frameId);
    void collapseFrame(quint32 frameId);
    bool isFrameCollapsed(quint32 frameId) const { return m_collapsedFrames.contains(frameId); }
    int collapsedFrameCount() const { return m_collapsedFrames.size(); }

    // --- Signal actions (the view's context menu) ---------------------------
    // Each works on the signal's slave source and does nothing without one.
    void createGauge(KyDBCSignal* signal);
    void createGraph(KyDBCSignal* signal);
    void addSignalToGraph(KyPresenter* graph, KyDBCSignal* signal);
    // Asks for a QML file first; nothing without one.
    void createQMLComponent(KyDBCSignal* signal);
    void createScriptTrigger(KyDBCSignal* signal);
    // The project's slave source of the signal (made when needed); null
    // when the attached database lacks it.
    KyReference<KySlaveSource> slaveSourceFor(KyDBCSignal* signal);

    // --- Value display ("Show in") -----------------------------------------
    // One signal shown as text over a value display presenter.
    struct ValueDisplayEntry
    {
        QString key;          // decimal object id of this presenter + combined name
        QString combinedName; // "<message>.<signal>"
        QPointer<KyPresenter> presenter; // null until resolved
        KyReference<KyDBCSignal> signal;  // null when the database lacks it
        KyReference<KyDBCSignalValue> value; // the model's live value, fetched lazily
    };
    void addToValueDisplay(KyPresenter* display, KyDBCSignal* signal);
    void removeFromValueDisplay(KyPresenter* display, KyDBCSignal* signal);
    bool isShownIn(KyPresenter* display, KyDBCSignal* signal) const;
    const QMap<quint64, QList<ValueDisplayEntry>>& getValueDisplays() const { return m_valueDisplays; }

    // Called by name (slave sources, queued value callbacks, scripts).
    Q_INVOKABLE void setContinuousUpdateForSignal(KyDBCSignal* dbc_signal, bool v);
    Q_INVOKABLE void finishUpdate(KyDBCSignal* dbc_signal);
    Q_INVOKABLE void removeSignalValuesFor(const KyDBCSignal* dbc_signal);
    Q_INVOKABLE void requestSlaveSource(QString object_name, QString key);

    KyReference<KySlaveSource> createSlaveSource(KyComponent* component, const QString& key) override;

    // --- View options --------------------------------------------------------
    bool getAlwaysShowID() const { return m_alwaysShowID; }
    bool getShowSignalBitPosition() const { return m_showSignalBitPosition; }
    bool getFilterUnmappedFrames() const { return m_filterUnmappedFrames; }
    bool getShowFlagsColumn() const { return m_showFlagsColumn; }
    bool isSeeking() const { return m_seeking; }
    qint64 getSeekPositionInUs() const { return m_seekPosition.loadAcquire(); }
    // Scrolls the view so that the point shows with 50-pixel margins.
    void ensureVisible(int x, int y);

    // --- KyPresenter -----------------------------------------------------------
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
    BacktraceResult dispatchBacktrace(int step, KyPresenter* parent) override;

signals:
    void queueRefreshSignal();

public slots:
    void refresh() override;
    void setReverseOrder(bool on);
    void setOrderByID(bool on);
    void setOrderByTime(bool on);
    void setOrderByInterval(bool on);
    void setOrderByAverageInterval(bool on);
    void setShowStatistics(bool on);
    void clearAllFilters();
    void filterAllDBCFrames();
    // "Explore DBC": the signal list of the attached database, modal, with
    // its "Blocked" column on this presenter's blocked signals and its
    // context menu from the view.
    void pickSignalFromDBC();
    void setAlwaysShowID(bool on);
    void setShowLongSignalNames(bool on);
    void setShowSignalBitPosition(bool on);
    void setFilterUnmappedFrames(bool on);
    void setShowFlagsColumn(bool on);
    void updateDisplayValues();
    void updatePresenter();
    void expandAllItems();
    void onPresenterWidgetDestroyed();
    void onStartSeek();
    void onEndSeek();
    void onRefreshSignal();
    void onShowStatisticsToggled(bool on);
    void onComponentRemoved(KyComponent* component);
    void onNewDBCAdded();
    void onDBCReloaded(KyDBCComponent* component);
    // A value display presenter cleared all its texts.
    void onDisplayValuesCleared(quint64 presenter_id);

protected:
    ~KyFixedPresenter() override;
    void setup() override;
    void reset() override;
    // The worker lets go of the removed source's queue first.
    void sourceRemoved() override;
    void componentDeleteRequest() override;

private:
    // Value display: display presenters found again when the view is built,
    // signals found again in a newly attached database, all texts taken back
    // when the source goes.
    void resolveDisplayPresenters();
    void revalidateDisplayValues();
    void removeAllDisplayValues();
    void connectDisplayPresenter(KyPresenter* display);
    void saveSignalView(QDomDocument& document, QDomElement& element) const;
    void loadSignalView(const QDomElement& element);

    // Asks the view for a (throttled) repaint; nothing without a view.
    void refreshView();
    // Copies the current session's play position into the seek position
    // that the backtrace reads on its own thread. GUI thread; the project
    // emits seekDone() and currentSessionChanged() into it.
    void takeSeekPosition();
    // Switches the model's order (under its mutex) when on.
    void applyOrder(bool on, void (KySAEFixedList::*order)());
    void loadDBC(const QString& filePath, const QDomElement& element);
    // "dbc/__can_fixed_<object id>.dbc" in the project's directory: the copy
    // of the attached database that a project moved without its database
    // file falls back to. Empty without project.
    QString dbcCopyPath() const;
    void saveDBCCopy(const QString& filePath) const;

    // Takes this trace's search filter off the bound source.
    void removeSearchFilter();

    KyFixedWorkerThread* m_worker; // owned
    KyReference<KyCANDBCSearchFilter> m_searchFilter; // on m_boundSource while bound
    KyReference<KySAEFixedList> m_model;
    QPointer<KyFixedScrollArea> m_scrollArea;
    QPointer<KyFixedWidget> m_widget;
    quint64 m_dbcComponentId = NoComponent;
    bool m_seeking = false;
    int m_maxBacktraceDepth = 100000;
    QAtomicInt m_refreshPending {0};
    QAtomicInteger<qint64> m_seekPosition {0};
    QHash<quint32, QHash<quint32, KyReference<KyDBCSignal>>> m_blockedSignals;
    QSet<quint32> m_collapsedFrames;
    QAction* m_showStatisticsAction; // Qt child
    bool m_alwaysShowID = false;
    bool m_showSignalBitPosition = false;
    bool m_filterUnmappedFrames = false;
    bool m_showFlagsColumn = false;
    // The source the worker and the seek signals are bound to (setup).
    KyReference<KySource> m_boundSource;
    // Value display presenter's object id -> its entries.
    QMap<quint64, QList<ValueDisplayEntry>> m_valueDisplays;
};

#endif // KYFIXEDPRESENTER_H
