#ifndef KYCONSOLEWIDGET_H
#define KYCONSOLEWIDGET_H

#include <QtWidgets/QTextEdit>

class QAction;

// The console dock's text view: one paragraph per log line of the window and
// the project. It keeps the newest MaxLines lines; older ones are dropped so
// that a long run neither grows memory nor slows every append. Its context
// menu is the text edit's own plus "Clear" (command Application.ClearConsole).
// GUI thread only.
class KyConsoleWidget : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int MaxLines = 10000;

    explicit KyConsoleWidget(QWidget* parent = nullptr);
    ~KyConsoleWidget() override;

    // Appends line as a new paragraph.
    void appendLine(const QString& line);
    QAction* clearAction() const { return m_clearAction; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QAction* m_clearAction = nullptr;
};

#endif // KYCONSOLEWIDGET_H
