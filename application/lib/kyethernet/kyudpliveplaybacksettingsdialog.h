#ifndef KYUDPLIVEPLAYBACKSETTINGSDIALOG_H
#define KYUDPLIVEPLAYBACKSETTINGSDIALOG_H

// Edits the live-playback settings of one UDP socket source: where played
// datagrams go, the exception list (by hand or from a CSV file), the sending
// interface and whether transmit errors count. Every edit goes into the
// source at once (get, change, set: under the source's private mutex, where
// the worker copies the settings for every played datagram); Close only
// closes. GUI thread; modal, for one exec. The source outlives the dialog.

#include "kyethernet_global.h"

#include <QtWidgets/QDialog>

#include <memory>

class KyUDPLivePlaybackSettings;
class KyUDPSocketSource;
class MapItemDelegate;
class QRegularExpressionValidator;
class QTreeWidgetItem;
namespace Ui {
class UDPLivePlaybackSettingsDialog;
}

class KYETHERNET_EXPORT KyUDPLivePlaybackSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    KyUDPLivePlaybackSettingsDialog(KyUDPSocketSource* source, QWidget* parent);
    ~KyUDPLivePlaybackSettingsDialog() override;

private:
    void fillDevices(KyUDPLivePlaybackSettings& settings);
    void setSendMode(int mode);
    void onAddressEdited(const QString& text);
    void updateCloseButton();
    void onDeviceChosen(int index);
    void addException();
    void deleteException();
    void onCellEdited(QTreeWidgetItem* item, int column);
    void importCSV();
    QTreeWidgetItem* makeRow(const QString& originalSender, const QString& sendTo);
    void appendRow(const QString& originalSender, const QString& sendTo);
    // get -> change -> set on the source.
    template <typename Change>
    void change(Change&& edit);

    KyUDPSocketSource* const m_source;
    std::unique_ptr<Ui::UDPLivePlaybackSettingsDialog> m_ui;
    QRegularExpressionValidator* m_addressValidator; // parent: the dialog
    MapItemDelegate* m_delegate;                     // parent: the dialog
    bool m_filling = false;                          // rows made by the dialog, not edits
};

#endif // KYUDPLIVEPLAYBACKSETTINGSDIALOG_H
