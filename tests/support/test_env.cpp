/*
 * Gives tests their run folder from SONAVELL_TEST_ROOT, the standard documents folder, and
 * executable stubs written into the run folder's bin subfolder.
 */
#include "test_env.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace TestEnv {

QString root() {
    const QString r = qEnvironmentVariable("SONAVELL_TEST_ROOT");
    // Only debug builds assert; a release build returns the empty value.
    Q_ASSERT_X(!r.isEmpty(), "TestEnv::root", "run the test through tests/isolate");
    return r;
}

QString documentsDir() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

QString writeStub(const QString& name, const QByteArray& script) {
    const QString path = root() + QStringLiteral("/bin/") + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(script);
    f.close();
    // Made executable only after the script is written, for the owner alone; an empty path means
    // the file could not be opened.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

} // namespace TestEnv
