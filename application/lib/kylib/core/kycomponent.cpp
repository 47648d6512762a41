#include "kycomponent.h"

#include "kydialogprovider.h"
#include "kysystemutil.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtScript/QScriptContext>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

namespace {

// Yes/No prompt before a component asks to be removed.
bool confirmDelete(const QString& displayText)
{
    const QString text = displayText
        + QStringLiteral(" will be deleted, this operation can't be undone, are you sure?");
    return KyDialogProvider::current()->askYesNo(KySystemUtil::getApplicationTopLevelWindow(nullptr),
                                                 QStringLiteral("Warning"), text);
}

} // namespace

KyComponent::KyComponent()
{
    m_deleteAction = new QAction(QStringLiteral("Delete"), this);
    connect(m_deleteAction, &QAction::triggered, this, &KyComponent::deleteComponentAction);

    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("objectName"), QStringLiteral("Object name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[a-zA-Z_]+[a-zA-Z0-9_]*")))));
}

KyComponent::~KyComponent() = default;

int KyComponent::getPropertyCount() const
{
    return m_properties.size();
}

KyReference<KyPropertyDescriptor> KyComponent::getPropertyDescriptor(int index) const
{
    if (index < 0 || index >= m_properties.size())
        return KyReference<KyPropertyDescriptor>();
    return m_properties.at(index);
}

QList<QAction*> KyComponent::actions(QWidget* parent)
{
    Q_UNUSED(parent);
    return {m_deleteAction};
}

QScriptValue KyComponent::registerToScriptEngine(QScriptEngine* engine)
{
    m_scriptEngine = engine;
    if (!engine)
        return QScriptValue();
    // Script arrays reach methods taking QList<int> (the sources' send
    // methods) as such.
    qScriptRegisterSequenceMetaType<QList<int>>(engine);
    return engine->newQObject(this, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
}

bool KyComponent::dropMimeData(KyProject* project, KyComponentMimeData* data, int index)
{
    Q_UNUSED(project);
    Q_UNUSED(data);
    Q_UNUSED(index);
    return false;
}

void KyComponent::disableDeleteAction()
{
    m_deleteAction->setEnabled(false);
}

void KyComponent::enableDeleteAction()
{
    m_deleteAction->setEnabled(true);
}

void KyComponent::logMessage(QString message)
{
    // Both arguments in one arg() call: a '%' inside the object text or the
    // message is not taken for a place marker.
    emit newLogMessage(QStringLiteral("(%1) %2").arg(getObjectText(), message));
}

void KyComponent::deleteComponentAction()
{
    const QVariant displayProperty = property("display_text");
    const QString displayText = displayProperty.isValid() ? displayProperty.toString() : getObjectText();
    if (!confirmDelete(displayText))
        return;

    // Keep this component alive until the hook has run: the receivers of
    // deleteComponent usually drop their references. A floating component is
    // owned by nobody yet, so taking (and later dropping) the initial reference
    // would delete it under its creator; it is left uncounted.
    const bool counted = !isFloating();
    if (counted)
        ref();
    emit deleteComponent(this);
    componentDeleteRequest();
    if (counted)
        unref();
}

void KyComponent::addProperty(KyPropertyDescriptor* descriptor)
{
    if (descriptor)
        m_properties.append(KyReference<KyPropertyDescriptor>(descriptor));
}

void KyComponent::insertProperty(int index, KyPropertyDescriptor* descriptor)
{
    if (descriptor)
        m_properties.insert(qBound(0, index, m_properties.size()), KyReference<KyPropertyDescriptor>(descriptor));
}

void KyComponent::removeComponentProperty(const QString& name)
{
    for (int i = 0; i < m_properties.size(); ++i) {
        if (m_properties.at(i)->getObjectText() == name) {
            m_properties.removeAt(i);
            return;
        }
    }
}

void KyComponent::componentDeleteRequest() {}

quint64 KyComponent::readObjectIdAttribute(const QDomElement& element, const QString& name)
{
    const QString text = element.attribute(name, QStringLiteral("-1"));
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok)
        return quint64(value);
    const quint64 unsignedValue = text.toULongLong(&ok);
    return ok ? unsignedValue : InvalidObjectID;
}

void KyComponent::throwScriptError(const QString& text) const
{
    if (m_scriptEngine && m_scriptEngine->currentContext())
        m_scriptEngine->currentContext()->throwError(text);
}

bool KyComponent::scriptHasUncaughtException() const
{
    return m_scriptEngine && m_scriptEngine->hasUncaughtException();
}
