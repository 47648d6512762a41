#ifndef KYSYNCNAMES_H
#define KYSYNCNAMES_H

#include <QtCore/QString>

// Directory and file names that a phone or an FTP server sends are used
// only as one plain name below a local directory: no "/" or "\", not "." or
// "..", no control characters, not empty.
namespace KySyncNames {

bool isPlainName(const QString& name);
// `directory` + "/" + `name` when the name is plain and the joined path
// stays inside the directory; empty otherwise.
QString joinInside(const QString& directory, const QString& name);
// The status text for a name that is refused.
QString invalidNameMessage(const QString& name);

} // namespace KySyncNames

#endif // KYSYNCNAMES_H
