#ifndef KYSENSORSOURCEPRIVATE_H
#define KYSENSORSOURCEPRIVATE_H

// What every sensor source shares about its values as sensor signals: the
// signal key, finding or making a value's KySensorSignalSource in the
// project, the context actions "Create new graph" and "Add to graph", and
// the "Slave" elements that keep the signals in the project file.
//
// Each sensor source's private object derives from this class; the public
// source owns that object and deletes it in its destructor. Two forms:
//  - Table: one context action per parameter-table entry, each with a fresh
//    sub-menu ("Create new graph", "Add to graph") on every actions() call.
//  - Single signal: value 0 only; the two actions stand directly in the
//    source's context menu.
//
// GUI thread only.

#include "kylib_global.h"
#include "kyparameterinfo.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

class KyDataSource;
class KyProject;
class KySensorSignalSource;
class QAction;
class QDomDocument;
class QDomElement;
class QMenu;
class QWidget;

class KYLIB_EXPORT KySensorSourcePrivate : public QObject
{
    Q_OBJECT
public:
    enum Form { TableForm, SingleSignalForm };

    // source: the public source (not null), which owns this object; project:
    // the project that owns the source and keeps its signals (not null);
    // table: the source class's static parameter table, which must exist
    // already and outlives every source. The table form makes one action
    // per entry now.
    KySensorSourcePrivate(KyDataSource* source, KyProject* project, const QList<ParameterInfo>& table, Form form);
    ~KySensorSourcePrivate() override;

    KyDataSource* getSource() const { return m_source; }
    KyProject* getProject() const { return m_project; }
    const QList<ParameterInfo>& getParameterTable() const { return m_table; }

    // <display text>_<value index>#<object id>, e.g. "MccDAQ 0_3#12".
    static QString signalKey(const QString& displayText, int valueIndex, quint64 objectId);

    // The project's sensor signal of value index, made when the project has
    // none: from the table entry, with objectId as its object id (-1: a new
    // one from the project), added as a slave source. Null for an index
    // outside the table.
    KyReference<KySensorSignalSource> getSensorSignal(int index, qint64 objectId);

    // This form's context actions (the source puts KyDataSource::actions
    // before them). Table form: the per-entry actions, each with a fresh
    // sub-menu whose parent is parent; single-signal form: the two actions,
    // "Add to graph" with a fresh menu of graphs. "Add to graph" lists the
    // project's graph presenters in project order and is disabled while
    // there is none.
    QList<QAction*> sensorActions(QWidget* parent);

    // Appends one "Slave" child per sensor signal of this source, in the
    // project's slave order: "source_id" and "value_index" (table form), or
    // "source_id" of the first signal only (single-signal form).
    void saveSignals(QDomDocument& doc, QDomElement& element) const;
    // Makes the signals of the "Slave" elements below element (at any
    // depth, document order) under their stored object ids. A value index
    // outside the table is logged through the source as "ERROR: Invalid
    // parameter index <index>" followed by suffix, and skipped. The
    // single-signal form reads the first element only, for value 0.
    void loadSignals(QDomElement& element, const QString& invalidIndexSuffix);

public slots:
    // "Create new graph" of a table entry: a new graph of the entry's signal.
    void onCreateNewGraph();
    // An entry of "Add to graph": the signal into that graph, unless there.
    void onAddToGraph();
    // "Create new graph" of the single-signal form: a new graph of value 0.
    void onCreateGraph();

private:
    QMenu* graphMenu(QWidget* parent, int index);
    void createGraph(int index);
    void addToGraph(int index, quint64 presenterId);

    KyDataSource* m_source; // owns this object
    KyProject* m_project;
    const QList<ParameterInfo>& m_table;
    Form m_form;
    QList<QAction*> m_parameterActions; // table form; children of this object
    QAction* m_createGraphAction = nullptr; // single-signal form
    QAction* m_addToGraphAction = nullptr;  // single-signal form
    // Sub-menus of the last actions() call; their parent widget may have
    // deleted them already.
    QList<QPointer<QMenu>> m_menus;
};

#endif // KYSENSORSOURCEPRIVATE_H
