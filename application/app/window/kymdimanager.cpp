#include "kymdimanager.h"

KyMdiManager::KyMdiManager(QWidget* parent) : QMdiArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setOption(QMdiArea::DontMaximizeSubWindowOnActivation, true);
    setDocumentMode(true);
}

KyMdiManager::~KyMdiManager() = default;
