#ifndef KYTESTTRIGGER_H
#define KYTESTTRIGGER_H

#include "kytrigger.h"

#include <QtCore/QString>

class KyProject;
class KySource;

// The smallest concrete trigger: fires when the test asks and counts the
// calls of start, stop and reset. Its descriptor is the script trigger's;
// its object text is "test trigger".
class KyTestTrigger : public KyTrigger
{
    Q_OBJECT
public:
    KyTestTrigger(KyProject* project, KySource* source);

    int starts = 0;
    int stops = 0;
    int resets = 0;

    void fire(const QString& reason) { dispatchTrigger(reason); }

    void start() override;
    // Counts, then stops as every trigger does.
    void stop() override;
    void reset() override;
    bool isTriggered() override { return false; }
    KyTriggerDescriptor* getTriggerDescriptor() override;
    const QString getObjectText() override { return QStringLiteral("test trigger"); }
    QIcon getIcon() override;

protected:
    ~KyTestTrigger() override;
    void setupSource() override {}
};

#endif // KYTESTTRIGGER_H
