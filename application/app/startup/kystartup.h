#ifndef KYSTARTUP_H
#define KYSTARTUP_H

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <functional>

class KyDockedGui;
class QApplication;

// Optional calls into start-up for programs that run it in-process (tests,
// the start-up benchmark); the program itself passes none.
struct KyStartupHooks
{
    // Right after the application object exists (before the command line is
    // read): the place to install dialog stand-ins.
    std::function<void(QApplication&)> applicationCreated;
    // Right after the main window was shown, before the splash wait.
    std::function<void(KyDockedGui&)> mainWindowShown;
    // After the start-up project was opened or created, before the event loop.
    std::function<void(KyDockedGui&)> beforeEventLoop;
};

// The whole main program: start-up in its fixed order, the event loop and
// shutdown. Returns the process exit code (0 when the exclusion of liability
// is declined).
int kyPelkoraMain(int argc, char** argv, const KyStartupHooks& hooks = KyStartupHooks());

// The toolkit message handler of the program: one line per message on
// standard error (debug messages are dropped); a fatal message aborts.
void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The line messageHandler writes; empty for debug messages. A missing file or
// function prints as "(null)".
QByteArray formatMessageLine(QtMsgType type, const QMessageLogContext& context, const QString& message);

// "Ydark" / "Ylight": the dark or light style sheet; anything else (compared
// exactly): the "fusion" style without style sheet.
void applyUITheme(const QString& theme);

// Registers the four fixed-width fonts of the resources and makes the family
// the trace views ask for (kyFixedWidthFamily) resolve to them. A font that
// fails gives a warning. Returns the number of fonts loaded.
int loadApplicationFonts();
extern const char* const kyFixedWidthFamily;

#endif // KYSTARTUP_H
