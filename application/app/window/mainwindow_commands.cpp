// The built-in commands of the main program and their registration.

#include "mainwindow.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kyglobalsettings.h"

QList<MainWindow::CommandEntry> MainWindow::builtInCommands()
{
    QList<CommandEntry> list = {
        {"Application.Settings", "Open settings dialog", ""},
        {"Application.Quit", "Quit Pelkora", "Ctrl+Q"},
        {"Application.ClearConsole", "Clear console", "Alt+Shift+C"},
        {"Application.NewTab", "Create new workspace tab", "Ctrl+T"},
        {"Application.NextTab", "Switch to next tab", "Ctrl+Tab"},
        {"Application.PrevTab", "Switch to previous tab", "Ctrl+Shift+Tab"},
        {"Application.FullScreen", "Toggle full screen mode", "Ctrl+F10"},
        {"Project.New", "New project", "Ctrl+N"},
        {"Project.Open", "Open project", "Ctrl+O"},
        {"Project.Save", "Save project", "Ctrl+S"},
        {"Project.SaveAs", "Save project as", "Ctrl+X, Ctrl+S"},
        {"Project.NormalPlayback", "Normal playback mode", "Ctrl+F1"},
        {"Project.LivePlayback", "Live playback mode", "Ctrl+F2"},
    };
    static const char* const markerIds[] = {"Project.Marker0", "Project.Marker1", "Project.Marker2",
                                            "Project.Marker3", "Project.Marker4", "Project.Marker5",
                                            "Project.Marker6", "Project.Marker7", "Project.Marker8",
                                            "Project.Marker9"};
    static const char* const markerLabels[] = {"Trigger marker 0", "Trigger marker 1", "Trigger marker 2",
                                               "Trigger marker 3", "Trigger marker 4", "Trigger marker 5",
                                               "Trigger marker 6", "Trigger marker 7", "Trigger marker 8",
                                               "Trigger marker 9"};
    static const char* const markerKeys[] = {"Ctrl+0", "Ctrl+1", "Ctrl+2", "Ctrl+3", "Ctrl+4",
                                             "Ctrl+5", "Ctrl+6", "Ctrl+7", "Ctrl+8", "Ctrl+9"};
    for (int i = 0; i < 10; ++i)
        list.append({markerIds[i], markerLabels[i], markerKeys[i]});
    list += QList<CommandEntry>{
        {"Tools.TrafficGenerator", "Open Traffic generator", "Ctrl+F12"},
        {"Session.Start", "Start Playback/Record", "Space"},
        {"Session.Pause", "Pause Playback/Record", "Space"},
        {"Session.Stop", "Stop Playback/Record", "Esc"},
        {"Session.ToogleLoop", "Toggle playbak loop", "Ctrl+L"},
        {"Session.Record", "Prepare for record", "Ctrl+Space"},
        {"Session.Search", "Free text search in session", "Ctrl+F"},
        {"Session.Import", "Import session", "Ctrl+I"},
        {"Session.NewGroup", "New session group", "Ctrl+Shift+N"},
        {"Session.RemoveFromGroup", "Remove from group", "Shift+Del"},
        {"Session.Forward", "Step forward", "."},
        {"Session.Backward", "Step backward", ","},
        {"Session.JumpForward", "Jump forward to next boomark", "Ctrl+."},
        {"Session.JumpBackward", "Jump backward to previous bookmark", "Ctrl+,"},
        {"Session.GotoTime", "Goto time", "Ctrl+G"},
        {"Session.CreateBookmark", "Create bookmark", "Ctrl+B"},
        {"FixedTrace.QuickSearch", "Quick search", "F3"},
        {"FixedTrace.ClearAllFilters", "Clear all filters", ""},
        {"FixedTrace.ExploreDBC", "Explore DBC", "Ctrl+F11"},
        {"FixedTrace.CollapseAll", "Collapse all items", "Ctrl+Shift+W"},
        {"FixedTrace.ExpandAll", "Expand all items", "Ctrl+Shift+E"},
        {"Graph.Zoom", "Zoom selection", "F4"},
        {"Graph.ZoomOut", "Zoom out", "F5"},
        {"Graph.ZoomDefault", "Zoom out to default view", ""},
    };
    return list;
}

void MainWindow::registerCommands()
{
    if (!m_settings)
        return;
    const KyReference<KyCommandMap> map = m_settings->getCommandMap();
    for (const CommandEntry& entry : builtInCommands()) {
        const QKeySequence keys = QKeySequence::fromString(QLatin1String(entry.defaultKeys), QKeySequence::PortableText);
        map->addCommand(KyReference<KyCommand>(
            new KyCommand(QLatin1String(entry.id), QLatin1String(entry.label), keys)));
    }
}
