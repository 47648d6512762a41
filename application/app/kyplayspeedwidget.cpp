/*
 * A plain widget that adds no state to QWidget.
 */
#include "kyplayspeedwidget.h"

KyPlaySpeedWidget::KyPlaySpeedWidget(QWidget* parent) : QWidget(parent) {}

KyPlaySpeedWidget::~KyPlaySpeedWidget() = default;
