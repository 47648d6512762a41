#ifndef KYMARKERDESCRIPTOR_H
#define KYMARKERDESCRIPTOR_H

#include "kylib_global.h"
#include "kyobject.h"
#include "kyreference.h"

#include <QtCore/QString>

// One of a project's ten markers ("marker0" ... "marker9"): a named event
// that the user or a trigger's "Log event" action sets while the project is
// armed or recording. With doBookmark on, the project adds a bookmark
// "<text> #<count>" to the session; otherwise the data sources record the
// marker into their logs. The occurrence count is not saved: it restarts at
// 0 with every activation of the project.
//
// GUI thread.
class KYLIB_EXPORT KyMarkerDescriptor : public KyObject
{
    Q_OBJECT
public:
    KyMarkerDescriptor(QString id, QString text, bool doBookmark);

    QString getID() const { return m_id; }
    // The marker's text.
    const QString getObjectText() override { return m_text; }
    void setText(const QString& text) { m_text = text; }

    bool getDoBookmark() const { return m_doBookmark; }
    void setDoBookmark(bool doBookmark) { m_doBookmark = doBookmark; }

    int getOccurenceCount() const { return m_occurenceCount; }
    void incOccurenceCount() { ++m_occurenceCount; }
    void resetOccurenceCount() { m_occurenceCount = 0; }

    // Same id, text and switch; occurrence count 0.
    KyReference<KyMarkerDescriptor> clone();

protected:
    ~KyMarkerDescriptor() override;

private:
    const QString m_id;
    QString m_text;
    bool m_doBookmark;
    int m_occurenceCount = 0;
};

#endif // KYMARKERDESCRIPTOR_H
