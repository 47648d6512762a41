#ifndef KYFIXEDWORKERTHREAD_H
#define KYFIXEDWORKERTHREAD_H

#include "kytrace_global.h"
#include "kyproject.h"
#include "kyreference.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>

class KyFixedPresenter;
class KyQueue;
class KySource;
class QTimer;

// Drains the fixed trace's listener queue into the model and advances the
// change ages every 60 ms while the project runs with change tracking on.
//
// The object lives in its own thread (moved there by the constructor): its
// slots, its timer and the queued drain run there. attachSource and
// detachSource are called from the GUI thread; the queue reference they
// change is guarded by a mutex of its own.
class KYTRACE_EXPORT KyFixedWorkerThread : public QThread
{
    Q_OBJECT
public:
    explicit KyFixedWorkerThread(KyFixedPresenter* presenter);
    ~KyFixedWorkerThread() override;

    // Takes a listener queue of the source (releasing one held before);
    // what the queue held already is dropped.
    void attachSource(KySource* source);
    void detachSource(KySource* source);

signals:
    // Rows changed (once per drain, or per tick that aged something).
    void updateData();

public slots:
    void onStateChange(KyProject::State prev_state, KyProject::State new_state);

protected:
    void run() override;

private slots:
    void drain();
    void tick();

private:
    KyFixedPresenter* m_presenter; // not owned
    QTimer* m_tickTimer;           // child, lives in this thread
    QMutex m_queueMutex;
    KyReference<KyQueue> m_queue;  // guarded by m_queueMutex
};

#endif // KYFIXEDWORKERTHREAD_H
