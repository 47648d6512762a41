#ifndef KYMARKERLIST_H
#define KYMARKERLIST_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QString>

class KyMarkerDescriptor;
class QDomDocument;
class QDomElement;

// A project's ten markers, "marker0" ... "marker9"; always exactly these ten.
// Saved in the project file inside "MarkerList" as one element per marker:
//     <Marker id="marker3" text="Engine start" do_bookmark="1"/>
//
// GUI thread.
class KYLIB_EXPORT KyMarkerList : public KyObject
{
    Q_OBJECT
public:
    // The ten markers with empty texts and the bookmark switch off.
    KyMarkerList();

    // "Marker list"
    const QString getObjectText() override;

    // The marker with that id; null for any other id.
    KyReference<KyMarkerDescriptor> getMarker(const QString& id);
    // Empty / false for an unknown id.
    QString getMarkerText(const QString& id) const;
    bool getMarkerDoBookmark(const QString& id);
    // Sets text and switch of the marker; an unknown id changes nothing.
    void setMarkerText(const QString& id, const QString& text, bool doBookmark);

    // Every marker's occurrence count back to 0 (at each prepare).
    void resetOccurenceCount();

    // Appends one "Marker" element per marker to parent, in id order.
    void save(QDomDocument& document, QDomElement& parent);
    // Reads every "Marker" element below element (any depth). Elements with
    // unknown ids are skipped; markers without an element keep their values.
    void load(QDomElement& element);

    // A new list with the same texts and switches; occurrence counts 0.
    KyReference<KyMarkerList> clone();

protected:
    ~KyMarkerList() override;

private:
    QHash<QString, KyReference<KyMarkerDescriptor>> m_markers;
};

#endif // KYMARKERLIST_H
