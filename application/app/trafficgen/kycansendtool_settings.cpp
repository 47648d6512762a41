// "CANSendTool.settings": the traffic generator's configuration in the
// project folder, written whole through a temporary file in UTF-8 (no XML
// declaration) and read back when the dialog is built. GUI thread.
#include "kycansendtool.h"

#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kycansendtoolqmlproxy.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kyxmldocument.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTextStream>
#include <QtXml/QDomDocument>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace {

QString boolText(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}

bool readBool(const QDomElement& e, const QString& name)
{
    return e.attribute(name, QStringLiteral("0")).toInt() != 0;
}

} // namespace

void KyCANSendTool::saveSettings()
{
    if (!m_project)
        return;
    QDomDocument document(QStringLiteral("Pelkora"));
    QDomElement root = document.createElement(QStringLiteral("KyCANSendTool"));
    document.appendChild(root);
    QDomElement settings = document.createElement(QStringLiteral("Settings"));
    settings.setAttribute(QStringLiteral("start_transmit_on_record"), boolText(m_startOnRecord->isChecked()));
    settings.setAttribute(QStringLiteral("use_raw_values"), boolText(m_useRawValues->isChecked()));
    settings.setAttribute(QStringLiteral("tx_source"), m_txSourceBox->currentText());
    settings.setAttribute(QStringLiteral("tx_id"), m_idEdit->text());
    settings.setAttribute(QStringLiteral("tx_data"), m_dataEdit->text());
    settings.setAttribute(QStringLiteral("tx_intervall_in_ms"), m_periodEdit->text());
    root.appendChild(settings);
    QDomElement list = document.createElement(QStringLiteral("DBCItemList"));
    root.appendChild(list);
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        if (top->type() != KyDBCTreeItem::Type)
            continue;
        QDomElement e = document.createElement(QStringLiteral("DBCItem"));
        static_cast<KyDBCTreeItem*>(top)->save(document, e);
        list.appendChild(e);
    }

    const QString path = m_project->getDirectory() + QDir::separator() + settingsFileName();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        log(QStringLiteral("ERROR: failed to open  ") + path + QStringLiteral(" to save: ") + file.errorString());
        return;
    }
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    document.save(stream, 4);
    stream.flush();
    if (stream.status() != QTextStream::Ok || !file.commit())
        log(QStringLiteral("ERROR: failed to open  ") + path + QStringLiteral(" to save: ") + file.errorString());
}

void KyCANSendTool::loadSettings()
{
    const QString path = m_project->getDirectory() + QDir::separator() + settingsFileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        log(QStringLiteral("ERROR: failed to open  ") + path + QStringLiteral(" to load: ") + file.errorString());
        return;
    }
    // A project directory may come from anyone: through the bounded pass.
    const QByteArray bytes = file.readAll();
    QDomDocument document;
    QString error;
    int line = 0, column = 0;
    if (!kyReadSavedXmlDocument(bytes, kyMaxXmlDepth, document, error, line, column, false)) {
        log(QStringLiteral("Failed to load settings, parse error at line %1, column %2:\n%3")
                .arg(line)
                .arg(column)
                .arg(error));
        return;
    }
    m_tree->clearItems();
    QDomElement root = document.firstChildElement(QStringLiteral("KyCANSendTool"));
    if (root.isNull()) {
        qWarning("Failed to load CANSendTool.settings, no root element");
        return;
    }
    const QDomElement settings = root.firstChildElement(QStringLiteral("Settings"));
    if (!settings.isNull()) {
        m_startOnRecord->setChecked(readBool(settings, QStringLiteral("start_transmit_on_record")));
        m_useRawValues->setChecked(readBool(settings, QStringLiteral("use_raw_values")));
        const int index = m_txSourceBox->findText(settings.attribute(QStringLiteral("tx_source")));
        if (index >= 0)
            m_txSourceBox->setCurrentIndex(index);
        m_idEdit->setText(settings.attribute(QStringLiteral("tx_id")));
        m_dataEdit->setText(settings.attribute(QStringLiteral("tx_data")));
        m_periodEdit->setText(settings.attribute(QStringLiteral("tx_intervall_in_ms")));
    }
    const QDomElement list = root.firstChildElement(QStringLiteral("DBCItemList"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("DBCItem")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("DBCItem"))) {
        auto* item = new KyDBCTreeItem(nullptr);
        m_tree->addTopLevelItem(item);
        item->load(e);
        // An entry naming no database of the project is dropped: without its
        // component it could neither send nor reach the project.
        if (!item->component()) {
            delete item;
            continue;
        }
        item->setupGatewayControls();
        item->applyProjectState(m_project->getCurrentState());
        connectCompanionToProxy(item);
    }
    m_tree->resizeColumnToContents(0);
    m_tree->setUseRawValues(m_useRawValues->isChecked());
}

// --- items ------------------------------------------------------------------

void KyDBCTreeItem::save(QDomDocument& document, QDomElement& element)
{
    if (!m_component)
        return;
    element.setAttribute(QStringLiteral("can_dbc_component_id"), QString::number(m_component->getObjectID()));
    element.setAttribute(QStringLiteral("can_dbc_name"), m_component->getObjectText());
    element.setAttribute(QStringLiteral("gw"), boolText(m_gateway));
    element.setAttribute(QStringLiteral("gw_duplex"), boolText(m_duplex));
    element.setAttribute(QStringLiteral("rx_source_id"), QString::number(m_rxSourceId));
    element.setAttribute(QStringLiteral("tx_source_id"), QString::number(m_txSourceId));
    element.setAttribute(QStringLiteral("expanded"), boolText(isExpanded()));
    QDomElement list = document.createElement(QStringLiteral("FrameItemList"));
    element.appendChild(list);
    for (KyDBCFrameTreeItem* frame : frameItems()) {
        QDomElement e = document.createElement(QStringLiteral("FrameItem"));
        frame->save(document, e);
        list.appendChild(e);
    }
}

void KyDBCTreeItem::load(QDomElement& element)
{
    const quint64 id = element.attribute(QStringLiteral("can_dbc_component_id"), QStringLiteral("-1")).toULongLong();
    m_gateway = readBool(element, QStringLiteral("gw"));
    m_duplex = readBool(element, QStringLiteral("gw_duplex"));
    m_rxSourceId = element.attribute(QStringLiteral("rx_source_id")).toULongLong();
    m_txSourceId = element.attribute(QStringLiteral("tx_source_id")).toULongLong();
    setExpanded(readBool(element, QStringLiteral("expanded")));
    // The item is not in a tree yet when the component is looked up; the
    // project comes from the dialog's tree.
    auto* tree = treeWidget();
    auto* tool = tree ? qobject_cast<KyCANSendTool*>(tree->window()) : nullptr;
    KyProject* p = tool ? tool->project() : nullptr;
    if (!p)
        return;
    m_component = qobject_cast<KySAEDBCComponent*>(p->getDBCComponentById(id).data());
    if (!m_component)
        return;
    const QDomElement list = element.firstChildElement(QStringLiteral("FrameItemList"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("FrameItem")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("FrameItem"))) {
        auto* frame = new KyDBCFrameTreeItem(m_component.data(), nullptr);
        addChild(frame);
        frame->load(e);
        // A message the database no longer has is dropped.
        if (!frame->message())
            delete frame;
    }
    setIcon(0, m_component->getIcon());
    setText(0, m_component->getObjectText());
}

void KyDBCFrameTreeItem::save(QDomDocument& document, QDomElement& element)
{
    if (!m_message)
        return;
    element.setAttribute(QStringLiteral("name"), m_message->getObjectText());
    element.setAttribute(QStringLiteral("id"), QString::number(m_message->getMessageId()));
    element.setAttribute(QStringLiteral("interval_in_ms"), QString::number(m_interval));
    element.setAttribute(QStringLiteral("expanded"), boolText(isExpanded()));
    QDomElement list = document.createElement(QStringLiteral("SignalList"));
    element.appendChild(list);
    for (KyDBCSignalTreeItem* item : signalItems()) {
        QDomElement e = document.createElement(QStringLiteral("Signal"));
        e.setAttribute(QStringLiteral("name"), item->signal()->getObjectText());
        e.setAttribute(QStringLiteral("value"), QString::number(item->value(), 'g', 6));
        e.setAttribute(QStringLiteral("gw"), boolText(item->isGateway()));
        e.setAttribute(QStringLiteral("tx"), boolText(item->isTransmit()));
        list.appendChild(e);
    }
}

void KyDBCFrameTreeItem::load(QDomElement& element)
{
    const int interval = element.attribute(QStringLiteral("interval_in_ms"), QStringLiteral("0")).toInt();
    m_interval = interval;
    setText(2, interval != 0 ? QString::number(interval) : QStringLiteral("*"));
    setExpanded(readBool(element, QStringLiteral("expanded")));
    KyCANDBC* dbc = m_component ? m_component->getCANDBC() : nullptr;
    if (!dbc)
        return;
    m_message = dbc->getMessageMatching(element.attribute(QStringLiteral("name")));
    if (!m_message)
        return;
    chooseCompanion();
    addSignalItems();
    const QDomElement list = element.firstChildElement(QStringLiteral("SignalList"));
    for (QDomElement e = list.firstChildElement(QStringLiteral("Signal")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("Signal"))) {
        KyDBCSignalTreeItem* item = findSignalItem(e.attribute(QStringLiteral("name")));
        if (!item)
            continue;
        item->setValue(e.attribute(QStringLiteral("value"), QStringLiteral("0")).toDouble());
        item->setTransmit(readBool(e, QStringLiteral("tx")));
        item->setGatewayMode(readBool(e, QStringLiteral("gw")));
    }
    setText(0, m_message->getObjectText());
    // Items are loaded expanded or not as stored; children exist now.
    setExpanded(readBool(element, QStringLiteral("expanded")));
}
