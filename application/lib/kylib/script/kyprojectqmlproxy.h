#ifndef KYPROJECTQMLPROXY_H
#define KYPROJECTQMLPROXY_H

#include "kylib_global.h"

#include <QtCore/QObject>

class KyComponent;
class KyProject;

// The face of a project for QML views: the object that QML presenters set
// as the context property "project". Made by the project's constructor as its
// Qt child.
//
// Relays the project's component announcements as change signals of the
// component kinds: a component added or removed emits sourceChanged(),
// presenterChanged(), scriptletChanged(), triggerChanged() or dbcChanged().
// The project emits currentSessionChanged() itself whenever its current
// session changes.
//
// GUI thread only.
class KYLIB_EXPORT KyProjectQMLProxy : public QObject
{
    Q_OBJECT
public:
    explicit KyProjectQMLProxy(KyProject* project);
    ~KyProjectQMLProxy() override;

    KyProject* getProject() const { return m_project; }

signals:
    void sourceChanged();
    void presenterChanged();
    void scriptletChanged();
    void triggerChanged();
    void dbcChanged();
    void currentSessionChanged();

public slots:
    // Emits the change signal of the removed component's kind; other kinds
    // emit nothing.
    void onComponentRemoved(KyComponent* component);

private:
    KyProject* m_project; // Qt parent
};

#endif // KYPROJECTQMLPROXY_H
