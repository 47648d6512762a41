#ifndef KYQUICKPRESENTER_H
#define KYQUICKPRESENTER_H

#include "kylib_global.h"
#include "kyquickbasepresenter.h"
#include "kyreference.h"

#include <QtCore/QMutex>

class KyData;
class KyQueue;
class KySource;

// A QML presenter fed by its source: it takes a listener queue and shows the
// newest datum of each notification (older ones are dropped), a datum the
// user selected elsewhere, or the datum the backtrace found at the position.
// Concrete presenters supply the QML file, the descriptor and refresh().
class KYLIB_EXPORT KyQuickPresenter : public KyQuickBasePresenter
{
    Q_OBJECT
public:
    KyQuickPresenter(KyProject* project, const KyReference<KySource>& source, const QUrl& qmlSource);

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
    bool m_selectionShown = false;
    KyReference<KyQueue> m_queue;
    QMutex m_backtraceMutex;
    KyReference<KyData> m_backtraceData; // guarded by m_backtraceMutex
};

#endif // KYQUICKPRESENTER_H
