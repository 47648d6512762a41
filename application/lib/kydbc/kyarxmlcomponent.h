#ifndef KYARXMLCOMPONENT_H
#define KYARXMLCOMPONENT_H

#include "kyarxmldocument.h"
#include "kydbc_global.h"
#include "kydbccomponent.h"
#include "kyreference.h"
#include "kysaedbccomponent.h"
#include "kysaedbccomponentdescriptor.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUuid>

class KyARXMLNetworkComponent;

// The project component of one AUTOSAR XML file (kind "arxml-dbc"): holds
// the file's document and one network component per CAN cluster, which
// stand in the project's network list in its place (it has no database of
// its own). Keeps a copy of the file in the project's "dbc" folder
// ("__arxml_<object id>.<suffix>"). GUI thread.
class KYDBC_EXPORT KyARXMLComponent : public KyDBCComponent
{
    Q_OBJECT
public:
    explicit KyARXMLComponent(KyProject* project);

    // The file's base name; "<not loaded>" without a file.
    const QString getObjectText() override;
    QIcon getIcon() override;

    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    QString getFilePath() const override { return m_filePath; }
    void relocateFilePath(const QString& path) override { m_filePath = path; }
    // Null: the networks hold the databases.
    QObject* getDBC() override { return nullptr; }
    void reload() override;
    void setFilePath(const QString& path) override;
    QString pickSignalName(QWidget* parent) override;
    QList<KyReference<KyDBCComponent>> getNetworks() override;

    // Reads the file into a new document and rebuilds the networks. The
    // sources that held a cluster's previous network hold its new one.
    void loadARXML(const QString& path);

    KyReference<KyARXMLDocument> getDocument() const { return m_document; }
    // The reader installs the document it reads.
    void setDocument(KyReference<KyARXMLDocument> document) { m_document = document; }
    QList<KyReference<KyARXMLNetworkComponent>> getNetworkComponents() const { return m_networks; }

protected:
    ~KyARXMLComponent() override;

private:
    QString m_filePath;
    KyReference<KyARXMLDocument> m_document;
    QList<KyReference<KyARXMLNetworkComponent>> m_networks;
    // Cluster UUID to its network's object id in the project file.
    QHash<QUuid, qint64> m_objectIdMap;
};

// One CAN cluster of an AUTOSAR XML file as a database component (kind
// "arxml-cluster"): its database is the cluster's, filled by the reader
// only. It cannot be deleted on its own. GUI thread.
class KYDBC_EXPORT KyARXMLNetworkComponent : public KySAEDBCComponent
{
    Q_OBJECT
public:
    KyARXMLNetworkComponent(KyARXMLComponent* owner, KyARXMLCluster* cluster);

    // No reader: setFilePath only records the path.
    KyReference<KyDBCParser> createParser(KyCANDBC* dbc) override;
    KyDBCComponent* getParent() override { return m_owner; }
    KyReference<KyARXMLCluster> getCluster() const { return m_cluster; }

protected:
    ~KyARXMLNetworkComponent() override;

private:
    KyARXMLComponent* m_owner; // not counted
    KyReference<KyARXMLCluster> m_cluster;
};

// The database kind "arxml-dbc" (files "*.arxml"). One static instance
// registers it while the library is loaded.
class KYDBC_EXPORT KyARXMLComponentDescriptor : public KyDBCComponentDescriptor
{
    Q_OBJECT
public:
    KyARXMLComponentDescriptor();

    KyDBCComponent* createFromFile(KyProject* project, const QString& filePath, const QString& fallbackPath) override;
    KyDBCComponent* load(KyProject* project, QDomElement& element) override;
};

#endif // KYARXMLCOMPONENT_H
