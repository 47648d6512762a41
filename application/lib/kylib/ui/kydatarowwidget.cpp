/*
 * Passes the parent to QWidget; the row queries stay pure virtual.
 */
#include "kydatarowwidget.h"

KyDataRowWidget::KyDataRowWidget(QWidget* parent) : QWidget(parent) {}

KyDataRowWidget::~KyDataRowWidget() = default;
