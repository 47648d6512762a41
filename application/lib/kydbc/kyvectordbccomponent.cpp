/*
 * Stores what a DBC file holds outside its messages and signals, and carries one project setting.
 * The setting lives in the CAN database, so its getter and setter only forward, while save and
 * load move it to and from the XML. createParser gives a reader this component, and the reader
 * fills the storage through the add and set methods once clearFileStorage has emptied it.
 */
#include "kyvectordbccomponent.h"

#include "kyvectordbcparser.h"

#include <QtXml/QDomElement>

KyVectorDBCComponent::KyVectorDBCComponent(KyProject* project)
    : KySAEDBCComponent(project, QStringLiteral("can-dbc"))
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox,
                                         QStringLiteral("disableSymbolTranslation"),
                                         QStringLiteral("Disable symbol translation")));
}

KyVectorDBCComponent::~KyVectorDBCComponent() = default;

void KyVectorDBCComponent::save(QDomDocument& document, QDomElement& element)
{
    KySAEDBCComponent::save(document, element);
    element.setAttribute(QStringLiteral("disable_symbol_translation"),
                         getDisableSymbolTranslation() ? QStringLiteral("1") : QStringLiteral("0"));
}

void KyVectorDBCComponent::load(QDomElement& element)
{
    KySAEDBCComponent::load(element);
    // Only switches the setting on: a missing attribute, a "0" or a text that is no number leaves
    // the database's own value alone.
    if (element.attribute(QStringLiteral("disable_symbol_translation"), QStringLiteral("0")).toInt() != 0)
        setDisableSymbolTranslation(true);
}

KyReference<KyDBCParser> KyVectorDBCComponent::createParser(KyCANDBC* dbc)
{
    return KyReference<KyDBCParser>(new KyVectorDBCParser(this, dbc));
}

bool KyVectorDBCComponent::getDisableSymbolTranslation() const
{
    return getCANDBC()->getDisableSymbolTranslation();
}

void KyVectorDBCComponent::setDisableSymbolTranslation(bool disable)
{
    getCANDBC()->setDisableSymbolTranslation(disable);
}

void KyVectorDBCComponent::clearFileStorage()
{
    m_version.clear();
    m_newSymbols.clear();
    m_baudRate = 0;
    m_btr1 = 0;
    m_btr2 = 0;
    m_globalComment.clear();
    m_messageTransmitters.clear();
    m_environmentVariables.clear();
    m_attributeDefinitions.clear();
}

void KyVectorDBCComponent::addAttributeDefinition(const AttributeDefinition& definition)
{
    if (m_attributeDefinitions.contains(definition.name)) {
        logMessage(QStringLiteral("BA_DEF_DEF_: '") + definition.name + QStringLiteral("' is duplicated"));
        return;
    }
    m_attributeDefinitions.insert(definition.name, definition);
}

void KyVectorDBCComponent::addEnvironmentVariable(const EnvironmentVariableRecord& record)
{
    if (!m_environmentVariables.contains(record.name))
        m_environmentVariables.insert(record.name, record);
}

void KyVectorDBCComponent::setEnvironmentVariableComment(const QString& name, const QString& comment)
{
    auto it = m_environmentVariables.find(name);
    if (it == m_environmentVariables.end()) {
        logMessage(QStringLiteral("EV_: '") + name + QStringLiteral("' is not defined"));
        return;
    }
    // The iterator leads into the map, so this changes the stored record itself.
    it->comment = comment;
}

KyVectorDBCComponent::AttributeDefinition* KyVectorDBCComponent::findAttributeDefinition(const QString& name)
{
    auto it = m_attributeDefinitions.find(name);
    // The pointer also leads into the map: a change through it alters the stored definition, and
    // it must not be kept past clearFileStorage, which destroys the entries.
    return it == m_attributeDefinitions.end() ? nullptr : &it.value();
}
