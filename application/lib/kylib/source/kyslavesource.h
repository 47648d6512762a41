#ifndef KYSLAVESOURCE_H
#define KYSLAVESOURCE_H

#include "kylib_global.h"
#include "kyreference.h"
#include "kysource.h"

#include <QtCore/QMetaObject>
#include <QtCore/QString>

class KyComponent;
class KyDataIterator;
class KySession;
class QDomElement;

// A source that stands for one part of another source's data: one decoded
// signal of a bus source, one value of a sensor source. Presenters and
// triggers listen to a slave like to any source; the slave listens to its
// parent. The project makes and keeps slaves (getSlaveSourceFor) and reuses
// one whose match() accepts the asking component and key.
//
// The parent's startSeek()/endSeek() are re-emitted by the slave (queued), so
// the slave's listeners learn of the parent's seeks.
//
// GUI thread.
class KYLIB_EXPORT KySlaveSource : public KySource
{
    Q_OBJECT
    Q_PROPERTY(QString signalKey READ getSignalKey)
public:
    // Takes a counted reference to parent (must not be null).
    explicit KySlaveSource(KySource* parent);

    // The parent's icon.
    QIcon getIcon() override;
    // A slave has no backtrace data of its own: null.
    KyReference<KyData> getData(int index) override;
    KyReference<KySource> getParentSource() const override;
    // The parent's presentation offset.
    qint64 getPresentationTimeOffsetInUs() const override;

    // Names the signal or value within the parent; the same for the same
    // signal across sessions.
    virtual QString getSignalKey() const = 0;
    // Whether this slave serves component for key.
    virtual bool match(KyComponent* component, const QString& key) = 0;
    // The slave's own attributes on its "Source" element; none by default.
    virtual void loadAttributes(QDomElement& element);
    virtual void saveAttributes(QDomElement& element);
    // An iterator over the slave's values in a recorded session; null when
    // the slave cannot iterate it (the default).
    virtual KyReference<KyDataIterator> startIterate(KySession* session);

    // Replaces the parent (null is ignored) and emits parentSourceChanged.
    // The seek forwarding moves to the new parent.
    void setParentSource(KyReference<KySource> parent);

    // Marks the slave for removal (its presenter is gone).
    void invalidate() { m_invalid = true; }
    bool isInvalid() const { return m_invalid; }

    // Asks the project to remove this slave (deleteComponent(this)).
    void dispatchDeleteSource();

protected:
    ~KySlaveSource() override;

private:
    void connectSeekForwarding();

    KyReference<KySource> m_parent;
    bool m_invalid = false;
    QMetaObject::Connection m_startSeekConnection;
    QMetaObject::Connection m_endSeekConnection;
};

#endif // KYSLAVESOURCE_H
