#pragma once

#include <QString>

// The private folder tests/isolate made for this test run.
namespace TestEnv {
QString root();
QString documentsDir();
// Writes an executable stub named `name` into the folder that is first on
// PATH, so code that runs a program by name finds the stub.
QString writeStub(const QString& name, const QByteArray& script);
} // namespace TestEnv
