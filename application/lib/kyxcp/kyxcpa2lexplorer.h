// KyXCPA2LExplorer: the dialog in which the user browses an XCP
// source's A2L description, filters it and selects what the source
// acquires; every change applies to the source at once. GUI thread.
#ifndef KYXCPA2LEXPLORER_H
#define KYXCPA2LEXPLORER_H

#include "kyxcp_global.h"

#include "kydialog.h"

#include <memory>

class KyXCPSelection;

namespace Ui {
class A2lExplorerDialog;
}

class KYXCP_EXPORT KyXCPA2LExplorer : public KyDialog
{
    Q_OBJECT
public:
    // The source is not owned and outlives the dialog.
    KyXCPA2LExplorer(KyXCPSelection* source, QWidget* parent);
    ~KyXCPA2LExplorer() override;

private:
    KyXCPSelection* m_source;
    std::unique_ptr<Ui::A2lExplorerDialog> m_ui;
};

#endif // KYXCPA2LEXPLORER_H
