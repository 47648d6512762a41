/*
 * Passes the parent on to QDialog with empty window flags.
 */
#include "kydialog.h"

KyDialog::KyDialog(QWidget* parent) : QDialog(parent, Qt::WindowFlags()) {}

KyDialog::~KyDialog() = default;
