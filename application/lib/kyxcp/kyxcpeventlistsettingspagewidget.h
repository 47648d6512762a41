// KyXCPEventListSettingsPageWidget: the A2L explorer's page for the "Event"
// node; lists the DAQ events of an XCP source's A2L description and lets the
// user add, edit, delete and reorder them. Every confirmed change goes at
// once into the description held in memory. GUI thread.
#ifndef KYXCPEVENTLISTSETTINGSPAGEWIDGET_H
#define KYXCPEVENTLISTSETTINGSPAGEWIDGET_H

#include "kyxcp_global.h"

#include "a2lxcp.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class A2lParser;
class KyXCPSource;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class KYXCP_EXPORT KyXCPEventListSettingsPageWidget : public QWidget
{
    Q_OBJECT
public:
    // The source is not owned and outlives the page.
    KyXCPEventListSettingsPageWidget(KyXCPSource* source, QWidget* parent);
    ~KyXCPEventListSettingsPageWidget() override;

    // Stores the parser (not owned) and lists its description's DAQ events;
    // the list becomes the page's working copy. Without valid XCP data the
    // table is empty.
    void loadFromA2L(A2lParser* parser);

    // Edits event row in the modal "DAQ Event" dialog; on OK the event, its
    // row and the description change. A row outside the list does nothing.
    void editEvent(int row);
    // Writes the working copy into the XCP data of the parser's default
    // module; nothing without one.
    void storeEventList();

private slots:
    void addEvent();
    void editCurrentEvent();
    void deleteEvent();
    void moveUp();
    void moveDown();
    // The module's DAQ description back to the file's, listed again.
    void revertToA2L();

private:
    // True when the user confirmed the dialog; the event then holds its values.
    bool runEditDialog(A2lXCP::DaqEvent& event);
    void setRow(QTreeWidgetItem* item, const A2lXCP::DaqEvent& event);
    void swapRows(int row, int other);

    KyXCPSource* m_source;
    A2lParser* m_parser = nullptr;
    // The events in the order of the table's rows.
    QList<A2lXCP::DaqEvent> m_events;
    QTreeWidget* m_table;
};

#endif // KYXCPEVENTLISTSETTINGSPAGEWIDGET_H
