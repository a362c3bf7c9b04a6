#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>

// Shared theme constants. The font families are resolved once, on first use,
// from the fonts bundled in the program's resources.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString baseFont READ baseFont CONSTANT)
    Q_PROPERTY(QString monoFont READ monoFont CONSTANT)
    Q_PROPERTY(QColor appBackground READ appBackground CONSTANT)
    Q_PROPERTY(QColor windowBackground READ windowBackground CONSTANT)
    Q_PROPERTY(QColor settingsBarrier READ settingsBarrier CONSTANT)
    Q_PROPERTY(QColor panel READ panel CONSTANT)
    Q_PROPERTY(QColor panelBorder READ panelBorder CONSTANT)
    Q_PROPERTY(QColor panelText READ panelText CONSTANT)
    Q_PROPERTY(QColor grey READ grey CONSTANT)
    Q_PROPERTY(QColor red READ red CONSTANT)
    Q_PROPERTY(QColor menuRed READ menuRed CONSTANT)
    Q_PROPERTY(QColor chromeGrey READ chromeGrey CONSTANT)

public:
    // The family under which Inter (regular) is registered.
    static QString baseFont();
    // The family under which Space Mono is registered (time texts).
    static QString monoFont();

    static QColor appBackground() { return QColor::fromRgba(0xFF161616); }
    static QColor windowBackground() { return QColor::fromRgba(0xFF1B1B1B); }
    static QColor settingsBarrier() { return QColor(0, 0, 0, 120); }
    static QColor panel() { return QColor::fromRgba(0xFF1B1B1B); }
    static QColor panelBorder() { return QColor::fromRgba(0xFF2A2A2A); }
    static QColor panelText() { return QColor::fromRgba(0xFFE6E6E6); }
    // CANCEL buttons and secondary texts.
    static QColor grey() { return QColor::fromRgba(0xFFAFAFAF); }
    // Destructive confirmations.
    static QColor red() { return QColor::fromRgba(0xFFF85044); }
    // Danger entries of the context menus.
    static QColor menuRed() { return QColor::fromRgba(0xFFFF5252); }
    // Title-bar and mini-player symbols.
    static QColor chromeGrey() { return QColor::fromRgba(0xFFC5C5C5); }

    // Makes the base font the application's default font.
    static void apply();
};
