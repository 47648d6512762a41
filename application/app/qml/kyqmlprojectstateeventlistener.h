#ifndef KYQMLPROJECTSTATEEVENTLISTENER_H
#define KYQMLPROJECTSTATEEVENTLISTENER_H

// The QML type "ProjectStateEventListener" of the module "com.drevant.Pelkora"
// 1.0: follows the project of its QML context (the context property
// "project", the project's QML proxy) and emits one signal per project
// state, each with a time in microseconds. GUI thread.

#include "kyproject.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtQml/QQmlParserStatus>

class KyQMLProjectStateEventListener : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
public:
    explicit KyQMLProjectStateEventListener(QObject* parent = nullptr);
    ~KyQMLProjectStateEventListener() override;

    void classBegin() override;
    // Connects to the project of the context and reports its current state.
    void componentComplete() override;

signals:
    // Times: the session's elapsed time on the record clock (on the playback
    // clock for playing, never below 0), or the current time without a
    // session.
    void idle(qlonglong time_in_us);
    void preparing(qlonglong time_in_us);
    void armed(qlonglong time_in_us);
    void recording(qlonglong time_in_us);
    void recordBreak(qlonglong time_in_us);
    void playing(qlonglong time_in_us);
    void pause(qlonglong time_in_us);
    void seekDone();

public slots:
    void stateChanged(KyProject::State prev_state, KyProject::State new_state);
    void onProjectDestroyed();

private:
    QPointer<KyProject> m_project; // not owned; null until connected
};

#endif // KYQMLPROJECTSTATEEVENTLISTENER_H
