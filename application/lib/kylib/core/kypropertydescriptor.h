#ifndef KYPROPERTYDESCRIPTOR_H
#define KYPROPERTYDESCRIPTOR_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class KyComponent;
class QLineEdit;
class QValidator;
class QWidget;

// One editable property of a component: which Qt property of the owner holds
// the value, its label, the editor kind and what that editor needs (limits,
// validator, file filter or button callback).
//
// createAccessorWidget() builds a fresh editor on request; every edit is written
// straight back with QObject::setProperty on the owner. The owner is the only
// store of the value. Companion properties of the owner, found by name, steer the
// editor: name + "List" / name + "IconList" (entries of the choice kinds),
// name + "Enabled" and name + "Visible" (all kinds).
//
// Descriptors and their editors live in the GUI thread: each constructor moves
// the descriptor (and its validator) to the thread of the QCoreApplication.
// The owner holds its descriptors by reference count through its property list.
class KYLIB_EXPORT KyPropertyDescriptor : public KyObject
{
    Q_OBJECT
public:
    // CheckBox and CheckBoxRow build the same editor; they differ only in the
    // row layout of the property page.
    enum Type : qint32 {
        SpinBox = 0,
        DoubleSpinBox = 1,
        LineEdit = 2,
        Choice = 3,
        FileName = 4,
        CheckBox = 5,
        MultiChoice = 6,
        Label = 7,
        TextEdit = 8,
        CheckBoxRow = 9,
        Slider = 10,
        PushButton = 11
    };

    // General form. Kinds without limits use 0, 100 and 1.
    KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name, const QString& displayName,
                         double minimum = 0.0, double maximum = 100.0, double step = 1.0);
    // Takes ownership of the validator (used by LineEdit).
    KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name, const QString& displayName,
                         QValidator* validator);
    // Always a FileName descriptor, whatever type is passed.
    KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name, const QString& displayName,
                         const QString& fileFilter);
    // Keeps its own copy of the callback (used by PushButton).
    KyPropertyDescriptor(KyComponent* owner, Type type, const QString& name, const QString& displayName,
                         std::function<void()> callback);

    Type getType() const { return m_type; }
    const QString& getDisplayName() const { return m_displayName; }
    // The property name.
    const QString getObjectText() override { return m_name; }
    // Whether the property page puts a stretch after the editor; cleared for
    // good once a LineEdit, FileName or Label editor has been built.
    bool isStrechEnabled() const { return m_stretchEnabled; }

    // A new editor without parent, owned by the caller; null for an unknown type.
    QWidget* createAccessorWidget();

public slots:
    void onSpinBoxChange(int new_value);
    void onDoubleSpinBoxChange(double new_value);
    void onLineEditChange(QString new_text);
    void onTextEditChange();
    void onFileEditChange(QString new_text);
    void onBrowseButton();
    void onCheckBoxChange(int new_state);

protected:
    ~KyPropertyDescriptor() override;

private:
    void init(KyComponent* owner, Type type, const QString& name, const QString& displayName);
    void writeToOwner(const QVariant& value);

    // Not owned; the owner holds this descriptor. Guarded so that an editor that
    // outlives its owner writes nothing.
    QPointer<KyComponent> m_owner;
    Type m_type = SpinBox;
    QString m_name;
    QString m_displayName;
    double m_minimum = 0.0;
    double m_maximum = 100.0;
    double m_step = 1.0;
    bool m_stretchEnabled = true;
    // Line edit of the file-name editor built last (owned by that editor).
    QPointer<QLineEdit> m_fileEdit;
    // Owned; guarded in case a Qt parent given by the caller deleted it first.
    QPointer<QValidator> m_validator;
    QString m_fileFilter;
    std::function<void()> m_callback;
};

#endif // KYPROPERTYDESCRIPTOR_H
