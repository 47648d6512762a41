#ifndef KYSCRIPTSTREAM_H
#define KYSCRIPTSTREAM_H

#include "kylib_global.h"

#include <QtCore/QObject>
#include <QtScript/QScriptable>

class QIODevice;
class QTextDecoder;
class QTextEncoder;

// A text stream for scripts over an opened device (a QFile from fs.openFile).
// Without setEncoding it reads UTF-8 and writes the local 8-bit encoding;
// after setEncoding both directions use the codec.
//
// Owns the device (Qt child): destroying the stream closes the file. Owned
// by the script engine (script ownership). GUI thread only.
class KYLIB_EXPORT KyScriptStream : public QObject, protected QScriptable
{
    Q_OBJECT
public:
    // Takes the device as its child.
    explicit KyScriptStream(QIODevice* device);
    ~KyScriptStream() override;

    QIODevice* getDevice() const { return m_device; }

    // Throws "Text codec <name> is not available" and keeps the previous
    // encoding when no codec has the name.
    Q_INVOKABLE void setEncoding(const QString& codec_name);
    // Writes the line and "\n"; a file is flushed after every line.
    Q_INVOKABLE void writeLine(const QString& line);
    // The next line with its line end; an empty string at the end.
    Q_INVOKABLE QString readLine();
    // As readLine(); the time-out has no effect.
    Q_INVOKABLE QString readLine(int timeout_in_ms);
    Q_INVOKABLE bool eof();
    Q_INVOKABLE void flush();

private:
    QIODevice* m_device; // Qt child
    QTextEncoder* m_encoder = nullptr;
    QTextDecoder* m_decoder = nullptr;
};

#endif // KYSCRIPTSTREAM_H
