#ifndef KYDBCCOMPONENT_H
#define KYDBCCOMPONENT_H

#include "kylib_global.h"
#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyProject;
class QAction;
class QDomDocument;
class QDomElement;
class QWidget;

// Abstract base of the project components that own a loaded signal database
// (DBC, FIBEX, AUTOSAR, LIN description, MQTT signal database), each kind
// implemented in the library of its kind and created through
// KyDBCComponentFactory.
//
// Adds to KyComponent the owning project (not counted; null once the project
// object is destroyed, since the component may outlive it while references are
// released), a "Reload" context action that calls reload(), and the
// operations every database kind implements. GUI thread.
class KYLIB_EXPORT KyDBCComponent : public KyComponent
{
    Q_OBJECT
    Q_PROPERTY(QString dbcFilePath READ getFilePath WRITE setFilePath)
public:
    // project: the owning project, or null.
    explicit KyDBCComponent(KyProject* project);

    // The owning project; null after the project object was destroyed.
    KyProject* getProject() const { return m_project; }

    // The component's actions ("Delete") followed by "Reload".
    QList<QAction*> actions(QWidget* parent) override;

    // Writes the component's element of the project file.
    virtual void save(QDomDocument& document, QDomElement& element) = 0;
    // Reads it back.
    virtual void load(QDomElement& element) = 0;
    // The database file the component loaded.
    virtual QString getFilePath() const = 0;
    // The loaded database object.
    virtual QObject* getDBC() = 0;
    // Reads the database file again.
    virtual void reload() = 0;
    // Sets the database file and loads it.
    virtual void setFilePath(const QString& path) = 0;
    // The same database file found at another path (the project went on in
    // a copy of itself that holds the file): only the path changes, nothing
    // is read. Does nothing by default.
    virtual void relocateFilePath(const QString& path);
    // Lets the user choose a signal of the database; empty when cancelled.
    virtual QString pickSignalName(QWidget* parent) = 0;
    // The component a network sub-component belongs to; null by default.
    virtual KyDBCComponent* getParent();
    // One sub-component per network of a multi-network database; empty by default.
    virtual QList<KyReference<KyDBCComponent>> getNetworks();

protected:
    ~KyDBCComponent() override;

private slots:
    void onProjectDestroyed();

private:
    KyProject* m_project = nullptr; // not counted
    QAction* m_reloadAction = nullptr; // Qt child of this component
};

#endif // KYDBCCOMPONENT_H
