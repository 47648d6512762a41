#ifndef KYCOMPONENT_H
#define KYCOMPONENT_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kypropertydescriptor.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyComponentMimeData;
class KyProject;
class QAction;
class QDomElement;
class QIcon;
class QScriptEngine;
class QScriptValue;
class QWidget;

// Base of every item a project holds and shows in its tree (sources, presenters,
// triggers, sessions, the project itself ...).
//
// A component is a counted object: it starts floating and is released by
// reference count, never deleted directly. It carries a 64-bit object id handed
// out by the project, an ordered list of editable properties (index 0 is
// "objectName" unless a subclass inserts in front of it), a "Delete" context
// action with a confirmation prompt, a log channel, drag-and-drop flags and its
// script-engine wrapper.
class KYLIB_EXPORT KyComponent : public KyObject
{
    Q_OBJECT
    Q_PROPERTY(bool dragEnabled READ isDragEnabled WRITE setDragEnabled)
    Q_PROPERTY(bool dropEnabled READ isDropEnabled WRITE setDropEnabled)
public:
    // Object id of a component that has none yet.
    static constexpr quint64 InvalidObjectID = ~quint64(0);

    KyComponent();

    quint64 getObjectID() const { return m_objectId; }
    void setObjectID(quint64 id) { m_objectId = id; }
    bool isObjectIDSet() const { return m_objectId != InvalidObjectID; }
    // An object id attribute of a project-file element (default "-1"). Ids
    // are written unsigned; "-1", any other signed form and unreadable text
    // read as their 64-bit pattern or InvalidObjectID, so a missing id never
    // becomes 0.
    static quint64 readObjectIdAttribute(const QDomElement& element, const QString& name);

    int getPropertyCount() const;
    // A new reference to the descriptor at index (0 .. getPropertyCount() - 1);
    // a null reference outside that range.
    KyReference<KyPropertyDescriptor> getPropertyDescriptor(int index) const;

    virtual QIcon getIcon() = 0;
    // Context-menu actions; by default the "Delete" action.
    virtual QList<QAction*> actions(QWidget* parent);
    // Remembers the engine and returns its wrapper of this component. The wrapper
    // never owns or deletes the component. Overrides add members and call this.
    virtual QScriptValue registerToScriptEngine(QScriptEngine* engine);
    // A dragged component (payload) dropped onto this one at the row index the
    // view reports; true when accepted. Never called with this component itself.
    virtual bool dropMimeData(KyProject* project, KyComponentMimeData* data, int index);

    bool isDragEnabled() const { return m_dragEnabled; }
    bool isDropEnabled() const { return m_dropEnabled; }

    void disableDeleteAction();
    void enableDeleteAction();

signals:
    void newLogMessage(QString message);
    void update(KyObject* _this);
    void propertyChanged(QString property_name);
    void deleteComponent(KyComponent* _this);
    void refreshAllProperties();

public slots:
    // Emits newLogMessage with "(<object text>) <message>". Callers start the
    // message with its severity ("ERROR: ", "WARNING: ", "FATAL: ", "INFO: ").
    void logMessage(QString message);
    // Asks for confirmation; on Yes emits deleteComponent(this) and calls
    // componentDeleteRequest(). The owner performs the removal.
    void deleteComponentAction();

protected:
    ~KyComponent() override;

    // The list adopts a floating descriptor or adds a reference.
    void addProperty(KyPropertyDescriptor* descriptor);
    void insertProperty(int index, KyPropertyDescriptor* descriptor);
    // Removes the first descriptor with this property name; no effect if none.
    void removeComponentProperty(const QString& name);

    virtual void componentDeleteRequest();

    QScriptEngine* scriptEngine() const { return m_scriptEngine; }
    // For methods a script calls: raises text as an error in the script's
    // current context (nothing without an engine).
    void throwScriptError(const QString& text) const;
    // Whether the component's script engine holds an uncaught exception.
    bool scriptHasUncaughtException() const;

    void setDragEnabled(bool enabled) { m_dragEnabled = enabled; }
    void setDropEnabled(bool enabled) { m_dropEnabled = enabled; }

private:
    quint64 m_objectId = InvalidObjectID;
    QList<KyReference<KyPropertyDescriptor>> m_properties;
    QAction* m_deleteAction = nullptr; // Qt child of this component
    QScriptEngine* m_scriptEngine = nullptr; // not owned
    bool m_dragEnabled = false;
    bool m_dropEnabled = false;
};

#endif // KYCOMPONENT_H
