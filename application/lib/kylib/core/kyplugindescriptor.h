#ifndef KYPLUGINDESCRIPTOR_H
#define KYPLUGINDESCRIPTOR_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

// Named and described base of every descriptor (sources, presenters, triggers,
// databases) and driver. It is the root object of a plug-in library.
//
// name is the type name of the kind (for example "graph-presenter"), the key
// under which the registries file the descriptor; description is the menu text
// of the kind. Both are fixed at construction. No Qt parent: a descriptor
// belongs to the library or plug-in that defines it.
class KYLIB_EXPORT KyPluginDescriptor : public QObject
{
    Q_OBJECT
public:
    KyPluginDescriptor(const QString& name, const QString& description);
    ~KyPluginDescriptor() override;

    QString getName() const { return m_name; }
    QString getDescription() const { return m_description; }

    // Registers process-wide resources of the kind (QML types, for example).
    // Called once at start-up by the owning factory; does nothing by default.
    virtual void registerGlobalResources();

private:
    const QString m_name;
    const QString m_description;
};

#endif // KYPLUGINDESCRIPTOR_H
