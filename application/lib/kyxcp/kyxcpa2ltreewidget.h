// KyXCPA2LTreeWidget: the tree view of the A2L explorer over its
// KyXCPA2lTreeModel, with the selection and event delegates in columns 1
// and 2; it keeps the description's top nodes expanded across the model's
// rebuilds. GUI thread.
#ifndef KYXCPA2LTREEWIDGET_H
#define KYXCPA2LTREEWIDGET_H

#include "kyxcp_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QTreeView>

class KyXCPA2lTreeModel;
class KyXCPCharacteristicPageWidget;
class KyXCPCheckBoxDelegate;
class KyXCPEventChannelDelegate;
class KyXCPEventListSettingsPageWidget;
class KyXCPMeasurementPageWidget;
class KyXCPMemSegmentPageWidget;
class KyXCPProtocolSettingsPageWidget;
class KyXCPSelection;
class QStackedWidget;

class KYXCP_EXPORT KyXCPA2LTreeWidget : public QTreeView
{
    Q_OBJECT
public:
    explicit KyXCPA2LTreeWidget(QWidget* parent = nullptr);
    ~KyXCPA2LTreeWidget() override;

    // Not owned; the source outlives the (modal) explorer. Builds the tree,
    // offers the description's DAQ events with a long name in the Channel
    // column and expands every node.
    void setSource(KyXCPSelection* source);

    // The dialog's page stack (not owned) into which the pages of the
    // current node's object go; the pages are made on first need.
    void setPageStack(QStackedWidget* pageStack);

    KyXCPA2lTreeModel* treeModel() const { return m_model; }
    KyXCPEventChannelDelegate* eventChannelDelegate() const { return m_eventDelegate; }

protected:
    // Shows the page of a measurement, characteristic, memory segment,
    // protocol or event list node; other nodes leave the page stack as it is.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private slots:
    void onModelAboutToReset();
    void onModelReset();

private:
    KyXCPSelection* m_source = nullptr;
    KyXCPA2lTreeModel* m_model;
    KyXCPCheckBoxDelegate* m_checkBoxDelegate;
    KyXCPEventChannelDelegate* m_eventDelegate;
    QPointer<QStackedWidget> m_pageStack;
    // Owned by the page stack once made.
    QPointer<KyXCPMeasurementPageWidget> m_measurementPage;
    QPointer<KyXCPCharacteristicPageWidget> m_characteristicPage;
    QPointer<KyXCPMemSegmentPageWidget> m_memSegmentPage;
    QPointer<KyXCPProtocolSettingsPageWidget> m_protocolPage;
    QPointer<KyXCPEventListSettingsPageWidget> m_eventListPage;
    // Whether the file, "Measurements" and "Characteristics" nodes were
    // expanded before the model's last reset.
    bool m_fileExpanded = true;
    bool m_measurementsExpanded = true;
    bool m_characteristicsExpanded = true;
};

#endif // KYXCPA2LTREEWIDGET_H
