#ifndef KYDBCCOMPONENTFACTORY_H
#define KYDBCCOMPONENTFACTORY_H

#include "kylib_global.h"

#include <QtCore/QMap>
#include <QtCore/QString>

class KyDBCComponent;
class KyDBCComponentDescriptor;
class KyProject;
class QDomElement;
class QWidget;

// Process-wide registry of signal-database kinds by type name. Loads no
// plug-ins: its descriptors are static objects of the database libraries.
// Created by the first instance() call, never destroyed.
//
// Kinds are kept and walked ordered by type name, compared case-sensitively;
// a file goes to the first kind in that order whose descriptor accepts it.
// Failures never throw: the call returns null (unknown type names also write
// one warning). The caller adds a created component to the project.
// GUI thread only; not locked.
class KYLIB_EXPORT KyDBCComponentFactory
{
public:
    static KyDBCComponentFactory* instance();

    // Type name -> description of every registered kind.
    QMap<QString, QString> getDBCTypeList() const;

    // Open-file dialog over the registered kinds' extensions, starting in the
    // global setting "selectDBCDirectory" (else the home directory), which is
    // then set to the chosen file's directory. Empty when cancelled.
    QString openFileDialog(QWidget* parent);
    // openFileDialog(), then createFromFile(); null when cancelled.
    KyDBCComponent* create(KyProject* project, QWidget* parent);
    // The first component a kind makes from the file, in name order; null when
    // no kind accepts the file.
    KyDBCComponent* createFromFile(KyProject* project, const QString& filePath, const QString& fallbackPath);
    // Uses the element's attribute "type"; null when it is missing or unknown.
    KyDBCComponent* load(KyProject* project, QDomElement& element);

private:
    friend class KyDBCComponentDescriptor;

    KyDBCComponentFactory();
    ~KyDBCComponentFactory();
    KyDBCComponentFactory(const KyDBCComponentFactory&) = delete;
    KyDBCComponentFactory& operator=(const KyDBCComponentFactory&) = delete;

    void registerDBCComponent(KyDBCComponentDescriptor* descriptor);
    void unregisterDBCComponent(KyDBCComponentDescriptor* descriptor);

    QMap<QString, KyDBCComponentDescriptor*> m_descriptors; // not owned
};

#endif // KYDBCCOMPONENTFACTORY_H
