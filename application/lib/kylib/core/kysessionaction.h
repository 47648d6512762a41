#ifndef KYSESSIONACTION_H
#define KYSESSIONACTION_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyProject;
class KySession;
class QAction;
class QWidget;

// A command on one recorded session, offered in the session's context menu
// (e.g. "Export session to Vector ASC"). Registered with
// KySessionActionFactory by the main program or by a session plug-in.
// GUI thread.
class KYLIB_EXPORT KySessionAction : public KyObject
{
    Q_OBJECT
public:
    KySessionAction();

    // getObjectText() (pure, from KyObject) is the menu text and the
    // action's lookup name.

    // Performs the action on session. path: a target file or directory the
    // caller chose; empty when the action chooses its own.
    virtual void run(QWidget* parent, KyProject* project, KySession* session, QString path) = 0;

    // The menu action (text: getObjectText()); made on the first call with
    // this object as its Qt parent, then always the same.
    QAction* getAction();

protected:
    ~KySessionAction() override;

private:
    QAction* m_action = nullptr; // Qt child
};

#endif // KYSESSIONACTION_H
