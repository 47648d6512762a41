#ifndef KYVECTORDBCCOMPONENT_H
#define KYVECTORDBCCOMPONENT_H

#include "kydbc_global.h"
#include "kysaedbccomponent.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

// The component of a DBC text file (kind "can-dbc"). Besides the database it
// keeps the file's global sections that belong to no database object:
// version, new-symbol list, bit timing, global comment, message transmitter
// lists, environment variables and attribute definitions. The DBC reader
// fills them; every load starts them empty, so a reload does not keep the
// definitions of the file read before. GUI thread.
class KYDBC_EXPORT KyVectorDBCComponent : public KySAEDBCComponent
{
    Q_OBJECT
    Q_PROPERTY(bool disableSymbolTranslation READ getDisableSymbolTranslation WRITE setDisableSymbolTranslation)
public:
    enum AttributeObjectType { Network = 0, Node = 1, Message = 2, Signal = 3, EnvironmentVariable = 4 };
    Q_ENUM(AttributeObjectType)
    enum AttributeValueType { Int = 0, Hex = 1, Float = 2, String = 3, Enum = 4 };

    struct AttributeDefinition
    {
        AttributeObjectType objectType = Network;
        QString name;
        int valueType = Int;
        double minimum = 0.0;
        double maximum = 0.0;
        QStringList enumValues;
        // Invalid until a default is read: qint32 for INT, quint32 for HEX,
        // double for FLOAT, the text for STRING and ENUM.
        QVariant defaultValue;
    };

    struct EnvironmentVariableRecord
    {
        QString name;
        int type = 0;
        float minimum = 0.0f;
        float maximum = 1.0f;
        QString unit;
        double initialValue = 0.0;
        quint32 id = 0;
        QString accessType; // "DUMMY_NODE_VECTOR0" .. "DUMMY_NODE_VECTOR3"
        QStringList accessNodes;
        QString comment;
    };

    explicit KyVectorDBCComponent(KyProject* project);

    // Writes the base attributes and "disable_symbol_translation".
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    KyReference<KyDBCParser> createParser(KyCANDBC* dbc) override;

    bool getDisableSymbolTranslation() const;
    void setDisableSymbolTranslation(bool disable);

    // --- Storage the DBC reader fills --------------------------------------
    // Keeps a stored definition of the same name (logged as duplicated).
    void addAttributeDefinition(const AttributeDefinition& definition);
    // Keeps the first record of a name.
    void addEnvironmentVariable(const EnvironmentVariableRecord& record);
    // Logs a name that is not stored.
    void setEnvironmentVariableComment(const QString& name, const QString& comment);
    void addNewSymbol(const QString& line) { m_newSymbols.append(line); }

    QString getVersion() const { return m_version; }
    void setVersion(const QString& version) { m_version = version; }
    QStringList getNewSymbols() const { return m_newSymbols; }
    quint32 getBaudRate() const { return m_baudRate; }
    void setBaudRate(quint32 baudRate) { m_baudRate = baudRate; }
    quint32 getBTR1() const { return m_btr1; }
    void setBTR1(quint32 btr1) { m_btr1 = btr1; }
    quint32 getBTR2() const { return m_btr2; }
    void setBTR2(quint32 btr2) { m_btr2 = btr2; }
    QString getGlobalComment() const { return m_globalComment; }
    void setGlobalComment(const QString& comment) { m_globalComment = comment; }
    QHash<quint32, QStringList> getMessageTransmitters() const { return m_messageTransmitters; }
    void setMessageTransmitters(quint32 id, const QStringList& nodes) { m_messageTransmitters.insert(id, nodes); }
    const QMap<QString, EnvironmentVariableRecord>& getEnvironmentVariables() const { return m_environmentVariables; }
    const QMap<QString, AttributeDefinition>& getAttributeDefinitions() const { return m_attributeDefinitions; }
    // The stored definition of the name, or null.
    AttributeDefinition* findAttributeDefinition(const QString& name);

protected:
    ~KyVectorDBCComponent() override;
    void clearFileStorage() override;

private:
    QString m_version;
    QStringList m_newSymbols;
    quint32 m_baudRate = 0;
    quint32 m_btr1 = 0;
    quint32 m_btr2 = 0;
    QString m_globalComment;
    QHash<quint32, QStringList> m_messageTransmitters;
    QMap<QString, EnvironmentVariableRecord> m_environmentVariables;
    QMap<QString, AttributeDefinition> m_attributeDefinitions;
};

#endif // KYVECTORDBCCOMPONENT_H
