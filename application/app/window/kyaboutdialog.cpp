#include "kyaboutdialog.h"

#include "kysystemutil.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QVBoxLayout>

KyAboutDialog::KyAboutDialog(QWidget* parent) : KyDialog(parent ? parent : KySystemUtil::getApplicationTopLevelWindow())
{
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new QQuickWidget(this);
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_view->setResizeMode(QQuickWidget::SizeViewToRootObject);
    layout->addWidget(m_view);

    setWindowTitle(QStringLiteral("About"));
    setWindowFlags((windowFlags() & ~Qt::WindowMinimizeButtonHint) | Qt::MSWindowsFixedSizeDialogHint);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_view->engine()->addImportPath(QCoreApplication::applicationDirPath() + QDir::separator()
                                    + QStringLiteral("qml"));
    m_view->rootContext()->setContextProperty(QStringLiteral("aboutDialog"), this);
    m_view->setSource(QUrl(QStringLiteral("qrc:/AboutDialog.qml")));
}

KyAboutDialog::~KyAboutDialog() = default;

void KyAboutDialog::setAppVersionText(const QString& text)
{
    m_version = text;
    emit appVersionTextChanged();
}

void KyAboutDialog::setAppBuildText(const QString& text)
{
    m_build = text;
    emit appBuildTextChanged();
}

void KyAboutDialog::setAppGitRevisionText(const QString& text)
{
    m_revision = text;
    emit appGitRevisionTextChanged();
}
