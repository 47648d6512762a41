#ifndef KYATTACHCANSOURCEDIALOG_H
#define KYATTACHCANSOURCEDIALOG_H

#include "kycan_global.h"
#include "kydialog.h"
#include "kyreference.h"

#include <QtCore/QList>

class KyCANSource;
class KyProject;
class QComboBox;

// "Attach to CAN source": asks for the classic CAN source of the project on
// which a transport-protocol source (ISO-TP, J1939) is stacked. Lists the
// project's KyCANSource data sources in project order by object text (CAN FD
// sources are not offered). Modal; the descriptor reads the choice after an
// accepted run. GUI thread only.
class KYCAN_EXPORT KyAttachCANSourceDialog : public KyDialog
{
    Q_OBJECT
public:
    explicit KyAttachCANSourceDialog(KyProject* project, QWidget* parent = nullptr);
    ~KyAttachCANSourceDialog() override;

    int getCANSourceCount() const { return m_sources.size(); }
    // The chosen source; null when the list is empty.
    KyReference<KyCANSource> getSelectedCANSource() const;

    // Runs the dialog for project: null (after the message "No CAN sources in
    // the project") when it has no CAN source, or when cancelled.
    static KyReference<KyCANSource> chooseCANSource(KyProject* project, QWidget* parent);

private:
    QList<KyReference<KyCANSource>> m_sources;
    QComboBox* m_comboBox = nullptr;
};

#endif // KYATTACHCANSOURCEDIALOG_H
