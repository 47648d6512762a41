#ifndef KYSCRIPTLETCOMPONENT_H
#define KYSCRIPTLETCOMPONENT_H

#include "kylib_global.h"
#include "kycomponent.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtScript/QScriptProgram>

class KyProject;
class QDomElement;

// A project component holding one JavaScript file for the project's script
// engine.
//
// The scriptlet keeps a copy of its script in the project's "script"
// directory ("__script_<object id>.<suffix>"), refreshed at every load of an
// existing script file, and reads that copy when the script file is gone, so
// a project moved to another computer keeps its scripts.
//
// Project file element "Scriptlet", attributes "object_id",
// "text_encoding", "object_name" (only when set) and "script_file" (relative
// to the project directory; only when a script is loaded).
//
// GUI thread only.
class KYLIB_EXPORT KyScriptletComponent : public KyComponent
{
    Q_OBJECT
    // Codec name used to read the script; "UTF-8" by default.
    Q_PROPERTY(QString textEncoding READ getTextEncoding WRITE setTextEncoding)
public:
    explicit KyScriptletComponent(KyProject* project);

    // A new scriptlet for the script file at path with the project's next
    // object id; null (after a log line of the scriptlet) when the script
    // cannot be read. The caller adds it to the project.
    static KyReference<KyScriptletComponent> create(KyProject* project, const QString& path);

    // Reads the attributes of a "Scriptlet" element and loads the script
    // named there; a load failure is logged and leaves no program.
    void load(QDomElement& element);
    void save(QDomElement& element);

    // The script path once a script is loaded, else "Scriplet" followed by
    // the object id; " (Running)" is appended while the script runs.
    const QString getObjectText() override;
    QIcon getIcon() override;

    QString getTextEncoding() const { return m_textEncoding; }
    void setTextEncoding(const QString& encoding) { m_textEncoding = encoding; }

    const QString& getScriptPath() const { return m_scriptPath; }
    // The same script found at another path (the project went on in a copy
    // of itself that holds the file): only the path changes, nothing is read.
    void relocateScriptPath(const QString& path) { m_scriptPath = path; }
    // The compiled script; null until a load succeeded.
    QScriptProgram getProgram() const { return m_program; }

    Q_INVOKABLE bool isScriptRunning() const { return m_running; }

protected:
    ~KyScriptletComponent() override;

private:
    // Reads the script (or its copy in the project) into the program; false,
    // with a log line, when nothing could be read.
    bool loadScript();
    QString getCopyPath() const;

    KyProject* m_project; // not counted; the project owns the scriptlet
    QScriptProgram m_program;
    QString m_scriptPath; // absolute
    QDateTime m_loadTime; // modification time of the file last read
    bool m_running = false;
    QString m_textEncoding;
};

#endif // KYSCRIPTLETCOMPONENT_H
