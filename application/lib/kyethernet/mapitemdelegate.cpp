// MapItemDelegate: cell editors of the exception list. GUI thread.
#include "mapitemdelegate.h"

#include "kyudpliveplaybacksettings.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QLineEdit>

QWidget* MapItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(KyUDPLivePlaybackSettings::addressPattern()), nullptr));
    connect(edit, &QLineEdit::textChanged, edit, [edit](const QString& text) {
        showAcceptable(edit, KyUDPLivePlaybackSettings::isAcceptableAddress(text));
    });
    return edit;
}

void MapItemDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        const QValidator* validator = edit->validator();
        edit->setValidator(nullptr);
        delete validator;
    }
    QItemDelegate::destroyEditor(editor, index);
}

void MapItemDelegate::showAcceptable(QWidget* edit, bool acceptable)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, acceptable ? Qt::black : Qt::red);
    edit->setPalette(palette);
}
