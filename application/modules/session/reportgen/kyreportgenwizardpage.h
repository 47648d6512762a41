#ifndef KYREPORTGENWIZARDPAGE_H
#define KYREPORTGENWIZARDPAGE_H

#include <QtWidgets/QWizardPage>

#include <atomic>

// A report wizard page whose completeness is set from outside (the wizard's
// slots, the report writer's thread). setComplete may be called from any
// thread: completeChanged then reaches the wizard through a queued
// connection.
class KyReportGenWizardPage : public QWizardPage
{
    Q_OBJECT
public:
    explicit KyReportGenWizardPage(QWidget* parent = nullptr);

    bool isComplete() const override;
    // Emits completeChanged only when the value changes.
    void setComplete(bool complete);

private:
    std::atomic<bool> m_complete{false}; // written by the report thread too
};

#endif // KYREPORTGENWIZARDPAGE_H
