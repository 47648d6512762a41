#ifndef KYMULTISOURCEPRESENTER_H
#define KYMULTISOURCEPRESENTER_H

#include "kylib_global.h"
#include "kypresenter.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KySource;

// A presenter that shows an ordered list of sources (no duplicates, in the
// order attached).
//
// The choice is the property "sources" (a MultiChoice over the project's
// sources that the descriptor accepts). Every change of the list is
// bracketed by reset() before and setup() after, where subclasses disconnect
// from and connect to their sources' data. Sources are read from the project
// file in delayLoad(), once every source of the project exists.
//
// GUI thread, except dispatchBacktrace (backtrace dispatch thread).
class KYLIB_EXPORT KyMultiSourcePresenter : public KyPresenter
{
    Q_OBJECT
    Q_PROPERTY(QVariantList sources READ getSourceIndexList WRITE setSourceIndexList)
    Q_PROPERTY(QStringList sourcesList READ getSourceList)
    Q_PROPERTY(QVariantList sourcesIconList READ getSourceIconList)
public:
    KyMultiSourcePresenter(KyProject* project, const QList<KyReference<KySource>>& sources,
                           const QColor& backgroundColor);

    // The attached sources, in order (any thread).
    QList<KyReference<KySource>> getSourceReferenceList() const;
    // Nothing for a source already attached; otherwise reset(), attach,
    // setup().
    void connectSource(KySource* source);

    // MultiChoice property over the compatible sources (project order).
    QStringList getSourceList() const;
    QVariantList getSourceIconList() const;
    // Positions of the attached sources among the compatible ones, in
    // project order.
    QVariantList getSourceIndexList() const;
    // Attaches the compatible sources at these positions, in the list's
    // order; out-of-range positions are skipped.
    void setSourceIndexList(const QVariantList& indexes);

    // --- KyPresenter --------------------------------------------------------
    void setupPresenter() override;
    bool hasReferenceToSource(KyReference<KySource> source) override;
    void save(QDomDocument& document, QDomElement& element) override;
    // Reads the sources ("Source" children).
    void delayLoad(QDomElement& element) override;
    // reset(), then the list is emptied (connections stay).
    void removeSource() override;
    // Serves every attached source in order; the smallest answer.
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;

public slots:
    void onSourceAdded(KySource* source);
    void onComponentRemoved(KyComponent* component);
    void onSourceDisplayTextChanged();

protected:
    ~KyMultiSourcePresenter() override;

    // The source named by a "Source" child element: "source_id" looked up in
    // the project; null (logged) when none matches.
    virtual KyReference<KySource> loadSource(QDomElement& element);
    // Writes "source_id" on the "Source" child element.
    virtual void saveSource(KyReference<KySource> source, QDomDocument& document, QDomElement& element);

private:
    void setupDisplayTextChangedSignal();
    void addSource(KySource* source);
    void clearSourceList();
    // Every write of m_sources goes through here (under m_sourcesMutex).
    void assignSources(const QList<KyReference<KySource>>& sources);

    // Written in the GUI thread; the backtrace dispatch thread copies it
    // under m_sourcesMutex.
    QList<KyReference<KySource>> m_sources;
    mutable QMutex m_sourcesMutex;
    bool m_tracksDisplayText = false;
};

#endif // KYMULTISOURCEPRESENTER_H
