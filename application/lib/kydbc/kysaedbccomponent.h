#ifndef KYSAEDBCCOMPONENT_H
#define KYSAEDBCCOMPONENT_H

#include "kycandbc.h"
#include "kydbc_global.h"
#include "kydbccomponent.h"
#include "kydbcparser.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include "kysource.h"

// The project component that owns one network database read from one file:
// keeps a copy of the file in the project's "dbc" folder
// ("__dbc_<object id>.<suffix>"), its element of the project file, attaches
// the database to sources (KySAESourceDBCInterface), offers lookups of its
// messages and nodes to scripts, and sends raw frames through the sources
// that use it. Base of the components of every database kind.
//
// The database object is never replaced, only given new content, so the
// sources and presenters that hold it see the new content. A load reads the
// file into a database of its own and hands its content over in one step
// (KyCANDBC::replaceContent), so a reload is safe while other threads decode
// with the database. The copy in the "dbc" folder is replaced only by a file
// that read cleanly.
//
// GUI thread.
class KYDBC_EXPORT KySAEDBCComponent : public KyDBCComponent
{
    Q_OBJECT
    Q_PROPERTY(QVariantList saeSources READ getSourceIndexList WRITE setSourceIndexList)
    Q_PROPERTY(QStringList saeSourcesList READ getSourceList)
    Q_PROPERTY(QVariantList saeSourcesIconList READ getSourceIconList)
    Q_PROPERTY(QVariantList messages READ getMessages)
    Q_PROPERTY(QVariantList nodes READ getNodes)
public:
    // A new empty database, or dbc adopted.
    KySAEDBCComponent(KyProject* project, const QString& typeId, KyCANDBC* dbc = nullptr);

    // Reads the file (or fallbackPath when path is no file, or else the
    // copy of an earlier file) and gives the database its content; then
    // copies the file read into the project's "dbc" folder, unless it did
    // not read cleanly and an earlier copy exists.
    void loadDBC(const QString& path, const QString& fallbackPath);

    // KyDBCComponent
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    QString getFilePath() const override { return m_filePath; }
    void relocateFilePath(const QString& path) override { m_filePath = path; }
    QObject* getDBC() override { return m_dbc.data(); }
    void reload() override;
    void setFilePath(const QString& path) override;
    // The signal list dialog in pick mode (modal, through KyDialogRunner):
    // "Message.Signal", empty when cancelled.
    QString pickSignalName(QWidget* parent) override;

    // KyComponent
    // "<not loaded>" until a file was given, else the database's name.
    const QString getObjectText() override;
    QIcon getIcon() override;

    KyCANDBC* getCANDBC() const { return m_dbc.data(); }
    QString getTypeId() const { return m_typeId; }

    // Scripts and QML.
    Q_INVOKABLE KyDBCMessage* getMessageById(ulong id);
    Q_INVOKABLE KyDBCMessage* getMessageByName(QString name);
    Q_INVOKABLE QVariantList getMessages();
    Q_INVOKABLE QVariantList getNodes();
    Q_INVOKABLE KyDBCNetworkNode* getNodeByName(QString name);
    Q_INVOKABLE QVariantList getMessagesBySender(KyDBCNetworkNode* sender);

    // --- Attachment to the project's sources that take databases --------
    QStringList getSourceList();
    QVariantList getSourceIconList();
    QVariantList getSourceIndexList();
    void setSourceIndexList(const QVariantList& indices);
    void updateSourceList();
    void detachFromSources();
    // Mirror of the sources that hold the database, in project order.
    QList<KyReference<KySource>> getAttachedSourceList() const { return m_attachedSources; }

    // --- Sending through the attached sources -----------------------------
    // One raw frame through every attached source; bit 31 of id marks an
    // extended CAN identifier.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeoutInMs);
    Q_INVOKABLE void scheduleTx(int baseCycle, int cycleRepetition, int slotId, QList<int> data, int timeoutInMs);
    Q_INVOKABLE void stopTx(int baseCycle, int cycleRepetition, int slotId);
    // 0 to 8, 12, 16, 20, 24, 32, 48 and 64.
    static bool isDlcSupportedByCANFD(int length);
    // Logs and clears an uncaught exception of the script engine.
    void handleScriptException(KySource* source);

    // The reader of the component's file format, bound to dbc.
    virtual KyReference<KyDBCParser> createParser(KyCANDBC* dbc) = 0;

signals:
    void messageListChanged();
    void nodeListChanged();

public slots:
    void onSourceAdded(KySource* source);
    void onComponentRemoved(KyComponent* component);
    void onRefreshAllProperties();

protected:
    ~KySAEDBCComponent() override;

    // Empties what the component keeps of the file besides the database;
    // called right before each parse.
    virtual void clearFileStorage();

private:
    // The project's sources that take databases, in project order.
    QList<KyReference<KySource>> candidateSources() const;

    KyReference<KyCANDBC> m_dbc;
    QList<KyReference<KySource>> m_attachedSources;
    QString m_filePath;
    QString m_typeId;
};

#endif // KYSAEDBCCOMPONENT_H
