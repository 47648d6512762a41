#ifndef MAPITEMDELEGATE_H
#define MAPITEMDELEGATE_H

// The cell editor of the UDP live-playback exception list: a line edit that
// takes "addr[:port]" texts and shows them red while they are not
// acceptable. GUI thread.

#include "kyethernet_global.h"

#include <QtWidgets/QItemDelegate>

class KYETHERNET_EXPORT MapItemDelegate : public QItemDelegate
{
    Q_OBJECT
public:
    using QItemDelegate::QItemDelegate;

    // A QLineEdit with a validator of the address pattern of its own (no
    // parent; destroyEditor deletes it).
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;

    // Black text for an acceptable address text, red otherwise.
    static void showAcceptable(QWidget* edit, bool acceptable);
};

#endif // MAPITEMDELEGATE_H
