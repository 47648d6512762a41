#ifndef KYLDFCOMPONENT_H
#define KYLDFCOMPONENT_H

#include "kycandbc.h"
#include "kydbccomponent.h"
#include "kylin_global.h"
#include "kylinnode.h"
#include "kylinsource.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyLINMasterNode;
class KySource;

// The project component ("lin-ldf") of one LIN description file: keeps a
// copy of the file in the project folder ("ldf/__ldf_<object id>.ldf"),
// loads it with KyLDFParser into its KyCANDBC and a table of LIN nodes, and
// attaches that database to the project's LIN sources the user picks
// (property "linSources"). The database object stays the same across loads,
// so the sources stay attached. GUI thread.
class KYLIN_EXPORT KyLDFComponent : public KyDBCComponent
{
    Q_OBJECT
    Q_PROPERTY(QVariantList linSources READ getSourceIndexList WRITE setSourceIndexList)
    Q_PROPERTY(QStringList linSourcesList READ getSourceList)
    Q_PROPERTY(QVariantList linSourcesIconList READ getSourceIconList)
public:
    explicit KyLDFComponent(KyProject* project);

    // Copies the file into the project folder (unless it is that copy),
    // empties everything and reads the file, or the project copy when the
    // file does not open. The second argument is not used.
    void loadLDF(const QString& path, const QString& unused = QString());

    // Node table, filled by the reader. addLINNode is false for a name
    // already present and for a second master.
    bool addLINNode(const KyReference<KyLINNode>& node);
    KyReference<KyLINNode> getLINNode(const QString& name) const;
    KyReference<KyLINMasterNode> getMasterNode() const;
    QList<KyReference<KyLINNode>> getLINNodes() const { return m_nodes.values(); }

    // Values of the file's header, as read.
    QString getProtocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(const QString& version) { m_protocolVersion = version; }
    QString getLanguageVersion() const { return m_languageVersion; }
    void setLanguageVersion(const QString& version) { m_languageVersion = version; }
    // bit/s; 0 when none.
    int getSpeed() const { return m_speed; }
    void setSpeed(int bitsPerSecond) { m_speed = bitsPerSecond; }
    QString getChannelName() const { return m_channelName; }
    void setChannelName(const QString& name) { m_channelName = name; }

    KyCANDBC* getCANDBC() const { return m_dbc.data(); }
    // The project copy of the file.
    QString getProjectCopyPath() const;

    // KyDBCComponent
    const QString getObjectText() override;
    QIcon getIcon() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    QString getFilePath() const override { return m_filePath; }
    QObject* getDBC() override { return m_dbc.data(); }
    // Does nothing.
    void reload() override;
    // Loads a different path; the same path again does nothing.
    void setFilePath(const QString& path) override;
    // Empty: no signal picker.
    QString pickSignalName(QWidget* parent) override;

    // LIN sources of the project, in project order.
    QStringList getSourceList();
    QVariantList getSourceIconList();
    QVariantList getSourceIndexList();
    void setSourceIndexList(const QVariantList& indices);
    void updateSourceList();
    void detachFromSources();
    QList<KyReference<KyLINSource>> getAttachedSourceList() const { return m_attachedSources; }
    // Empties node table, header values and database.
    void reset();

    // An LDF database sends nothing itself.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeoutInMs);

public slots:
    void onSourceAdded(KySource* source);
    void onComponentRemoved(KyComponent* component);
    void onRefreshAllProperties();

protected:
    ~KyLDFComponent() override;

private:
    QList<KyReference<KyLINSource>> linSources() const;

    KyReference<KyCANDBC> m_dbc;
    QList<KyReference<KyLINSource>> m_attachedSources;
    QString m_filePath;
    QString m_protocolVersion;
    QString m_languageVersion;
    int m_speed = 0;
    QString m_channelName;
    KyReference<KyLINMasterNode> m_master;
    QHash<QString, KyReference<KyLINNode>> m_nodes;
};

#endif // KYLDFCOMPONENT_H
