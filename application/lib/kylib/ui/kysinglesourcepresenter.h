#ifndef KYSINGLESOURCEPRESENTER_H
#define KYSINGLESOURCEPRESENTER_H

#include "kylib_global.h"
#include "kypresenter.h"
#include "kyreference.h"

#include <QtCore/QMutex>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KySource;

// A presenter that shows one source, or none. The source may be a slave
// source that stands for one signal of the parent presenter's source; its
// signal key is then kept and saved.
//
// The source choice is the property "source" (a Choice over the project's
// sources that the descriptor accepts, led by "<no-source>" for kinds that
// may exist without source). Every change of the source is bracketed by
// reset() before and setup() after, where subclasses disconnect from and
// connect to the source's data (typically a listener queue taken with
// KySource::acquireDataQeue and drained on dataAvailable through a queued
// connection).
//
// GUI thread, except dispatchBacktrace (backtrace dispatch thread).
class KYLIB_EXPORT KySingleSourcePresenter : public KyPresenter
{
    Q_OBJECT
    Q_PROPERTY(int source READ getSourceIndex WRITE setSourceIndex)
    Q_PROPERTY(QStringList sourceList READ getSourceList)
    Q_PROPERTY(QVariantList sourceIconList READ getSourceIconList)
public:
    KySingleSourcePresenter(KyProject* project, const KyReference<KySource>& source, const QColor& backgroundColor);

    // Any thread.
    KyReference<KySource> getSource() const;
    // removeSource(), then the new source (and its signal key for a slave).
    // Does not call setup(); the caller does.
    void setSource(KySource* source);
    QString getSignalKey() const { return m_signalKey; }

    // Choice property: "<no-source>" (when allowed) and the object texts of
    // the compatible sources, in project order.
    QStringList getSourceList() const;
    QVariantList getSourceIconList() const;
    // Position of the source in getSourceList(); -1 when it is not there.
    int getSourceIndex() const;
    void setSourceIndex(int index);

    // --- KyPresenter --------------------------------------------------------
    void setupPresenter() override;
    bool hasReferenceToSource(KyReference<KySource> source) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    // reset(), every connection from the source undone, source released.
    void removeSource() override;
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;
    // Rebuilds the slave source on the parent presenter's current source.
    void reconnectSourceSignal() override;

public slots:
    void onSourceAdded(KySource* source);
    void onSourceComponentRemoved(KyComponent* component);
    void onSourceDisplayTextChanged();

protected:
    ~KySingleSourcePresenter() override;

    // A slave source is handed back to the project.
    void componentDeleteRequest() override;
    // The source left the project: released without reset(); update(this).
    virtual void sourceRemoved();
    // The project's sources changed: the choice editor refills.
    virtual void sourceListChanged();

private:
    bool allowsNoSource() const;
    void setupDisplayTextChangedSignal();
    void disconnectFromSource();
    void loadSlaveSource(QDomElement& element);
    void detachSlave();
    // Every write of m_source goes through here (under m_sourceMutex).
    void assignSource(const KyReference<KySource>& source);

    // Written in the GUI thread; the backtrace dispatch thread copies it
    // under m_sourceMutex, so it never reads a reference being replaced.
    KyReference<KySource> m_source;
    mutable QMutex m_sourceMutex;
    QString m_signalKey;
    // Set once setupPresenter() started display-text tracking.
    bool m_tracksDisplayText = false;
};

#endif // KYSINGLESOURCEPRESENTER_H
