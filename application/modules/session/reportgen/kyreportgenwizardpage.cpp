// A report wizard page with a settable complete flag.
#include "kyreportgenwizardpage.h"

KyReportGenWizardPage::KyReportGenWizardPage(QWidget* parent) : QWizardPage(parent) {}

bool KyReportGenWizardPage::isComplete() const
{
    return m_complete;
}

void KyReportGenWizardPage::setComplete(bool complete)
{
    if (m_complete == complete)
        return;
    m_complete = complete;
    emit completeChanged();
}
