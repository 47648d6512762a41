#ifndef KYVIDEOPRESENTERLOG_H
#define KYVIDEOPRESENTERLOG_H

#include <QtCore/QLoggingCategory>

// "pelkora.presenter.video": the video stream presenter and its views.
Q_DECLARE_LOGGING_CATEGORY(kyVideoPresenter)

#endif // KYVIDEOPRESENTERLOG_H
