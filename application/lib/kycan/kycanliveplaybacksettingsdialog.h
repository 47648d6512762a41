#ifndef KYCANLIVEPLAYBACKSETTINGSDIALOG_H
#define KYCANLIVEPLAYBACKSETTINGSDIALOG_H

#include "kycan_global.h"
#include "kycanfilterentry.h"

#include <QtCore/QList>
#include <QtWidgets/QDialog>

class KyCANFDSource;
class KyCANSource;
class KyComponent;
class QAbstractButton;
class QCheckBox;
class QMutex;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// Edits the live-playback filter of a CAN or CAN FD source in place: the
// mode (no filters, accept all but the block list, block all but the accept
// list), the ignore-TX-errors flag and both identifier lists, by hand or
// from a two-column CSV file. Every change goes into the source at once;
// there is no OK and no undo. The source compiles the model when a live
// playback starts, so changes apply from the next one.
//
// GUI thread; modal. The source outlives the dialog. The model is read and
// written under the source's filter lock, since the source's worker copies
// it at the start of a live playback.
class KYCAN_EXPORT KyCANLivePlaybackSettingsForm : public QDialog
{
    Q_OBJECT
public:
    // Identifier text to identifier: a trailing "x"/"X" marks an extended
    // identifier (bit 31 set); "0x..." and "...h"/"...H" are hexadecimal,
    // anything else decimal; the number must fit a signed 32-bit integer.
    // White space around the digits is ignored. False when invalid.
    static bool parseIdentifier(const QString& text, quint32& id);
    // Unsigned 32-bit hexadecimal, white space around it ignored.
    static bool parseMask(const QString& text, quint32& mask);

protected:
    // The source's filter fields; all pointers outlive the dialog.
    struct Model
    {
        KyComponent* source;
        QMutex* mutex;
        int* filterMode;
        bool* ignoreTxErrors;
        QList<KyCANFilterEntry>* acceptList;
        QList<KyCANFilterEntry>* blockList;
    };
    KyCANLivePlaybackSettingsForm(const Model& model, QWidget* parent);

private:
    enum Group { Accept, Block };

    QTreeWidget* list(Group group) const;
    QList<KyCANFilterEntry>* entries(Group group) const;
    void setGroupEnabled(Group group, bool enabled);
    void setMode(int mode);
    void fillList(Group group);
    QTreeWidgetItem* makeRow(const QString& id, const QString& mask);
    void updateEntry(Group group, QTreeWidgetItem* row, int index, bool insert);
    void addRow(Group group);
    void deleteRow(Group group);
    void importCSV(Group group);
    void log(const QString& text);

    Model m_model;
    bool m_filling = false; // rows made by the dialog itself, not edits
    QRadioButton* m_noFilters = nullptr;
    QRadioButton* m_acceptAll = nullptr;
    QRadioButton* m_blockAll = nullptr;
    QCheckBox* m_ignoreTxErrors = nullptr;
    QTreeWidget* m_lists[2] = {nullptr, nullptr};
    QPushButton* m_addButtons[2] = {nullptr, nullptr};
    QPushButton* m_deleteButtons[2] = {nullptr, nullptr};
    QPushButton* m_csvButtons[2] = {nullptr, nullptr};
};

// The settings dialog of a KyCANSource.
class KYCAN_EXPORT KyCANLivePlaybackSettingsDialog : public KyCANLivePlaybackSettingsForm
{
    Q_OBJECT
public:
    KyCANLivePlaybackSettingsDialog(KyCANSource* source, QWidget* parent);
};

// The settings dialog of a KyCANFDSource.
class KYCAN_EXPORT KyCANFDLivePlaybackSettingsDialog : public KyCANLivePlaybackSettingsForm
{
    Q_OBJECT
public:
    KyCANFDLivePlaybackSettingsDialog(KyCANFDSource* source, QWidget* parent);
};

#endif // KYCANLIVEPLAYBACKSETTINGSDIALOG_H
