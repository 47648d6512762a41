#ifndef KYBOOKMARK_H
#define KYBOOKMARK_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class QDomDocument;
class QDomElement;

// A marked position in a session: time in microseconds from the session
// start, a text and a locked flag (set on bookmarks that markers create).
// Counted object held by sessions, the project's pending record list and
// views. GUI thread only.
class KYLIB_EXPORT KyBookmark : public KyObject
{
    Q_OBJECT
public:
    explicit KyBookmark(qint64 positionInUs = 0, const QString& commentText = QString());

    qint64 getPositionInUs() const { return m_positionInUs; }
    void setPositionInUs(qint64 positionInUs) { m_positionInUs = positionInUs; }
    QString getCommentText() const { return m_text; }
    void setCommentText(const QString& text) { m_text = text; }
    bool isLocked() const { return m_locked; }
    void setLocked(bool locked) { m_locked = locked; }

    // "Bookmark @ <position in us>".
    const QString getObjectText() override;

    // Reads the attributes "position", "text" and "locked" of a "Bookmark"
    // element; missing or unreadable values give 0, empty and false.
    void load(const QDomElement& element);
    // Sets "position", "text" and "locked" ("0"/"1") on the element.
    void save(QDomDocument& document, QDomElement& element) const;

protected:
    ~KyBookmark() override;

private:
    qint64 m_positionInUs;
    QString m_text;
    bool m_locked = false;
};

#endif // KYBOOKMARK_H
