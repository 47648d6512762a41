#ifndef KYQUICKPRESENTER_H
#define KYQUICKPRESENTER_H

#include "kylib_global.h"
#include "kyquickbasepresenter.h"
#include "kyreference.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QTimer>

class KyData;
class KyQueue;
class KySource;

// A QML presenter fed by its source: it takes a listener queue and shows the
// newest datum of each notification (older ones are dropped), a datum the
// user selected elsewhere, or the datum the backtrace found at the position.
//
// Live data reach the page at most once per frame interval of the screen
// (frameIntervalMs()): a datum that comes sooner after the last one shown
// waits, replaced by any newer one, and is shown when the interval ends, so
// the newest datum always arrives and a source that sends faster than the
// screen shows costs no more than one page update per frame. Listeners that
// count every datum (SourceEventListener, the statistics signal) have their
// own paths and are not thinned. Selected and backtrace data show at once.
// Concrete presenters supply the QML file, the descriptor and refresh().
// GUI thread only.
class KYLIB_EXPORT KyQuickPresenter : public KyQuickBasePresenter
{
    Q_OBJECT
public:
    KyQuickPresenter(KyProject* project, const KyReference<KySource>& source, const QUrl& qmlSource);

    // The shortest time between two live data shown, in ms: one frame of
    // the primary screen (60 Hz when the screen does not tell).
    static int frameIntervalMs();

public slots:
    void onDataAvailable();
    void onDataSelected(KySource* source, KyData* data);
    void clearSelection();
    // GUI thread: shows the datum the backtrace left, if any.
    Q_INVOKABLE void updateBacktraceData();

protected:
    ~KyQuickPresenter() override;

    void setup() override;
    void reset() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

private:
    // Shows m_pending now, or starts m_frameTimer when the last live datum
    // was shown less than a frame interval ago.
    void schedulePending();
    void showPending();
    // Shows data at once; a live datum still waiting is dropped (data is newer).
    void showNow(KyData* data);

    bool m_selectionShown = false;
    KyReference<KyData> m_pending; // newest live datum not shown yet
    QTimer m_frameTimer;           // runs while m_pending waits for its frame
    QElapsedTimer m_lastShown;     // since the last live datum was shown
    KyReference<KyQueue> m_queue;
    QMutex m_backtraceMutex;
    KyReference<KyData> m_backtraceData; // guarded by m_backtraceMutex
};

#endif // KYQUICKPRESENTER_H
