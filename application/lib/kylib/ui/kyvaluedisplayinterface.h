#ifndef KYVALUEDISPLAYINTERFACE_H
#define KYVALUEDISPLAYINTERFACE_H

#include <QtCore/QObject>
#include <QtCore/QString>

#define KyValueDisplayInterface_iid "com.drevant.presenter.ValueDisplayInterface"

// A presenter that shows named texts over its picture (the video presenter,
// for one). Other components reach it through qobject_cast with the id
// above. An implementer also has the Qt signal
//     void displayValuesCleared(quint64 presenter_id);
// emitted with its own object id when the user clears all its texts.
// GUI thread.
class KyValueDisplayInterface
{
public:
    virtual ~KyValueDisplayInterface() = default;
    // Inserts or replaces the text shown under key, and repaints.
    virtual void setDisplayValue(const QString& key, const QString& text) = 0;
    // Removes the text shown under key, and repaints.
    virtual void removeDisplayValue(const QString& key) = 0;
};

Q_DECLARE_INTERFACE(KyValueDisplayInterface, KyValueDisplayInterface_iid)

#endif // KYVALUEDISPLAYINTERFACE_H
