/*
 * Adds the bundled font files to Qt's font database the first time each family is asked for. It
 * then makes the base family, at medium weight, the application font.
 */
#include "widgets/app_theme.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringList>

namespace {
// Registers every file and returns the family of the first one that loads.
QString registerFamily(const QStringList& files, const QString& fallback) {
    QString family;
    for (const QString& file : files) {
        const int id = QFontDatabase::addApplicationFont(file);
        // A file that fails to load is warned about and skipped. The rest are still registered, so
        // their weights stay available under the family.
        if (id < 0) {
            qWarning().noquote() << QStringLiteral("AppTheme: could not load font ") + file;
            continue;
        }
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    // When no file yields a family, the fixed name is returned so callers still get a family
    // string.
    return family.isEmpty() ? fallback : family;
}
} // namespace

QString AppTheme::baseFont() {
    // A function-local static, so the files are registered only on the first call and later calls
    // return the stored family.
    static const QString family = registerFamily(
        {QStringLiteral(":/assets/fonts/Inter-Regular.otf"), QStringLiteral(":/assets/fonts/Inter-Medium.otf"),
         QStringLiteral(":/assets/fonts/Inter-SemiBold.otf"), QStringLiteral(":/assets/fonts/Inter-Bold.otf")},
        QStringLiteral("Inter"));
    return family;
}

QString AppTheme::monoFont() {
    static const QString family = registerFamily(
        {QStringLiteral(":/assets/fonts/SpaceMono-Regular.woff"), QStringLiteral(":/assets/fonts/SpaceMono-Bold.woff")},
        QStringLiteral("Space Mono"));
    return family;
}

void AppTheme::apply() {
    QFont font(baseFont());
    font.setWeight(QFont::Medium);
    QGuiApplication::setFont(font);
}
