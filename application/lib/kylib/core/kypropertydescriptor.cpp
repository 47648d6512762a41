#include "kypropertydescriptor.h"

#include "kycomponent.h"
#include "kyfiledialog.h"
#include "kypropertychoicewidget.h"
#include "kypropertymultichoicewidget.h"
#include "kysystemutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QValidator>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTextEdit>

#include <limits>

namespace {

// Truncates toward zero; limits beyond the int range are held at its ends.
int truncToInt(double v)
{
    if (!(v == v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

void moveToMainThread(QObject* object)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app && !object->parent() && object->thread() != app->thread())
        object->moveToThread(app->thread());
}

} // namespace

KyPropertyDescriptor::KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name,
                                           const QString& displayName, double minimum, double maximum,
                                           double step)
{
    init(owner, type, name, displayName);
    m_minimum = minimum;
    m_maximum = maximum;
    m_step = step;
}

KyPropertyDescriptor::KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name,
                                           const QString& displayName, QValidator* validator)
{
    init(owner, type, name, displayName);
    m_validator = validator;
    if (validator)
        moveToMainThread(validator);
}

KyPropertyDescriptor::KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name,
                                           const QString& displayName, const QString& fileFilter)
{
    Q_UNUSED(type);
    init(owner, FileName, name, displayName);
    m_fileFilter = fileFilter;
}

KyPropertyDescriptor::KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name,
                                           const QString& displayName, std::function<void()> callback)
{
    init(owner, type, name, displayName);
    m_callback = std::move(callback);
}

KyPropertyDescriptor::~KyPropertyDescriptor()
{
    delete m_validator.data();
}

void KyPropertyDescriptor::init(KyComponent* owner, Type type, const QString& name, const QString& displayName)
{
    m_owner = owner;
    m_type = type;
    m_name = name;
    m_displayName = displayName;
    moveToMainThread(this);
}

void KyPropertyDescriptor::writeToOwner(const QVariant& value)
{
    if (m_owner)
        m_owner->setProperty(m_name.toLatin1().constData(), value);
}

QWidget* KyPropertyDescriptor::createAccessorWidget()
{
    const QByteArray name = m_name.toLatin1();
    const QVariant value = m_owner ? m_owner->property(name.constData()) : QVariant();

    QWidget* editor = nullptr;
    switch (m_type) {
    case SpinBox: {
        auto* box = new QSpinBox;
        box->setRange(truncToInt(m_minimum), truncToInt(m_maximum));
        box->setSingleStep(truncToInt(m_step));
        // Connected before the value is set: a value the box had to clamp is
        // written back, so the owner holds what the editor shows.
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &KyPropertyDescriptor::onSpinBoxChange);
        box->setValue(value.toInt());
        editor = box;
        break;
    }
    case DoubleSpinBox: {
        auto* box = new QDoubleSpinBox;
        box->setDecimals(2);
        box->setRange(m_minimum, m_maximum);
        box->setSingleStep(m_step);
        box->setValue(value.toDouble());
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
                &KyPropertyDescriptor::onDoubleSpinBoxChange);
        editor = box;
        break;
    }
    case LineEdit: {
        auto* edit = new QLineEdit(value.toString());
        if (m_validator) {
            if (!m_validator->parent())
                m_validator->setParent(this);
            edit->setValidator(m_validator);
        }
        connect(edit, &QLineEdit::textChanged, this, &KyPropertyDescriptor::onLineEditChange);
        m_stretchEnabled = false;
        editor = edit;
        break;
    }
    case Choice: {
        auto* box = new KyPropertyChoiceWidget(m_owner, m_name);
        box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        box->updateChoices();
        if (m_owner)
            connect(m_owner.data(), &KyComponent::propertyChanged, box, &KyPropertyChoiceWidget::onPropertyChanged);
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box,
                &KyPropertyChoiceWidget::onComboBoxChange);
        editor = box;
        break;
    }
    case FileName: {
        auto* widget = new QWidget;
        auto* layout = new QHBoxLayout(widget);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* edit = new QLineEdit(value.toString(), widget);
        connect(edit, &QLineEdit::textChanged, this, &KyPropertyDescriptor::onFileEditChange);
        auto* browse = new QPushButton(QStringLiteral("Browse"), widget);
        connect(browse, &QPushButton::clicked, this, &KyPropertyDescriptor::onBrowseButton);
        layout->addWidget(edit);
        layout->addWidget(browse);
        m_fileEdit = edit;
        // The line edit follows the owner's value for as long as it exists.
        if (m_owner) {
            QPointer<KyComponent> owner = m_owner;
            connect(m_owner.data(), &KyComponent::propertyChanged, edit, [edit, owner, name](const QString&) {
                if (!owner)
                    return;
                const QString text = owner->property(name.constData()).toString();
                if (edit->text() != text)
                    edit->setText(text);
            });
        }
        m_stretchEnabled = false;
        editor = widget;
        break;
    }
    case CheckBox:
    case CheckBoxRow: {
        auto* box = new QCheckBox;
        box->setChecked(value.toBool());
        connect(box, &QCheckBox::stateChanged, this, &KyPropertyDescriptor::onCheckBoxChange);
        editor = box;
        break;
    }
    case MultiChoice: {
        auto* list = new KyPropertyMultiChoiceWidget(m_owner, m_name);
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        connect(list, &QListWidget::itemSelectionChanged, list, &KyPropertyMultiChoiceWidget::onSelectionChange);
        if (m_owner)
            connect(m_owner.data(), &KyComponent::propertyChanged, list,
                    &KyPropertyMultiChoiceWidget::onPropertyChanged);
        list->updateChoices();
        editor = list;
        break;
    }
    case Label:
        editor = new QLabel(value.toString());
        m_stretchEnabled = false;
        break;
    case TextEdit: {
        auto* edit = new QTextEdit;
        edit->setPlainText(value.toString());
        connect(edit, &QTextEdit::textChanged, this, &KyPropertyDescriptor::onTextEditChange);
        editor = edit;
        break;
    }
    case Slider: {
        auto* slider = new QSlider(Qt::Horizontal);
        slider->setRange(truncToInt(m_minimum), truncToInt(m_maximum));
        connect(slider, &QSlider::valueChanged, this, &KyPropertyDescriptor::onSpinBoxChange);
        slider->setValue(value.toInt());
        editor = slider;
        break;
    }
    case PushButton: {
        auto* button = new QPushButton(m_displayName);
        // A copy: the button may outlive this descriptor.
        std::function<void()> callback = m_callback;
        connect(
            button, &QPushButton::clicked, button,
            [callback]() {
                if (callback)
                    callback();
            },
            Qt::DirectConnection);
        editor = button;
        break;
    }
    }
    if (!editor)
        return nullptr;

    if (m_owner) {
        const QVariant enabled = m_owner->property((m_name + QStringLiteral("Enabled")).toLatin1().constData());
        if (enabled.isValid())
            editor->setEnabled(enabled.toBool());
        const QVariant visible = m_owner->property((m_name + QStringLiteral("Visible")).toLatin1().constData());
        if (visible.isValid() && !visible.toBool())
            editor->hide();
    }
    return editor;
}

void KyPropertyDescriptor::onSpinBoxChange(int new_value)
{
    writeToOwner(new_value);
}

void KyPropertyDescriptor::onDoubleSpinBoxChange(double new_value)
{
    writeToOwner(new_value);
}

void KyPropertyDescriptor::onLineEditChange(QString new_text)
{
    // With a validator only acceptable text reaches the owner; the
    // intermediate texts typed on the way (an empty name, say) stay in the editor.
    if (m_validator) {
        int pos = 0;
        if (m_validator->validate(new_text, pos) != QValidator::Acceptable)
            return;
    }
    writeToOwner(new_text);
}

void KyPropertyDescriptor::onTextEditChange()
{
    if (auto* edit = qobject_cast<QTextEdit*>(sender()))
        writeToOwner(edit->toPlainText());
}

void KyPropertyDescriptor::onFileEditChange(QString new_text)
{
    if (QFileInfo(new_text).isFile())
        writeToOwner(new_text);
}

void KyPropertyDescriptor::onBrowseButton()
{
    // The line edit beside the clicked button; the one built last otherwise.
    QLineEdit* edit = nullptr;
    if (auto* button = qobject_cast<QWidget*>(sender())) {
        if (QWidget* box = button->parentWidget())
            edit = box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    }
    if (!edit)
        edit = m_fileEdit;

    const QString current = m_owner ? m_owner->property(m_name.toLatin1().constData()).toString() : QString();
    const QFileInfo currentInfo(current);
    const QString startDir = (!current.isEmpty() && currentInfo.exists()) ? currentInfo.absolutePath() : QDir::homePath();

    const QString chosen = KyFileDialog::getOpenFileName(KySystemUtil::getApplicationTopLevelWindow(nullptr),
                                                         QStringLiteral("Select ") + m_displayName, startDir,
                                                         m_fileFilter, nullptr, QFileDialog::Options());
    if (!chosen.isEmpty() && edit)
        edit->setText(chosen);
}

void KyPropertyDescriptor::onCheckBoxChange(int new_state)
{
    writeToOwner(new_state != Qt::Unchecked);
}
