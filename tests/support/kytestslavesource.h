#ifndef KYTESTSLAVESOURCE_H
#define KYTESTSLAVESOURCE_H

#include "kyslavesource.h"

#include <QtCore/QString>

// A slave source standing for one key of its parent: it matches that key,
// shows it as display and object text, and takes "(time,value)" as script
// parameters.
class KyTestSlaveSource : public KySlaveSource
{
    Q_OBJECT
public:
    KyTestSlaveSource(KySource* parent, const QString& key);

    QString getSignalKey() const override { return m_key; }
    bool match(KyComponent*, const QString& key) override { return key == m_key; }
    QString getDisplayText() const override { return m_key; }
    const QString getObjectText() override { return m_key; }
    QString getScriptParameters() override { return QStringLiteral("(time,value)"); }

protected:
    ~KyTestSlaveSource() override;

private:
    QString m_key;
};

#endif // KYTESTSLAVESOURCE_H
