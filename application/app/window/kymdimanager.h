#ifndef KYMDIMANAGER_H
#define KYMDIMANAGER_H

#include <QtWidgets/QMdiArea>

// The MDI area of the presenter windows of every workspace tab: scroll bars
// as needed, sub-windows never maximised on activation, document mode.
class KyMdiManager : public QMdiArea
{
    Q_OBJECT
public:
    explicit KyMdiManager(QWidget* parent = nullptr);
    ~KyMdiManager() override;
};

#endif // KYMDIMANAGER_H
