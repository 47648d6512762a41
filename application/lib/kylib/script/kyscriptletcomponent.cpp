/*
 * Ties one JavaScript file to a project: it finds the file, keeps a copy under an id-based name in
 * the project and turns the text into a QScriptProgram. Both ways in, create() for a new scriptlet
 * and load() for a saved one, set the object id and the absolute script path first and then call
 * loadScript(), which depends on both. save() writes the attributes that load() reads back, with
 * the path in the form the project file uses.
 */
#include "kyscriptletcomponent.h"

#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTextCodec>
#include <QtCore/QTextStream>
#include <QtGui/QIcon>
#include <QtXml/QDomElement>

KyScriptletComponent::KyScriptletComponent(KyProject* project)
    : m_project(project)
    , m_textEncoding(QStringLiteral("UTF-8"))
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("textEncoding"),
                                         QStringLiteral("Text encoding")));
}

KyScriptletComponent::~KyScriptletComponent() = default;

KyReference<KyScriptletComponent> KyScriptletComponent::create(KyProject* project, const QString& path)
{
    if (!project || path.isEmpty())
        return {};
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(project));
    // The id first: the project's copy of the script is named after it.
    scriptlet->setObjectID(project->nextObjectID());
    scriptlet->m_scriptPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!scriptlet->loadScript())
        return {};
    return scriptlet;
}

void KyScriptletComponent::load(QDomElement& element)
{
    // The id and the encoding must be set before loadScript() runs: the id names the project's
    // copy of the script and the encoding decides how its bytes are read.
    setObjectID(readObjectIdAttribute(element, QStringLiteral("object_id")));
    m_textEncoding = element.attribute(QStringLiteral("text_encoding"), QStringLiteral("UTF-8"));
    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);
    const QString file = element.attribute(QStringLiteral("script_file"));
    if (file.isEmpty())
        return;
    if (!m_project) {
        // The file name is relative to the project directory.
        logMessage(QStringLiteral("ERROR: scriptlet loaded without a project, script not read: ") + file);
        return;
    }
    // A relative name is resolved against the project directory, and cleanPath removes the dots:
    // "../lib/a.js" in a project at /p/demo becomes /p/lib/a.js. An absolute name stays as it is.
    m_scriptPath = QDir::cleanPath(QDir(m_project->getDirectory()).absoluteFilePath(file));
    loadScript();
}

void KyScriptletComponent::save(QDomElement& element)
{
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("text_encoding"), m_textEncoding);
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
    // A program exists only after loadScript() succeeded, and create() and load() call that only
    // with a project, so m_project is not null here.
    if (!m_program.isNull())
        element.setAttribute(QStringLiteral("script_file"), m_project->pathInProjectFile(m_scriptPath));
}

const QString KyScriptletComponent::getObjectText()
{
    QString text = m_program.isNull() ? QStringLiteral("Scriplet%1").arg(getObjectID()) : m_program.fileName();
    if (m_running)
        text += QStringLiteral(" (Running)");
    return text;
}

QIcon KyScriptletComponent::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/scriptlet.png"));
}

QString KyScriptletComponent::getCopyPath() const
{
    // Object id 7 and the script /x/tool.js give "__script_7.js". Naming by id keeps two scripts
    // with the same file name in different directories from overwriting each other's copy.
    const QString name = QStringLiteral("__script_%1.%2").arg(getObjectID()).arg(QFileInfo(m_scriptPath).suffix());
    return m_project->getDirectory() + QDir::separator() + QStringLiteral("script") + QDir::separator() + name;
}

bool KyScriptletComponent::loadScript()
{
    const QString copyPath = getCopyPath();
    // In a read-only project neither the directory nor the copy is written; the script is then
    // only read.
    const bool writable = !m_project->isReadOnlyResource();

    if (writable) {
        QDir projectDir(m_project->getDirectory());
        if (!projectDir.exists(QStringLiteral("script")) && !projectDir.mkdir(QStringLiteral("script"))) {
            logMessage(QStringLiteral("ERROR: failed to create project 'script' directory"));
            return false;
        }
    }

    QString readPath;
    QFileInfo scriptInfo(m_scriptPath);
    if (scriptInfo.exists()) {
        readPath = m_scriptPath;
        if (writable) {
            m_loadTime = scriptInfo.lastModified();
            // A failed copy is logged but does not fail the load, as the script file itself is
            // what gets read in this case.
            if (!KySystemUtil::copyFile(m_scriptPath, copyPath))
                logMessage(QStringLiteral("ERROR: failed to copy %1 -> %2").arg(m_scriptPath, copyPath));
        }
    } else {
        // The script file is gone: run from the project's copy.
        readPath = copyPath;
        const QFileInfo copyInfo(copyPath);
        m_loadTime = copyInfo.exists() ? copyInfo.lastModified() : QDateTime();
    }

    QFile file(readPath);
    if (!file.open(QIODevice::ReadOnly)) {
        logMessage(QStringLiteral("ERROR: failed to open ") + m_scriptPath + QStringLiteral(", ") + file.errorString());
        return false;
    }
    QTextStream stream(&file);
    // An encoding name without a codec is not an error: the stream then keeps its default codec.
    if (QTextCodec* codec = QTextCodec::codecForName(m_textEncoding.toLatin1()))
        stream.setCodec(codec);
    // The program carries the path of the script file even when the text came from the copy, so
    // error locations and getObjectText() name the file the user knows. Lines count from 1.
    m_program = QScriptProgram(stream.readAll(), m_scriptPath, 1);
    return true;
}
