// KyXCPA2LTreeWidget: set-up, the event list of the Channel column and the
// expansion kept across rebuilds. GUI thread.
#include "kyxcpa2ltreewidget.h"

#include "a2lparser.h"
#include "a2lxcp.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpcharacteristicpagewidget.h"
#include "kyxcpcheckboxdelegate.h"
#include "kyxcpeventchanneldelegate.h"
#include "kyxcpeventlistsettingspagewidget.h"
#include "kyxcpmeasurementpagewidget.h"
#include "kyxcpmemsegmentpagewidget.h"
#include "kyxcpprotocolsettingspagewidget.h"
#include "kyxcpselection.h"
#include "kyxcpsource.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStackedWidget>

namespace {

// The page made on first need (without parent), put into the stack when
// not there yet (the stack then owns it) and made the stack's current page.
template <typename Page>
Page* pageInStack(QPointer<Page>& page, QStackedWidget* stack)
{
    if (!page)
        page = new Page();
    if (stack->indexOf(page) < 0)
        stack->addWidget(page);
    return page;
}

} // namespace

KyXCPA2LTreeWidget::KyXCPA2LTreeWidget(QWidget* parent)
    : QTreeView(parent),
      m_model(new KyXCPA2lTreeModel(this)),
      m_checkBoxDelegate(new KyXCPCheckBoxDelegate(this)),
      m_eventDelegate(new KyXCPEventChannelDelegate(this))
{
    setModel(m_model);
    // After the view's own handlers: the view has dropped its expansion
    // when onModelReset runs.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, &KyXCPA2LTreeWidget::onModelAboutToReset);
    connect(m_model, &QAbstractItemModel::modelReset, this, &KyXCPA2LTreeWidget::onModelReset);
    header()->setSectionResizeMode(KyXCPA2lTreeModel::ColumnName, QHeaderView::Stretch);
    header()->setSectionResizeMode(KyXCPA2lTreeModel::ColumnSelected, QHeaderView::ResizeToContents);
    header()->setSectionResizeMode(KyXCPA2lTreeModel::ColumnChannel, QHeaderView::ResizeToContents);
    header()->setStretchLastSection(false);
    setItemDelegateForColumn(KyXCPA2lTreeModel::ColumnSelected, m_checkBoxDelegate);
    setItemDelegateForColumn(KyXCPA2lTreeModel::ColumnChannel, m_eventDelegate);
    // Moving the current cell into column 1 or 2 opens its editor.
    setEditTriggers(QAbstractItemView::CurrentChanged);
}

KyXCPA2LTreeWidget::~KyXCPA2LTreeWidget() = default;

void KyXCPA2LTreeWidget::setSource(KyXCPSelection* source)
{
    m_source = source;
    m_model->setSource(source);
    A2lParser* parser = source ? source->getA2lParser() : nullptr;
    const A2lXCP xcp = parser ? parser->getXCP() : A2lXCP();
    if (xcp.isValid()) {
        QList<A2lXCP::DaqEvent> events;
        for (const A2lXCP::DaqEvent& event : xcp.getDAQEventList()) {
            if (!event.name.isEmpty())
                events << event;
        }
        m_eventDelegate->setEventList(events);
    }
    expandAll();
}

void KyXCPA2LTreeWidget::setPageStack(QStackedWidget* pageStack)
{
    m_pageStack = pageStack;
}

void KyXCPA2LTreeWidget::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTreeView::currentChanged(current, previous);
    if (!current.isValid() || !m_pageStack)
        return;
    switch (KyXCPA2lTreeModel::kindOf(current)) {
    case KyXCPA2lTreeModel::KindMeasurement: {
        KyXCPMeasurementPageWidget* page = pageInStack(m_measurementPage, m_pageStack);
        page->setMeasurement(m_model->measurementAt(current));
        m_pageStack->setCurrentWidget(page);
        break;
    }
    case KyXCPA2lTreeModel::KindCharacteristic: {
        KyXCPCharacteristicPageWidget* page = pageInStack(m_characteristicPage, m_pageStack);
        page->setCharacteristic(m_model->characteristicAt(current));
        m_pageStack->setCurrentWidget(page);
        break;
    }
    case KyXCPA2lTreeModel::KindMemorySegment: {
        KyXCPMemSegmentPageWidget* page = pageInStack(m_memSegmentPage, m_pageStack);
        page->setMemorySegment(m_model->memorySegmentAt(current));
        m_pageStack->setCurrentWidget(page);
        break;
    }
    case KyXCPA2lTreeModel::KindProtocol:
    case KyXCPA2lTreeModel::KindEventList: {
        if (!m_source)
            break;
        // Saving these pages needs the XCP source itself; they are reloaded
        // from the A2L description on every visit.
        KyXCPSource* source = dynamic_cast<KyXCPSource*>(m_source);
        if (KyXCPA2lTreeModel::kindOf(current) == KyXCPA2lTreeModel::KindProtocol) {
            if (!m_protocolPage)
                m_pageStack->addWidget(m_protocolPage = new KyXCPProtocolSettingsPageWidget(source, nullptr));
            m_protocolPage->loadFromA2L(m_source->getA2lParser());
            m_pageStack->setCurrentWidget(m_protocolPage);
        } else {
            if (!m_eventListPage)
                m_pageStack->addWidget(m_eventListPage = new KyXCPEventListSettingsPageWidget(source, nullptr));
            m_eventListPage->loadFromA2L(m_source->getA2lParser());
            m_pageStack->setCurrentWidget(m_eventListPage);
        }
        break;
    }
    default:
        // Groups, the file node and array elements keep the page shown.
        break;
    }
}

void KyXCPA2LTreeWidget::onModelAboutToReset()
{
    m_fileExpanded = isExpanded(m_model->fileIndex());
    m_measurementsExpanded = isExpanded(m_model->measurementsIndex());
    m_characteristicsExpanded = isExpanded(m_model->characteristicsIndex());
}

void KyXCPA2LTreeWidget::onModelReset()
{
    setExpanded(m_model->fileIndex(), m_fileExpanded);
    setExpanded(m_model->measurementsIndex(), m_measurementsExpanded);
    setExpanded(m_model->characteristicsIndex(), m_characteristicsExpanded);
}
