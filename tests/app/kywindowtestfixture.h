#ifndef KYWINDOWTESTFIXTURE_H
#define KYWINDOWTESTFIXTURE_H

// What the tests of the window's project parts share: a temporary folder
// with the global settings, scripted dialogs, the program's main window and
// projects written to disk for it to open.
//
//     KyWindowTestFixture f;           // in init(); f.reset() in cleanup()
//     f.window->openProject(f.makeProject("p"));

#include "kydockedgui.h"
#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>

#include <memory>

// The texts of actions, in order.
inline QStringList kyActionTexts(const QList<QAction*>& actions)
{
    QStringList texts;
    for (QAction* a : actions)
        texts << a->text();
    return texts;
}

struct KyWindowTestFixture
{
    std::unique_ptr<QTemporaryDir> dir;
    KyReference<KyGlobalSettings> settings;
    std::unique_ptr<KyTestDialogProvider> dialogs;
    std::unique_ptr<KyDockedGui> window;

    KyWindowTestFixture()
    {
        KyTestPacketSource::descriptor(); // the projects' sources load by it
        dir.reset(new QTemporaryDir);
        QVERIFY(dir->isValid());
        settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(dir->path() + QStringLiteral("/settings")));
        dialogs.reset(new KyTestDialogProvider);
        window.reset(new KyDockedGui);
    }

    ~KyWindowTestFixture() { reset(); }

    // Closes the project and lets everything go, window first.
    void reset()
    {
        if (window)
            window->closeProject();
        window.reset();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialogs.reset();
        settings.reset();
        dir.reset();
    }

    // Writes a project "name" into the folder, with one test packet source
    // unless told otherwise; returns its directory.
    QString makeProject(const QString& name, bool withSource = true)
    {
        const QString path = dir->path() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        KyReference<KyProject> p(new KyProject(name, path));
        if (withSource)
            p->addDataSource(new KyTestPacketSource(p.data(), KyComponent::InvalidObjectID));
        p->saveProject();
        return path;
    }

    KyProject* project() const { return window->getProject().data(); }
};

#endif // KYWINDOWTESTFIXTURE_H
