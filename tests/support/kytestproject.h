#ifndef KYTESTPROJECT_H
#define KYTESTPROJECT_H

#include "kyproject.h"

class QTimer;

// A project whose internals a test can reach: the record-limit timer (so
// that a test need not wait the 5 s minimum of the setting) and the state
// machine's setters.
class KyTestProject : public KyProject
{
public:
    using KyProject::KyProject;
    using KyProject::setCurrentSession;
    using KyProject::setCurrentState;

    QTimer* recordLimitTimer() const;

protected:
    ~KyTestProject() override;
};

#endif // KYTESTPROJECT_H
